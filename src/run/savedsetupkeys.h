#pragma once
// The saved setup: the keys of section "MAIN" in the settings file and how
// each is taken from the live setup. The settings file and the run record's
// setup are both written from this one table, so a record names its setup
// exactly as the settings file does.

#include <QString>
#include <array>

class RunSetup;

struct SavedSetupKey {
    const char *key;
    QString (*value)(const RunSetup &setup);
};

// Baud, ComP, LPort, PPort, Loop, UseComm, AutoLoop, SendString, DoLoop, in
// the order they are written.
const std::array<SavedSetupKey, 9> &savedSetupKeys();

// A switch as the settings file keeps it: "Y" or "N".
QString savedSwitch(bool on);
