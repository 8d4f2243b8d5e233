// vodrik-bench: measures the tool against the machine's own limit and prints
// the figures as a table (and as JSON with --json FILE).
//
//   vodrik-bench [--json FILE] [--history FILE] [--commit SHA] [--rate-seconds S] ...
//       runs every part, each in a child process of its own; the rate part
//       once offscreen and once more on a private Xvfb (--xcb 0: not)
//   vodrik-bench --smoke
//       a few hundred milliseconds of exchanges, bare, through the pyserial
//       script (when installed), through the tool and through vodrik2 --batch
//       (--batch-lane 0: not), to show that the benchmark still builds and
//       runs; measures nothing
//   vodrik-bench --part rate|timeouts|idle|memory [--rate-only single|string [--rate-lanes 1]]
//       one part, its figures as one JSON line on standard output (the
//       rate part limited to one mode of the tool is the one to profile;
//       --rate-lanes 1 keeps the bare loop and the script beside it)
//   vodrik-bench --wire-only [--wire-seconds S] [--wire-rounds N] [--history FILE]
//       only the wire lane (the tool on zqx-sim --wire), offscreen and on Xvfb
//   vodrik-bench --draw-only [--wire-rounds N] [--xcb 0|1]
//       of the wire lane only the drawing of a received block, N rounds,
//       offscreen and on Xvfb
//   vodrik-bench --part startup-probe --program-dir DIR --spawned-ns NS
//       one start-up (the parent starts it and reads the times)

#include "benchclock.h"
#include "benchoptions.h"
#include "benchparts.h"
#include "echopeerprocess.h"
#include "history.h"
#include "report.h"
#include "spanstats.h"
#include "xvfbserver.h"

#include "support/programdir.h"
#include "support/ptypair.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

// Runs one benchmark part in this process, or acts as the parent that starts this same program
// again for each part and collects the figures. A child reports its figures as a JSON line on
// standard output, so progress and error messages go to standard error. The parent gathers the
// objects under the parts' names and makes the table, the JSON file and the history entry from
// them. A part that fails leaves an object with the reason in its place, and the run goes on with
// the next.
void say(const QString &text) { std::fprintf(stderr, "bench: %s\n", text.toLocal8Bit().constData()); }

// Options that are not given keep the defaults of BenchOptions. A non-empty error makes main()
// print the usage and stop before anything is measured; with several unknown arguments it holds
// the last one, as parsing goes on to the end.
struct Args {
    BenchOptions options;
    QString part;
    bool smoke = false;
    bool help = false;
    QString error;
};

