// The saved setup: "Vodrik2.INI" beside the program, section "MAIN", written
// at every Start and on the changes during a run, restored on request.

#include "run/runengine.h"

#include "run/runsetup.h"
#include "run/savedsetupkeys.h"
#include "run/runview.h"
#include "settings/existingfilename.h"
#include "settings/tinireg.h"

#include <QDir>
#include <QFileInfo>

void RunEngine::pointStoreAtSettings()
{
    m_RegistrySetup->setIsIni(true);
    m_RegistrySetup->setPath(m_programDir);
    m_RegistrySetup->setKey(QStringLiteral("Vodrik2"));
    m_RegistrySetup->setSubKey(QStringLiteral("MAIN"));
}

void RunEngine::SaveRegistry()
{
    pointStoreAtSettings();
    for (const SavedSetupKey &key : savedSetupKeys())
        m_RegistrySetup->WriteString(QLatin1String(key.key), key.value(m_setup));
}

void RunEngine::restoreSavedSetup()
{
    pointStoreAtSettings();
    const auto read = [this](const char *name, const char *fallback) {
        return m_RegistrySetup->ReadString(QLatin1String(name), QLatin1String(fallback));
    };
    m_setup.setBaudText(read("Baud", "57000"));
    m_setup.setComPortText(read("ComP", "1"));
    m_setup.setLptPortText(read("LPort", "1"));
    m_setup.setOverrideAddressText(read("PPort", ""));
    m_setup.setLoopText(read("Loop", "1"));
    // Only exactly "Y" ticks a box; a changed string mode switches the
    // display, as the operator's click would.
    m_setup.setComSwitching(read("UseComm", "N") == QStringLiteral("Y"));
    m_setup.setAutoSwitch(read("AutoLoop", "N") == QStringLiteral("Y"));
    m_setup.setStringMode(read("SendString", "Y") == QStringLiteral("Y"));
    m_setup.setLoopSwitching(read("DoLoop", "Y") == QStringLiteral("Y"));
}

void RunEngine::readLoopWait()
{
    // Looked up in the current directory, not the program's: the two agree
    // when the program is started from its own directory. Any case of the
    // name will do, as on the original platform; a directory of that name is
    // no settings file.
    const QString here = existingFileName(QDir::current().filePath(QStringLiteral("Vodrik2.INI")));
    if (here.isEmpty() || !QFileInfo(here).isFile())
        m_view.showSavedSettingsFound(false);
    pointStoreAtSettings();
    if (m_RegistrySetup->ReadInteger(QStringLiteral("LoopWait"), -1) == -1)
        m_RegistrySetup->WriteInteger(QStringLiteral("LoopWait"), 50);
    m_nMillDelay = m_RegistrySetup->ReadInteger(QStringLiteral("LoopWait"), 50);
}

void RunEngine::readOverrideAddress()
{
    m_RegistrySetup->setPath(m_programDir);
    m_RegistrySetup->setKey(QStringLiteral("Kestal"));
    m_RegistrySetup->setSubKey(QStringLiteral("MAIN"));
    m_setup.setOverrideAddressText(m_RegistrySetup->ReadString(QStringLiteral("ExLoopAddr"), QString()));
}
