/*
 * Turns the command line into a BatchOptions or one line of error text. parse first lets
 * wantsOwnParsing look for a switch that takes the program away from the window; without one it
 * returns the defaults. Otherwise a QCommandLineParser filled by addOptions splits the arguments,
 * and parse checks values, clashing options and, last, the files through filesProblem, stopping at
 * the first problem. Optional fields without a default stay empty when their option is left out.
 * helpText uses the same addOptions, so its option list matches what the parser accepts.
 */
#include "batch/batchoptions.h"

#include "batch/reportfile.h"
#include "history/historycommand.h"
#include "ports/comportmap.h"
#include "settings/existingfilename.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {
// 0xFFFD + 2 = 0xFFFF, the last 16-bit I/O address, so the control register of the highest base
// allowed still has an address.
constexpr uint kHighestParallelBase = 0xFFFD;

// The options that take the program away from the window, by name: the
// parser takes each with one dash or two, and with "=value" too.
const QStringList kOwnSwitches{QStringLiteral("batch"),    QStringLiteral("list-ports"), QStringLiteral("help"),
                               QStringLiteral("help-all"), QStringLiteral("h"),          QStringLiteral("version"),
                               QStringLiteral("v")};

void addOptions(QCommandLineParser &p)
{
    p.setApplicationDescription(
        QStringLiteral("Bench test of the ZQX serial interface unit. Without options it opens the window; --batch "
                       "runs the test without one, --list-ports lists the serial devices, --history asks the run "
                       "history."));
    // Makes "-loops 1-8" mean "--loops 1-8". In Qt's default mode a single dash starts a cluster
    // of one-letter options, here l, o, o, p and s.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const auto add = [&p](const QString &name, const QString &help, const QString &value = {}) {
        p.addOption(QCommandLineOption(name, help, value));
    };
    p.addHelpOption();
    p.addVersionOption();
    add(QStringLiteral("batch"), QStringLiteral("Run the test without a window and exit with its verdict."));
    add(QStringLiteral("list-ports"), QStringLiteral("List the serial devices and their COM numbers, then exit."));
    add(QStringLiteral("json"), QStringLiteral("With --list-ports: JSON instead of lines."));
    add(QStringLiteral("database"),
        QStringLiteral("The plant's run history server (postgresql://user@host:port/db?...), instead of the one "
                       "[HISTORY] names."),
        QStringLiteral("URL"));
    add(QStringLiteral("settings-dir"), QStringLiteral("Directory of Vodrik2.INI (default: the program's)."),
        QStringLiteral("DIR"));
    add(QStringLiteral("com"), QStringLiteral("Test port COM number, mapped through PORTS."), QStringLiteral("N"));
    add(QStringLiteral("device"), QStringLiteral("Test port device instead of --com."), QStringLiteral("PATH"));
    add(QStringLiteral("baud"), QStringLiteral("Test port baud rate."), QStringLiteral("N"));
    add(QStringLiteral("mode"), QStringLiteral("Exchange: char or string."), QStringLiteral("MODE"));
    add(QStringLiteral("loops"), QStringLiteral("Loops to test, e.g. 1-8 or 2,5,7 (default 1-8)."),
        QStringLiteral("LIST"));
    add(QStringLiteral("switch"), QStringLiteral("Loop switching: lpt, com or none."), QStringLiteral("HOW"));
    add(QStringLiteral("lpt"), QStringLiteral("Lpt / Com port number of the loop switch."), QStringLiteral("N"));
    add(QStringLiteral("io-address"), QStringLiteral("Parallel port I/O address override, hex digits (e.g. 378)."),
        QStringLiteral("HEX"));
    add(QStringLiteral("exchanges"), QStringLiteral("Exchanges per loop (default 1000)."), QStringLiteral("N"));
    add(QStringLiteral("seconds"), QStringLiteral("Seconds per loop instead of --exchanges."), QStringLiteral("S"));
    add(QStringLiteral("max-errors"),
        QStringLiteral("Errors allowed per loop (default 0; no count limit with only --max-error-rate)."),
        QStringLiteral("N"));
    add(QStringLiteral("max-error-rate"), QStringLiteral("Error rate allowed per loop, percent."),
        QStringLiteral("PCT"));
    add(QStringLiteral("give-up-after"),
        QStringLiteral("End the run when its first N exchanges all time out (default 20, 0: never)."),
        QStringLiteral("N"));
    add(QStringLiteral("report"), QStringLiteral("Write the run record (JSON) here; - for standard output."),
        QStringLiteral("FILE.json"));
    add(QStringLiteral("junit"), QStringLiteral("Write JUnit XML here, one test case per loop; - for standard output."),
        QStringLiteral("FILE.xml"));
    add(QStringLiteral("csv"), QStringLiteral("Write the per-loop statistics (CSV) here; - for standard output."),
        QStringLiteral("FILE"));
    add(QStringLiteral("unit"), QStringLiteral("Unit under test, copied into the reports."), QStringLiteral("ID"));
    add(QStringLiteral("part"), QStringLiteral("The unit's part number, kept in its record and the run history."),
        QStringLiteral("PN"));
    add(QStringLiteral("operator"), QStringLiteral("Operator, copied into the reports."), QStringLiteral("NAME"));
    add(QStringLiteral("quiet"), QStringLiteral("No progress on standard error."));
}

