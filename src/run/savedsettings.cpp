// The saved setup: "Vodrik2.INI" beside the program, section "MAIN", written
// at every Start and on the changes during a run, restored on request.

#include "run/runengine.h"

#include "run/looppolicy.h"
#include "run/runsetup.h"
#include "run/savedsetupstore.h"
#include "run/runview.h"
#include "settings/existingfilename.h"
#include "settings/tinireg.h"

#include <QDir>
#include <QFileInfo>

void RunEngine::pointStoreAtSettings() { SavedSetupStore(*m_RegistrySetup, m_programDir).open(); }

void RunEngine::SaveRegistry() { SavedSetupStore(*m_RegistrySetup, m_programDir).save(m_setup); }

void RunEngine::restoreSavedSetup()
{
    const SavedSetup saved = SavedSetupStore(*m_RegistrySetup, m_programDir).read();
    // A changed string mode switches the display, as the operator's click
    // would.
    const bool modeChanged = saved.stringMode != m_setup.stringMode();
    m_view.showRestoredSetup(saved);
    if (modeChanged)
        switchDisplayMode();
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
    m_loopPolicy->setLoopWait(m_RegistrySetup->ReadInteger(QStringLiteral("LoopWait"), 50));
}

void RunEngine::readOverrideAddress()
{
    m_RegistrySetup->setPath(m_programDir);
    m_RegistrySetup->setKey(QStringLiteral("Kestal"));
    m_RegistrySetup->setSubKey(QStringLiteral("MAIN"));
    m_view.showOverrideAddress(m_RegistrySetup->ReadString(QStringLiteral("ExLoopAddr"), QString()));
}
