/*
 * Saves and restores the setup through a TIniReg owned elsewhere, walking the same key table both
 * ways so that the names written and read agree.
 */
#include "run/savedsetupstore.h"

#include "settings/tinireg.h"

SavedSetupStore::SavedSetupStore(TIniReg &store, QString programDir)
      : m_store(store), m_programDir(std::move(programDir))
{
}

void SavedSetupStore::open()
{
    m_store.setIsIni(true);
    m_store.setPath(m_programDir);
    m_store.setKey(QStringLiteral("Vodrik2"));
    m_store.setSubKey(QStringLiteral("MAIN"));
}

void SavedSetupStore::save(const RunSetup &setup)
{
    // Pointed again on each call, since whoever else holds the store may have moved it.
    open();
    for (const SavedSetupKey &key : savedSetupKeys())
        m_store.WriteString(QLatin1String(key.key), key.value(setup));
}

SavedSetup SavedSetupStore::read()
{
    open();
    const SavedSetup fallback;
    SavedSetup saved;
    for (const SavedSetupKey &key : savedSetupKeys())
        key.restore(saved, m_store.ReadString(QLatin1String(key.key), key.saved(fallback)));
    return saved;
}
