#include "run/savedsetupkeys.h"

#include "run/runsetup.h"

QString savedSwitch(bool on) { return on ? QStringLiteral("Y") : QStringLiteral("N"); }

const std::array<SavedSetupKey, 9> &savedSetupKeys()
{
    static const std::array<SavedSetupKey, 9> keys{{
        {"Baud", [](const RunSetup &s) { return s.baudText(); }},
        {"ComP", [](const RunSetup &s) { return s.comPortText(); }},
        {"LPort", [](const RunSetup &s) { return s.lptPortText(); }},
        {"PPort", [](const RunSetup &s) { return s.overrideAddressText(); }},
        {"Loop", [](const RunSetup &s) { return s.loopText(); }},
        {"UseComm", [](const RunSetup &s) { return savedSwitch(s.comSwitching()); }},
        {"AutoLoop", [](const RunSetup &s) { return savedSwitch(s.autoSwitch()); }},
        {"SendString", [](const RunSetup &s) { return savedSwitch(s.stringMode()); }},
        {"DoLoop", [](const RunSetup &s) { return savedSwitch(s.loopSwitching()); }},
    }};
    return keys;
}
