/*
 * Keeps one table that ties each saved key to three functions: take the value from the live setup,
 * take it from a saved one, and put a text back. Code that walks the table needs no case per key,
 * since every value travels as text.
 */
#include "run/savedsetupkeys.h"

#include "run/runsetup.h"

// Must stay the counterpart of restoredSwitch(): a changed letter here would make ticked switches
// read back as off.
QString savedSwitch(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }

namespace {
// The match is exact, so "y", "N" and an empty text all give false.
bool restoredSwitch(const QString &text) { return text == QStringLiteral("Y"); }
} // namespace

// The table is built on the first call and lives on, so callers may keep the reference.
const std::array<SavedSetupKey, 9> &savedSetupKeys()
{
    using S = SavedSetup;
    using R = RunSetup;
    using T = QString;
    // A new key needs the size raised here and in the header. A size larger than the list would
    // leave entries with null function pointers.
    static const std::array<SavedSetupKey, 9> keys{{
        {"Baud", [](const R &s) { return s.baud().text(); }, [](const S &s) { return s.baud; },
         [](S &s, const T &t) { s.baud = t; }},
        {"ComP", [](const R &s) { return s.comPort().text(); }, [](const S &s) { return s.comPort; },
         [](S &s, const T &t) { s.comPort = t; }},
        {"LPort", [](const R &s) { return s.lptPort().text(); }, [](const S &s) { return s.lptPort; },
         [](S &s, const T &t) { s.lptPort = t; }},
        {"PPort", [](const R &s) { return s.overrideAddress(); }, [](const S &s) { return s.overrideAddress; },
         [](S &s, const T &t) { s.overrideAddress = t; }},
        {"Loop", [](const R &s) { return s.loop().text(); }, [](const S &s) { return s.loop; },
         [](S &s, const T &t) { s.loop = t; }},
        {"UseComm", [](const R &s) { return savedSwitch(s.comSwitching()); },
         [](const S &s) { return savedSwitch(s.comSwitching); },
         [](S &s, const T &t) { s.comSwitching = restoredSwitch(t); }},
        {"AutoLoop", [](const R &s) { return savedSwitch(s.autoSwitch()); },
         [](const S &s) { return savedSwitch(s.autoSwitch); },
         [](S &s, const T &t) { s.autoSwitch = restoredSwitch(t); }},
        {"SendString", [](const R &s) { return savedSwitch(s.stringMode()); },
         [](const S &s) { return savedSwitch(s.stringMode); },
         [](S &s, const T &t) { s.stringMode = restoredSwitch(t); }},
        {"DoLoop", [](const R &s) { return savedSwitch(s.loopSwitching()); },
         [](const S &s) { return savedSwitch(s.loopSwitching); },
         [](S &s, const T &t) { s.loopSwitching = restoredSwitch(t); }},
    }};
    return keys;
}