const char *const kSettingsNote = "\nEvery setting left out is taken from section MAIN of Vodrik2.INI (the setup\n"
                                  "saved at the last Start in the window).\n";

// Plain text with no link to the ExitCode constants, so a code changed there has to be changed
// here as well. The signal rows are 128 plus the signal number: SIGHUP is 1 and gives 129, SIGTERM
// is 15 and gives 143.
const char *const kExitCodes =
    "\nExit codes:\n"
    "  0    every loop within its limits\n"
    "  1    at least one loop failed\n"
    "  3    the unit answered nothing: the first --give-up-after exchanges all timed out\n"
    "  64   bad usage (one line says what)\n"
    "  65   --history-import: a run record not imported (one line each says why)\n"
    "  69   a port or device missing or in use, a loop selection failed, or the history\n"
    "       could not be opened\n"
    "  74   I/O error: the test port lost during the run, or a report not written\n"
    "  77   no permission for a device\n"
    "  129  interrupted by SIGHUP, 130 by SIGINT, 141 by SIGPIPE, 143 by SIGTERM\n"
    "       (reports written, marked interrupted)\n"
    "A run refused before it starts (64, 69 or 77: nothing was opened) leaves no run record.\n";

bool wantsOwnParsing(const QStringList &args)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // What follows "--" is positional for the parser too, so a switch found there does not
        // count.
        if (arg == QStringLiteral("--"))
            break;
        if (!arg.startsWith(QLatin1Char('-')))
            continue;
        // Cuts one or two dashes and anything from the first "=" on: "-batch", "--batch" and
        // "--batch=x" all give "batch". A lone "-", as in "--report -", leaves an empty name that
        // matches no switch.
        const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1).section(QLatin1Char('='), 0, 0);
        if (kOwnSwitches.contains(name))
            return true;
    }
    return false;
}

// Everything that names a file is checked before a run, so a run never
// ends in a report it cannot write.
QString filesProblem(const BatchOptions &o)
{
    // Checked for --list-ports as well as --batch, so either refuses a settings directory without
    // the file; help and version have returned from parse before this.
    if (!o.settingsDir.isEmpty()) {
        const QString settings = QDir(o.settingsDir).filePath(ComPortMap::settingsFileName());
        const QString found = existingFileName(settings);
        if (found.isEmpty() || !QFileInfo(found).isFile())
            return QStringLiteral("--settings-dir \"%1\": no %2 there")
                .arg(o.settingsDir, ComPortMap::settingsFileName());
    }
    if (o.mode != BatchOptions::Mode::Batch)
        return {};
    const QList<std::pair<QString, QString>> reports{{QStringLiteral("report"), o.reportPath},
                                                     {QStringLiteral("junit"), o.junitPath},
                                                     {QStringLiteral("csv"), o.csvPath}};
    QList<std::pair<QString, QString>> taken; // option, where it writes
    for (const auto &[option, path] : reports) {
        if (path.isEmpty())
            continue;
        if (const QString problem = ReportFile::problem(path); !problem.isEmpty())
            return QStringLiteral("--%1 \"%2\": %3").arg(option, path, problem);
        // The resolved targets are compared, not the paths as typed. The error quotes the later
        // option and names the one that claimed the target first.
        const QString target = ReportFile::target(path);
        for (const auto &[other, otherTarget] : taken)
            if (otherTarget == target)
                return QStringLiteral("--%1 \"%2\": --%3 writes there too").arg(option, path, other);
        taken.append({option, target});
    }
    return {};
}

