/*
 * Runs the Python script as a child process, waits for it to end and turns the JSON object on its
 * last output line into a result. The checks follow the order of events: interpreter and script
 * present, finished in time, exit status, then the object's keys. A check that does not hold
 * returns early with skipped or failed set, so the figures are filled in only when measured() is
 * true.
 */
#include "pyserialloop.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// python3-serial installs for Debian's interpreter only; a python3 earlier
// on PATH (a virtual environment, pyenv) would not find it.
const QString python = QStringLiteral("/usr/bin/python3");

QString lastLine(const QByteArray &text)
{
    // Trimming before the split drops the final newline, which would otherwise leave an empty last
    // element: "a\nb\n" gives "b". For a Python traceback this is the line naming the exception.
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return QString::fromLocal8Bit(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
}

} // namespace

PyserialLoopResult runPyserialLoop(const QString &slavePath, bool stringMode, double seconds, int baud)
{
    PyserialLoopResult result;
    const QString script = QStringLiteral(VODRIK_BENCH_SOURCE_DIR "/pyserialloop.py");
    if (!QFileInfo(python).isExecutable()) {
        result.skipped = python + QStringLiteral(" is not installed");
        return result;
    }
    if (!QFileInfo::exists(script)) {
        result.skipped = script + QStringLiteral(" is missing");
        return result;
    }
    QProcess child;
    child.start(python, {script, slavePath, QLatin1String(stringMode ? "string" : "single"), QString::number(seconds),
                         QString::number(baud)});
    // The script's own start-up (the interpreter, the module) is not timed;
    // the bound is generous for a loaded machine.
    if (!child.waitForFinished(int(seconds * 1000) + 60000)) {
        // A child that could not be started lands here too, as the wait then returns false. The
        // second wait reaps the killed process before the QProcess is destroyed.
        child.kill();
        child.waitForFinished();
        result.failed = QStringLiteral("no answer from the script");
        return result;
    }
    // Output that is not JSON becomes an empty object here without an error; the check for
    // "exchanges" below catches it.
    const QJsonObject o = QJsonDocument::fromJson(lastLine(child.readAllStandardOutput()).toUtf8()).object();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        const QString reason = lastLine(child.readAllStandardError());
        result.failed =
            reason.isEmpty() ? QStringLiteral("the script ended with code %1").arg(child.exitCode()) : reason;
        return result;
    }
    if (o.contains(QLatin1String("skipped"))) {
        result.skipped = o.value(QLatin1String("skipped")).toString();
        return result;
    }
    if (!o.contains(QLatin1String("exchanges"))) {
        result.failed = QStringLiteral("the script printed no figures");
        return result;
    }
    result.exchanges = std::int64_t(o.value(QLatin1String("exchanges")).toDouble());
    result.errors = std::int64_t(o.value(QLatin1String("errors")).toDouble());
    result.seconds = o.value(QLatin1String("seconds")).toDouble();
    result.cpuUser = o.value(QLatin1String("cpu_user_s")).toDouble();
    result.cpuSys = o.value(QLatin1String("cpu_sys_s")).toDouble();
    return result;
}
