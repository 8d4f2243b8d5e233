// The saved setup: "Vodrik2.INI" beside the program, section "MAIN", written
// at every Start and on the changes during a run, restored on request.

#include "run/runengine.h"

#include "run/runsetup.h"
#include "run/runview.h"
#include "settings/existingfilename.h"
#include "settings/tinireg.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString yesNo(bool checked) { return checked ? QStringLiteral("Y") : QStringLiteral("N"); }
} // namespace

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
    m_RegistrySetup->WriteString(QStringLiteral("Baud"), m_setup.baudText());
    m_RegistrySetup->WriteString(QStringLiteral("ComP"), m_setup.comPortText());
    m_RegistrySetup->WriteString(QStringLiteral("LPort"), m_setup.lptPortText());
    m_RegistrySetup->WriteString(QStringLiteral("PPort"), m_setup.overrideAddressText());
    m_RegistrySetup->WriteString(QStringLiteral("Loop"), m_setup.loopText());
    m_RegistrySetup->WriteString(QStringLiteral("UseComm"), yesNo(m_setup.comSwitching()));
    m_RegistrySetup->WriteString(QStringLiteral("AutoLoop"), yesNo(m_setup.autoSwitch()));
    m_RegistrySetup->WriteString(QStringLiteral("SendString"), yesNo(m_setup.stringMode()));
    m_RegistrySetup->WriteString(QStringLiteral("DoLoop"), yesNo(m_setup.loopSwitching()));
}

void RunEngine::btnLastClick()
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