// Blanks around the number are accepted. Text that is no number, one too large for an int and one
// outside low to high all give nullopt, so the caller needs a single test.
std::optional<int> intIn(const QString &text, int low, int high)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}
} // namespace

QList<int> BatchOptions::parseLoops(const QString &text)
{
    QList<int> loops;
    static const QRegularExpression item(QStringLiteral("^\\s*(\\d+)\\s*(?:-\\s*(\\d+)\\s*)?$"));
    for (const QString &part : text.split(QLatin1Char(','))) {
        const auto m = item.match(part);
        if (!m.hasMatch())
            return {};
        const int first = m.captured(1).toInt();
        const int last = m.captured(2).isEmpty() ? first : m.captured(2).toInt();
        // A number too large for int reads as 0 and is caught here: as first it is below 1, as
        // last it is below first. "5-2" fails the same way.
        if (first < 1 || last > 8 || last < first)
            return {};
        // Ranges are spelled out in the order given: "6,1-3" becomes 6, 1, 2, 3. "2-4,3" is
        // refused when 3 comes up again.
        for (int n = first; n <= last; ++n) {
            // A loop named twice would be tested twice under one name.
            if (loops.contains(n))
                return {};
            loops.append(n);
        }
    }
    return loops;
}

QString BatchOptions::helpText()
{
    QCommandLineParser p;
    addOptions(p);
    return p.helpText() + QString::fromLatin1(kSettingsNote) +
           QStringLiteral("\nRun history options (vodrik2 --history --help):\n") + HistoryCommand::optionsText() +
           QString::fromLatin1(kExitCodes);
}

