#pragma once
// The command line of vodrik2: the window (no option of its own), batch mode
// or the port listing. Parsed before any application object exists, so the
// window's platform plugin is only loaded when the window is wanted.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct BatchOptions {
    enum class Mode { Window, Batch, ListPorts, Help, Version };
    enum class Switch { Lpt, Com, None };

    Mode mode = Mode::Window;
    // Empty: Vodrik2.INI beside the program.
    QString settingsDir;
    // --database: the run history's server; empty: as [HISTORY] says.
    QString databaseUrl;
    std::optional<int> com;
    QString device;
    std::optional<int> baud;
    std::optional<bool> stringMode;
    QList<int> loops{1, 2, 3, 4, 5, 6, 7, 8};
    std::optional<Switch> loopSwitch;
    std::optional<int> lpt;
    std::optional<QString> ioAddress;
    int exchanges = 1000;
    std::optional<double> seconds;
    // Errors allowed per loop; none when only --max-error-rate limits a loop.
    std::optional<int> maxErrors = 0;
    std::optional<double> maxErrorRate;
    // The run ends when this many exchanges from its start all time out (a
    // unit that answers nothing); 0: never.
    int giveUpAfter = 20;
    // "-": standard output.
    QString reportPath;
    QString junitPath;
    QString csvPath;
    std::optional<QString> unit;
    std::optional<QString> part; // the unit's part number
    std::optional<QString> operatorName;
    bool quiet = false;
    bool json = false;

    struct Parsed;
    // args: the program name first. Without --batch, --list-ports, --help or
    // --version the window starts and the arguments are left to Qt.
    static Parsed parse(const QStringList &args);
    static QString helpText();
    // "1-8", "2,5,7", "1-3,6": loops 1 to 8, in the order given, each once;
    // empty on error.
    static QList<int> parseLoops(const QString &text);
};

struct BatchOptions::Parsed {
    BatchOptions options;
    QString error; // empty when the command line was good
};
