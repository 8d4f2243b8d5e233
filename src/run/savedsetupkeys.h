#pragma once
// The saved setup: the keys of section "MAIN" in the settings file, how each
// is taken from the live setup and where it goes when restored. The settings
// file, its restoring and the run record's setup all use this one table, so a
// record names its setup exactly as the settings file does.

#include <QString>
#include <array>

class RunSetup;

// The setup as the settings file keeps it: texts as they were typed, and
// switches ticked only by exactly "Y". Default-constructed: what a file
// without the keys restores.
struct SavedSetup {
    QString baud = QStringLiteral("57000");
    QString comPort = QStringLiteral("1");
    QString lptPort = QStringLiteral("1");
    QString overrideAddress;
    QString loop = QStringLiteral("1");
    bool comSwitching = false;
    bool autoSwitch = false;
    bool stringMode = true;
    bool loopSwitching = true;
};

struct SavedSetupKey {
    const char *key;
    // The value written, from the live setup.
    QString (*value)(const RunSetup &setup);
    // The value a saved setup holds, as written (the fallback when read from
    // a default one).
    QString (*saved)(const SavedSetup &setup);
    // A value read back into a saved setup.
    void (*restore)(SavedSetup &setup, const QString &text);
};

// Baud, ComP, LPort, PPort, Loop, UseComm, AutoLoop, SendString, DoLoop, in
// the order they are written and read.
const std::array<SavedSetupKey, 9> &savedSetupKeys();

// A switch as the settings file keeps it: "Y" or "N".
QString savedSwitch(bool on);