Args parse(int argc, char **argv)
{
    Args a;
    // The functions write to the local object through a reference, so the map must not outlive
    // this call. Text that is not a number converts to 0. The on/off switches take everything but
    // exactly "0" as on.
    const std::map<QString, std::function<void(const QString &)>> valued{
        {QStringLiteral("--part"), [&](const QString &v) { a.part = v; }},
        {QStringLiteral("--json"), [&](const QString &v) { a.options.jsonPath = v; }},
        {QStringLiteral("--history"), [&](const QString &v) { a.options.historyPath = v; }},
        {QStringLiteral("--commit"), [&](const QString &v) { a.options.commit = v; }},
        {QStringLiteral("--program-dir"), [&](const QString &v) { a.options.programDir = v; }},
        {QStringLiteral("--spawned-ns"), [&](const QString &v) { a.options.spawnedNs = v.toLongLong(); }},
        {QStringLiteral("--rate-seconds"), [&](const QString &v) { a.options.rateSeconds = v.toDouble(); }},
        {QStringLiteral("--rate-rounds"), [&](const QString &v) { a.options.rateRounds = v.toInt(); }},
        {QStringLiteral("--rate-only"), [&](const QString &v) { a.options.rateOnly = v; }},
        {QStringLiteral("--rate-lanes"), [&](const QString &v) { a.options.rateLanes = v != QLatin1String("0"); }},
        {QStringLiteral("--pyserial"), [&](const QString &v) { a.options.pyserialLane = v != QLatin1String("0"); }},
        {QStringLiteral("--xcb"), [&](const QString &v) { a.options.xcbLane = v != QLatin1String("0"); }},
        {QStringLiteral("--wire-lane"), [&](const QString &v) { a.options.wireLane = v != QLatin1String("0"); }},
        {QStringLiteral("--wire-seconds"), [&](const QString &v) { a.options.wireSeconds = v.toDouble(); }},
        {QStringLiteral("--wire-rounds"), [&](const QString &v) { a.options.wireRounds = v.toInt(); }},
        {QStringLiteral("--batch-lane"), [&](const QString &v) { a.options.batchLane = v != QLatin1String("0"); }},
        {QStringLiteral("--idle-seconds"), [&](const QString &v) { a.options.idleSeconds = v.toDouble(); }},
        {QStringLiteral("--single-timeouts"), [&](const QString &v) { a.options.singleTimeouts = v.toInt(); }},
        {QStringLiteral("--string-timeouts"), [&](const QString &v) { a.options.stringTimeouts = v.toInt(); }},
        {QStringLiteral("--memory-exchanges"), [&](const QString &v) { a.options.memoryExchanges = v.toLongLong(); }},
        {QStringLiteral("--memory-budget"), [&](const QString &v) { a.options.memoryBudgetSeconds = v.toDouble(); }},
        {QStringLiteral("--pump-polls"), [&](const QString &v) { a.options.pumpPolls = v.toInt(); }},
        {QStringLiteral("--startup-runs"), [&](const QString &v) { a.options.startupRuns = v.toInt(); }},
    };
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--smoke")) {
            a.smoke = true;
        } else if (arg == QLatin1String("--wire-only")) {
            a.options.wireOnly = true;
        } else if (arg == QLatin1String("--draw-only")) {
            // Both flags are needed: main() chooses the wire run by wireOnly, and partArguments()
            // hands drawOnly on to the child.
            a.options.wireOnly = true;
            a.options.drawOnly = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.help = true;
        } else if (auto it = valued.find(arg); it != valued.end() && i + 1 < argc) {
            // The value is consumed here, so it is not examined as an option itself, even if it
            // begins with dashes. A valued option at the very end, such as a last "--json", fails
            // the test for a following argument and is reported as unknown.
            it->second(QString::fromLocal8Bit(argv[++i]));
        } else if (!arg.startsWith(QLatin1String("-platform"))) {
            a.error = QStringLiteral("unknown argument: ") + arg;
        }
    }
    return a;
}

