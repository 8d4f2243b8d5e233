#pragma once
// The saved setup in the settings file beside the program: "Vodrik2.INI",
// section "MAIN", written from the live setup at every Start and on the
// changes during a run, read back on request; the keys come from the one
// table (run/savedsetupkeys.h).

#include "run/savedsetupkeys.h"

#include <QString>

class RunSetup;
class TIniReg;

class SavedSetupStore {
public:
    // store: the settings store to go through; programDir with its trailing
    // separator.
    SavedSetupStore(TIniReg &store, QString programDir);

    // Points the store at the saved setup's section.
    void open();
    void save(const RunSetup &setup);
    // The keys missing from the file read as a default SavedSetup holds them.
    SavedSetup read();

private:
    TIniReg &m_store;
    QString m_programDir;
};