// error holds the first problem found. When it is set, the options are only partly filled and must
// not be used; when it is empty, mode says which way the program goes.
BatchOptions::Parsed BatchOptions::parse(const QStringList &args)
{
    Parsed r;
    if (!wantsOwnParsing(args))
        return r; // the window, with Qt's own options
    QCommandLineParser p;
    addOptions(p);
    // parse only returns false on an unknown option or a missing value;
    // QCommandLineParser::process would print the message and exit the program itself.
    if (!p.parse(args)) {
        r.error = p.errorText();
        return r;
    }
    BatchOptions &o = r.options;
    // No option here leaves a bare word over, so "--batch 1-8" with --loops forgotten is refused
    // instead of testing the default loops.
    if (!p.positionalArguments().isEmpty()) {
        r.error = QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().constFirst());
        return r;
    }
    // Help comes before version, and both return before a value is looked at: "--help --baud x"
    // still shows the help.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all"))) {
        o.mode = Mode::Help;
        return r;
    }
    if (p.isSet(QStringLiteral("version"))) {
        o.mode = Mode::Version;
        return r;
    }
    o.mode = p.isSet(QStringLiteral("list-ports")) ? Mode::ListPorts : Mode::Batch;
    o.json = p.isSet(QStringLiteral("json"));
    o.quiet = p.isSet(QStringLiteral("quiet"));
    o.settingsDir = p.value(QStringLiteral("settings-dir"));
    o.databaseUrl = p.value(QStringLiteral("database"));
    // Only fills in the error, quoting the value as typed; the caller still has to return.
    const auto bad = [&r, &p](const QString &option, const QString &expected) {
        r.error = QStringLiteral("--%1 \"%2\": expected %3").arg(option, p.value(option), expected);
    };
    // True means "go on", also for an option not given, whose target is left as it was. False
    // means the error is set, so the chain of || below stops at the first bad option and reports
    // that one.
    const auto number = [&](const QString &option, int low, int high, std::optional<int> &into) {
        if (!p.isSet(option))
            return true;
        into = intIn(p.value(option), low, high);
        if (!into)
            bad(option, QStringLiteral("a number %1 to %2").arg(low).arg(high));
        return bool(into);
    };
    const auto decimal = [&](const QString &option, double low, double high, std::optional<double> &into) {
        if (!p.isSet(option))
            return true;
        bool ok = false;
        const double v = p.value(option).toDouble(&ok);
        // "nan" converts, and compares false with every bound.
        if (!ok || !std::isfinite(v) || v < low || v > high) {
            bad(option, QStringLiteral("a number %1 to %2").arg(low).arg(high));
            return false;
        }
        into = v;
        return true;
    };
    // Kept apart from the fields of the same names, which already hold defaults: only these tell
    // whether the option was given, as the clash with --seconds and the rule for the error limits
    // require.
    std::optional<int> exchanges, maxErrors, giveUpAfter;
    if (!number(QStringLiteral("com"), 1, 255, o.com) || !number(QStringLiteral("baud"), 1, 4000000, o.baud) ||
        !number(QStringLiteral("lpt"), 1, 255, o.lpt) ||
        !number(QStringLiteral("exchanges"), 1, 100000000, exchanges) ||
        !number(QStringLiteral("max-errors"), 0, 100000000, maxErrors) ||
        !number(QStringLiteral("give-up-after"), 0, 100000000, giveUpAfter) ||
        !decimal(QStringLiteral("seconds"), 0.001, 1e7, o.seconds) ||
        !decimal(QStringLiteral("max-error-rate"), 0, 100, o.maxErrorRate))
        return r;
    if (exchanges)
        o.exchanges = *exchanges;
    // With --max-error-rate alone the default count of 0 has to go: otherwise 1 error in 1000
    // exchanges, a rate of 0.1 %, would fail a loop allowed 1 %. Given together, both limits
    // apply.
    if (maxErrors)
        o.maxErrors = *maxErrors;
    else if (o.maxErrorRate)
        o.maxErrors.reset(); // the rate alone is the limit
    if (giveUpAfter)
        o.giveUpAfter = *giveUpAfter;
    if (exchanges && o.seconds) {
        r.error = QStringLiteral("--exchanges and --seconds exclude each other");
        return r;
    }
    o.device = p.value(QStringLiteral("device"));
    if (o.com && !o.device.isEmpty()) {
        r.error = QStringLiteral("--com and --device exclude each other");
        return r;
    }
    if (p.isSet(QStringLiteral("mode"))) {
        const QString m = p.value(QStringLiteral("mode"));
        if (m != QStringLiteral("char") && m != QStringLiteral("string")) {
            bad(QStringLiteral("mode"), QStringLiteral("char or string"));
            return r;
        }
        o.stringMode = m == QStringLiteral("string");
    }
    if (p.isSet(QStringLiteral("switch"))) {
        const QString s = p.value(QStringLiteral("switch"));
        if (s == QStringLiteral("lpt"))
            o.loopSwitch = Switch::Lpt;
        else if (s == QStringLiteral("com"))
            o.loopSwitch = Switch::Com;
        else if (s == QStringLiteral("none"))
            o.loopSwitch = Switch::None;
        else {
            bad(QStringLiteral("switch"), QStringLiteral("lpt, com or none"));
            return r;
        }
    }
    if (p.isSet(QStringLiteral("loops"))) {
        // An empty list can only mean bad text, since parseLoops returns at least one loop for
        // good text; BatchRun::start relies on that when it takes the first loop.
        o.loops = parseLoops(p.value(QStringLiteral("loops")));
        if (o.loops.isEmpty()) {
            bad(QStringLiteral("loops"), QStringLiteral("loops 1 to 8 such as 1-8 or 2,5,7"));
            return r;
        }
    }
    if (p.isSet(QStringLiteral("io-address"))) {
        // As the window reads its override address: hexadecimal digits only,
        // no "0x", sign or blank. The port's control register sits two
        // above the base, and both must be I/O addresses.
        static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,8}$"));
        const QString a = p.value(QStringLiteral("io-address"));
        // Eight hex digits fit in 32 bits, so toUInt cannot overflow: "FFFFFFFF" converts and
        // fails the bound, while "00000378" passes.
        if (!hexDigits.match(a).hasMatch() || a.toUInt(nullptr, 16) > kHighestParallelBase) {
            bad(QStringLiteral("io-address"),
                QStringLiteral("hexadecimal digits without prefix, 0 to FFFD (such as 378)"));
            return r;
        }
        o.ioAddress = a;
    }
    o.reportPath = p.value(QStringLiteral("report"));
    o.junitPath = p.value(QStringLiteral("junit"));
    o.csvPath = p.value(QStringLiteral("csv"));
    // An empty text still counts as given: --unit "" stores an empty string, while leaving the
    // option out stores nothing.
    if (p.isSet(QStringLiteral("unit")))
        o.unit = p.value(QStringLiteral("unit"));
    if (p.isSet(QStringLiteral("part")))
        o.part = p.value(QStringLiteral("part"));
    if (p.isSet(QStringLiteral("operator")))
        o.operatorName = p.value(QStringLiteral("operator"));
    // Last, because it goes to the file system and needs mode, settingsDir and the report paths
    // already filled in. No problem leaves error empty.
    r.error = filesProblem(o);
    return r;
}