// runChild() parses the last line of a child's output, so the object has to stay on one line; the
// compact form has no line breaks. The flush sends it off before the caller's objects are
// destroyed.
void printJsonLine(const QJsonObject &o)
{
    std::fputs(QJsonDocument(o).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// One part in this process: the test line, its far end in a child process
// (made before Qt starts any thread), then the application and the part.
int runPart(int &argc, char **argv, const Args &args)
{
    if (args.part == QLatin1String("wire")) {
        // Its far ends are zqx-sim processes of its own.
        QApplication app(argc, argv);
        printJsonLine(runWirePart(args.options));
        return 0;
    }
    // The order of these three declarations matters at the end too: they are destroyed in reverse,
    // so the application goes first, then the peer, and last the line whose descriptor the peer
    // was given.
    PtyPair line;
    if (!line.isValid()) {
        say(QStringLiteral("cannot open a pseudo-terminal"));
        return 1;
    }
    EchoPeerProcess peer(line.masterFd());
    if (!peer.running()) {
        say(QStringLiteral("cannot start the echo peer"));
        return 1;
    }
    QApplication app(argc, argv);
    const QString slave = line.slavePath();
    QJsonObject result;
    // The names tested here are the ones runAll() passes as --part and uses as keys for the
    // results. An unknown name ends with code 2, a failed set-up of the line or the peer with 1;
    // the parent takes either as a failed part.
    if (args.part == QLatin1String("rate"))
        result = runRatePart(args.options, slave, peer);
    else if (args.part == QLatin1String("timeouts"))
        result = runTimeoutPart(args.options, slave, peer);
    else if (args.part == QLatin1String("idle"))
        result = runIdlePart(args.options, slave, peer);
    else if (args.part == QLatin1String("memory"))
        result = runMemoryPart(args.options, slave, peer);
    else {
        say(QStringLiteral("unknown part ") + args.part);
        return 2;
    }
    printJsonLine(result);
    return 0;
}

// The smoke run: the rate part for a fraction of a second; fails when no
// exchange went through at all, or when the pyserial script is installed but
// failed. The xcb lane is left out: it needs an X server started.
int runSmoke(int &argc, char **argv, Args args)
{
    // The arguments came in by value, so these settings replace the caller's without changing
    // them. The switches for the script and batch lanes stay as given on the command line.
    args.part = QStringLiteral("rate");
    args.options.rateSeconds = 0.15;
    args.options.rateRounds = 1;
    PtyPair line;
    EchoPeerProcess peer(line.masterFd());
    if (!line.isValid() || !peer.running())
        return 1;
    QApplication app(argc, argv);
    const QJsonObject rate = runRatePart(args.options, line.slavePath(), peer);
    QJsonObject xcb;
    // The table gets a reason for the lane left out, in the same form as notMeasured() builds.
    xcb.insert(QLatin1String("not_measured"), QStringLiteral("skipped: smoke run"));
    std::fputs(formatTable(reportRows({{QLatin1String("rate"), rate}, {QLatin1String("rate_xcb"), xcb}}))
                   .toLocal8Bit()
                   .constData(),
               stdout);
    // An operator error reported by the tool fails the run even when exchanges were counted. A
    // missing list reads as an empty one, but the next loop catches a missing result: an absent
    // key gives 0 exchanges, which is a failure.
    bool ok = rate.value(QLatin1String("tool")).toObject().value(QLatin1String("operator_errors")).toArray().isEmpty();
    for (const char *key : {"bare_single", "bare_string", "tool_single", "tool_string"})
        ok = ok && rate.value(QLatin1String(key)).toObject().value(QLatin1String("exchanges")).toDouble() > 0;
    for (const char *key : {"pyserial_single", "pyserial_string", "batch_single", "batch_string"}) {
        // These lanes may be absent for a good reason. "skipped: ..." passes, any other reason
        // such as "failed: ..." does not, and a lane without a reason must show more than 0
        // exchanges. The wording of the reasons is therefore part of the check.
        const QJsonObject script = rate.value(QLatin1String(key)).toObject();
        const QString notMeasured = script.value(QLatin1String("not_measured")).toString();
        ok = ok && (notMeasured.startsWith(QLatin1String("skipped")) ||
                    (notMeasured.isEmpty() && script.value(QLatin1String("exchanges")).toDouble() > 0));
    }
    std::fputs(ok ? "smoke: exchanges went through\n" : "smoke: FAILED, no exchanges\n", stdout);
    return ok ? 0 : 1;
}

// The offscreen platform unless a display is given, then xcb on it.
QProcessEnvironment childEnvironment(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty()) {
        // The authority file and the Wayland display inherited from the caller describe the
        // caller's own session, not the server named by display, so they are removed for the
        // child.
        env.insert(QStringLiteral("DISPLAY"), display);
        env.remove(QStringLiteral("XAUTHORITY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    return env;
}

// Stands in for the figures of a part that has none. Readers recognise it by the key
// "not_measured", and runSmoke() also by the first word of the reason, so new reasons should begin
// with "skipped" or "failed" as the present ones do.
QJsonObject notMeasured(const QString &why)
{
    QJsonObject o;
    o.insert(QLatin1String("not_measured"), why);
    return o;
}

// Runs this program with the arguments and gives the last line it printed as JSON.
QJsonObject runChild(const QStringList &arguments, int timeoutMs, std::int64_t *spawnedNs = nullptr,
                     const QString &display = QString())
{
    QProcess child;
    // The path comes from the application object, so a QCoreApplication must exist before the
    // first call; runAll() and runWireOnly() create theirs first. The child's messages pass
    // straight through to this process's standard error, while its standard output is kept for the
    // JSON.
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(arguments);
    child.setProcessEnvironment(childEnvironment(display));
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (spawnedNs) {
        *spawnedNs = bench::monotonicNs();
        // The arguments are set a second time because the time stamp is taken as late as possible,
        // just before the start. The child receives the moment it was spawned and can count its
        // start-up from there.
        child.setArguments(arguments + QStringList{QStringLiteral("--spawned-ns"), QString::number(*spawnedNs)});
    }
    child.start();
    if (!child.waitForFinished(timeoutMs) || child.exitCode() != 0) {
        // The reason has to be worked out before kill(), which would change the state it depends
        // on. A child still running after a limit of 30000 ms gives "did not finish in 30 s".
        const QString why = child.state() == QProcess::Running ? QStringLiteral("did not finish in %1 s").arg(timeoutMs / 1000)
                                                               : QStringLiteral("ended with exit code %1").arg(child.exitCode());
        say(QStringLiteral("part %1 failed: %2").arg(arguments.join(QLatin1Char(' ')), why));
        // kill() returns at once, so the second wait lets the process really end before its
        // QProcess is destroyed. For a child that has already ended, both calls do nothing.
        child.kill();
        child.waitForFinished();
        return notMeasured(QStringLiteral("failed: the part ") + why);
    }
    // Trimming removes the final line break; without that the last piece would be empty. Earlier
    // lines of output are ignored. Empty or unreadable output becomes an empty object, which
    // runStartups() and runRateOnXvfb() test for separately from "not_measured".
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last()).object();
}

// A child starts with default options, so what it is to measure has to be passed on here; a new
// option that a part reads from the parent's command line needs an entry as well. The same list
// goes to every part. The paths for JSON and history, --xcb and --startup-runs stay with the
// parent, which acts on them itself.
QStringList partArguments(const Args &args, const QString &part)
{
    const BenchOptions &o = args.options;
    QStringList arguments{QStringLiteral("--part"),
            part,
            QStringLiteral("--rate-seconds"),
            QString::number(o.rateSeconds),
            QStringLiteral("--rate-rounds"),
            QString::number(o.rateRounds),
            QStringLiteral("--pyserial"),
            QLatin1String(o.pyserialLane ? "1" : "0"),
            QStringLiteral("--batch-lane"),
            QLatin1String(o.batchLane ? "1" : "0"),
            QStringLiteral("--idle-seconds"),
            QString::number(o.idleSeconds),
            QStringLiteral("--single-timeouts"),
            QString::number(o.singleTimeouts),
            QStringLiteral("--string-timeouts"),
            QString::number(o.stringTimeouts),
            QStringLiteral("--memory-exchanges"),
            QString::number(o.memoryExchanges),
            QStringLiteral("--memory-budget"),
            QString::number(o.memoryBudgetSeconds),
            QStringLiteral("--pump-polls"),
            QString::number(o.pumpPolls),
            QStringLiteral("--wire-seconds"),
            QString::number(o.wireSeconds),
            QStringLiteral("--wire-rounds"),
            QString::number(o.wireRounds)};
    if (o.drawOnly)
        arguments << QStringLiteral("--draw-only");
    return arguments;
}

// Starts the program one process after another, as one process can show its start-up only once.
// All runs share one program directory, which lives until the last has ended.
QJsonObject runStartups(const BenchOptions &options)
{
    ProgramDir dir;
    dir.mapPorts({});
    std::vector<double> idle, main, form, shown;
    for (int i = 0; i < options.startupRuns; ++i) {
        std::int64_t spawned = 0;
        const QJsonObject r = runChild(
            {QStringLiteral("--part"), QStringLiteral("startup-probe"), QStringLiteral("--program-dir"), dir.path()},
            30000, &spawned);
        // A failed start is dropped as a whole, so the four lists stay equally long and the same
        // index means the same start-up. The statistics then cover fewer runs than were asked for,
        // down to none.
        if (r.isEmpty() || r.contains(QLatin1String("not_measured")))
            continue;
        idle.push_back(r.value(QLatin1String("idle_ms")).toDouble());
        main.push_back(r.value(QLatin1String("main_ms")).toDouble());
        form.push_back(r.value(QLatin1String("form_ms")).toDouble());
        shown.push_back(r.value(QLatin1String("shown_ms")).toDouble());
    }
    QJsonObject o;
    o.insert(QLatin1String("first_idle_ms"), spanStats(idle));
    o.insert(QLatin1String("main_entered_ms"), spanStats(main));
    o.insert(QLatin1String("window_created_ms"), spanStats(form));
    o.insert(QLatin1String("window_shown_ms"), spanStats(shown));
    return o;
}

// Linux repeats the block of fields for each processor, so the first match is enough. From "model
// name : X" the part after the first colon is taken and trimmed to "X". The result is empty when
// the file cannot be opened or has no such field, as on some processor architectures.
QString firstCpuInfo(const char *field)
{
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
    return {};
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// Describes where the figures were taken. The same object is used to find the earlier history
// entry to compare with and to build the new one. The Qt version is that of the library loaded at
// run time, while the build type is fixed when compiling, by a macro that must be a string
// literal.
QJsonObject machine(const BenchOptions &options)
{
    QJsonObject m;
    m.insert(QLatin1String("host"), QSysInfo::machineHostName());
    m.insert(QLatin1String("cores"), int(sysconf(_SC_NPROCESSORS_ONLN)));
    m.insert(QLatin1String("cpu"), firstCpuInfo("model name"));
    m.insert(QLatin1String("kernel"), QSysInfo::kernelVersion());
    m.insert(QLatin1String("os"), QSysInfo::prettyProductName());
    m.insert(QLatin1String("qt"), QString::fromLatin1(qVersion()));
    m.insert(QLatin1String("build_type"), QStringLiteral(VODRIK_BENCH_BUILD_TYPE));
    m.insert(QLatin1String("date"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    m.insert(QLatin1String("commit"), options.commit);
    return m;
}

// The rate part again, the tool's window on a real X server (the operator's
// screen) instead of the offscreen platform; the script and batch lanes do
// not depend on the platform and are left out.
QJsonObject runRateOnXvfb(const Args &args)
{
    if (!args.options.xcbLane)
        return notMeasured(QStringLiteral("skipped: --xcb 0"));
    // The server is a local object, so it stays up while the child runs below and goes away on
    // each way out of the function.
    XvfbServer server;
    if (!server.running())
        return notMeasured(QStringLiteral("skipped: ") + server.failure());
    Args xcb = args;
    xcb.options.pyserialLane = false;
    xcb.options.batchLane = false;
    const double s = xcb.options.rateSeconds;
    // With 2 s and 5 rounds the estimate is 4 * 2 + 2.6 * 5 + 2 = 23 s. The limit for the child is
    // much wider, 8 * 2 + 60 = 76 s, so that a slow machine does not lose its figures.
    say(QStringLiteral("rate on Xvfb %1 (xcb): exchange rate and CPU per exchange (~%2 s)")
            .arg(server.display())
            .arg(4 * s + 2.6 * xcb.options.rateRounds + 2));
    const QJsonObject rate =
        runChild(partArguments(xcb, QStringLiteral("rate")), (int(8 * s) + 60) * 1000, nullptr, server.display());
    // The exact cause has already gone to standard error in runChild(); the table gets this
    // shorter reason.
    if (rate.isEmpty() || rate.contains(QLatin1String("not_measured")))
        return notMeasured(QStringLiteral("failed: the part did not finish on ") + server.display());
    // The child reports the platform it really ran on. Without this check, figures from another
    // platform could stand in the table as those of a real X server.
    const QString platform = rate.value(QLatin1String("platform")).toString();
    if (platform != QLatin1String("xcb"))
        return notMeasured(QStringLiteral("failed: the part ran on the platform \"%1\"").arg(platform));
    return rate;
}

// The wire lane offscreen and on a private Xvfb; each in a child process.
void runWireLanes(const Args &args, QJsonObject &results)
{
    const BenchOptions &o = args.options;
    // With 1 s and 2 rounds the limit is 400 + 120 + 300 = 820 s, against an announced 220 s. The
    // announcement does not shrink below 1 s per measurement: 0.5 s still gives 220 s, while the
    // limit falls to 620 s.
    const int timeoutS = int(200 * o.wireSeconds * o.wireRounds) + 60 * o.wireRounds + 300;
    say(QStringLiteral("wire: the tool on zqx-sim --wire at 1200 to 115200 baud (~%1 s)")
            .arg(int(110 * o.wireRounds * std::max(1.0, o.wireSeconds))));
    results.insert(QLatin1String("wire"), runChild(partArguments(args, QStringLiteral("wire")), timeoutS * 1000));
    // Each way out from here stores an object under "wire_xcb", so the lane appears with a reason
    // instead of being absent.
    if (!o.xcbLane) {
        results.insert(QLatin1String("wire_xcb"), notMeasured(QStringLiteral("skipped: --xcb 0")));
        return;
    }
    XvfbServer server;
    if (!server.running()) {
        results.insert(QLatin1String("wire_xcb"), notMeasured(QStringLiteral("skipped: ") + server.failure()));
        return;
    }
    Args xcb = args;
    xcb.options.pyserialLane = false;
    say(QStringLiteral("wire on Xvfb %1 (xcb)").arg(server.display()));
    results.insert(QLatin1String("wire_xcb"), runChild(partArguments(xcb, QStringLiteral("wire")), timeoutS * 1000,
                                                       nullptr, server.display()));
}

// The rows are taken by value, so the caller's array stays as it was. A missing key adds no rows,
// as when the wire lane is switched off; a lane that was not measured is still passed to
// wireRows(), with its reason.
QJsonArray withWireRows(QJsonArray rows, const QJsonObject &results)
{
    for (const auto &[key, where] : {std::pair{"wire", ""}, std::pair{"wire_xcb", " on Xvfb (xcb)"}})
        if (results.contains(QLatin1String(key)))
            for (const auto &r : wireRows(results.value(QLatin1String(key)).toObject(), QLatin1String(where)))
                rows.append(r);
    return rows;
}

int runWireOnly(int &argc, char **argv, const Args &args)
{
    // No window is opened in this process, so the core application is enough; the children create
    // the QApplication they need.
    QCoreApplication app(argc, argv);
    QJsonObject results;
    runWireLanes(args, results);
    const QJsonArray rows = withWireRows({}, results);
    QJsonObject m = machine(args.options);
    std::fputs(formatTable(rows).toLocal8Bit().constData(), stdout);
    if (args.options.historyPath.isEmpty())
        return 0;
    const QJsonObject entry = historyEntry(m, results, rows);
    // The comparison has to come before the append; afterwards the last entry in the file would be
    // this run, compared with itself.
    std::fputs(slowerLanesText(lastEntryOnThisKindOfMachine(args.options.historyPath, m), entry).toLocal8Bit().constData(),
               stdout);
    if (!appendHistory(args.options.historyPath, entry)) {
        say(QStringLiteral("cannot append to ") + args.options.historyPath);
        return 1;
    }
    return 0;
}

int runAll(int &argc, char **argv, const Args &args)
{
    QCoreApplication app(argc, argv);
    const BenchOptions &o = args.options;
    QJsonObject results;
    // Read before the first child starts, so it shows other work on the machine; the value read at
    // the end also contains the benchmark's own.
    const QString loadBefore = loadAverage();
    // The name serves both as the child's --part and as the key of its result. The limit is given
    // in seconds and is meant to be well above the announced duration, as a child that passes it
    // is killed and its figures are lost.
    const auto part = [&](const QString &name, const QString &about, int timeoutS) {
        say(QStringLiteral("%1: %2").arg(name, about));
        results.insert(name, runChild(partArguments(args, name), timeoutS * 1000));
    };
    // With the batch lane, 1.5 s and 5 rounds, the estimate below is 8 * 1.5 + 4 * 5 + 2 = 34 s
    // and the limit 24 + 50 + 60 = 134 s.
    const int lanes = o.batchLane ? 8 : 6; // segments per round: bare, script, tool (and batch), both modes
    part(QStringLiteral("rate"),
         QStringLiteral("exchange rate and CPU per exchange (~%1 s)")
             .arg(lanes * o.rateSeconds + (lanes / 2) * o.rateRounds + 2),
         int(2 * lanes * o.rateSeconds) + (lanes + 2) * o.rateRounds + 60);
    results.insert(QLatin1String("rate_xcb"), runRateOnXvfb(args));
    // A single time-out is reckoned at 0.31 s and one in string mode at 0.7 s: 20 and 10 of them
    // give 13 + 2 = 15 s. The limit allows 1 s and 2 s each, here 20 + 20 + 60 = 100 s.
    part(QStringLiteral("timeouts"),
         QStringLiteral("time-outs against a silent peer (~%1 s)")
             .arg(int(0.31 * o.singleTimeouts + 0.7 * o.stringTimeouts) + 2),
         int(o.singleTimeouts + 2 * o.stringTimeouts) + 60);
    // The idle part measures twice for the full time, with about 2 s of settling in between and
    // before. 10 s therefore announces 23 s and allows 90 s.
    part(QStringLiteral("idle"), QStringLiteral("idle cost (~%1 s)").arg(2 * o.idleSeconds + 3),
         int(3 * o.idleSeconds) + 60);
    part(QStringLiteral("memory"), QStringLiteral("memory (up to ~%1 s)").arg(o.memoryBudgetSeconds + 20),
         int(2 * o.memoryBudgetSeconds) + 120);
    say(QStringLiteral("startup: %1 start-ups").arg(o.startupRuns));
    results.insert(QLatin1String("startup"), runStartups(o));
    if (o.wireLane)
        runWireLanes(args, results);

    const QJsonArray rows = withWireRows(reportRows(results), results);
    QJsonObject all;
    QJsonObject m = machine(o);
    // Other work on the machine skews every figure; the load says how much.
    m.insert(QLatin1String("loadavg_before"), loadBefore);
    m.insert(QLatin1String("loadavg_after"), loadAverage());
    all.insert(QLatin1String("machine"), m);
    all.insert(QLatin1String("table"), rows);
    all.insert(QLatin1String("results"), results);

    QTextStream out(stdout);
    out << "machine: " << m.value(QLatin1String("cores")).toInt() << " cores, "
        << m.value(QLatin1String("cpu")).toString() << "; Qt " << m.value(QLatin1String("qt")).toString() << "; commit "
        << o.commit << "; " << m.value(QLatin1String("date")).toString() << "\n"
        << "load average before: " << loadBefore << ", after: " << m.value(QLatin1String("loadavg_after")).toString()
        << "\n\n"
        << formatTable(rows);
    // The stream has a buffer of its own; flushing it here keeps the table ahead of the messages
    // that follow on standard error.
    out.flush();

    if (!o.jsonPath.isEmpty()) {
        // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
        // leaves an existing file untouched. A failure also returns before the history is
        // appended, but the table has been printed by then.
        QSaveFile file(o.jsonPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(all).toJson()) < 0 || !file.commit()) {
            say(QStringLiteral("cannot write ") + o.jsonPath);
            return 1;
        }
        say(QStringLiteral("wrote ") + o.jsonPath);
    }
    if (!o.historyPath.isEmpty()) {
        const QJsonObject entry = historyEntry(m, results, rows);
        // What got slower shows in this run, not in a later review.
        out << slowerLanesText(lastEntryOnThisKindOfMachine(o.historyPath, m), entry);
        out.flush();
        // Appended after the look-up above, so that the run is compared with an earlier entry and
        // not with its own.
        if (!appendHistory(o.historyPath, entry)) {
            say(QStringLiteral("cannot append to ") + o.historyPath);
            return 1;
        }
        say(QStringLiteral("appended to ") + o.historyPath);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Args args = parse(argc, argv);
    // Help wins over an unknown argument: with both, the error is printed but the exit code is 0.
    // An unknown argument alone gives 2.
    if (args.help || !args.error.isEmpty()) {
        if (!args.error.isEmpty())
            say(args.error);
        std::fputs(
            "usage: vodrik-bench [--json FILE] [--history FILE] [--commit SHA] [--rate-seconds S]\n"
            "                    [--idle-seconds S] [--pyserial 0|1] [--batch-lane 0|1] [--xcb 0|1]\n"
            "                    [--rate-rounds N] [--single-timeouts N] [--string-timeouts N] [--memory-exchanges N]\n"
            "                    [--memory-budget S] [--pump-polls N] [--startup-runs N]\n"
            "                    [--wire-lane 0|1] [--wire-seconds S] [--wire-rounds N]\n"
            "       vodrik-bench --wire-only [--wire-seconds S] [--wire-rounds N] [--history FILE] [--xcb 0|1]\n"
            "       vodrik-bench --draw-only [--wire-rounds N] [--xcb 0|1]\n"
            "       vodrik-bench --smoke\n",
            stderr);
        return args.help ? 0 : 2;
    }
    // Tested before the other parts because runPart() does not know this name, and would first
    // open a line and start a peer that would count into the start-up time.
    if (args.part == QLatin1String("startup-probe"))
        return runStartupProbe(argc, argv, args.options);
    if (args.smoke)
        return runSmoke(argc, argv, args);
    // Must come before the test for wireOnly. A child for drawing is started with "--part wire
    // --draw-only", which sets wireOnly as well; tested the other way round, it would start
    // children of its own, and those again, instead of measuring.
    if (!args.part.isEmpty())
        return runPart(argc, argv, args);
    if (args.options.wireOnly)
        return runWireOnly(argc, argv, args);
    return runAll(argc, argv, args);
}
