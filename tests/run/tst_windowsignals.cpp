// SIGINT, SIGTERM and SIGHUP to the window program. During a run: the run
// record ends "interrupted", and the program exits with 128 + the signal's
// number without running Close. Outside a run the signal ends the program as
// its default action does, and leaves the records as they were. A signal
// ignored when the program started (nohup) stays ignored.

#include "stats/schemavalidator.h"
#include "support/programdir.h"
#include "support/waituntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
constexpr int kWaitMs = 60000; // generous: a loaded 2-core machine

QStringList schemaErrors(const QJsonObject &record)
{
    QFile file(QStringLiteral(VODRIK_SOURCE_DIR "/docs/run-record.schema.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("schema not readable")};
    return SchemaValidator(QJsonDocument::fromJson(file.readAll()).object()).validate(record);
}

QList<QJsonObject> records(const QString &dataHome)
{
    QList<QJsonObject> found;
    const QDir runs(dataHome + QStringLiteral("/vodrik2/runs"));
    for (const QString &name : runs.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(runs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            found.append(QJsonDocument::fromJson(file.readAll()).object());
    }
    return found;
}
} // namespace

class TestWindowSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalEndsTheProgram_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("ignoredAtStart"); // then SIGTERM ends the program
        QTest::addColumn<int>("exitCode"); // -1: ended by the signal itself
        QTest::addColumn<QString>("ending"); // the record's ending; empty: no record
        const QList<QPair<const char *, int>> signalNumbers{
            {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
        for (const auto &[name, n] : signalNumbers) {
            QTest::addRow("%s during a run", name)
                << n << QStringLiteral("run") << false << 128 + n << QStringLiteral("interrupted");
            QTest::addRow("%s after Stop", name)
                << n << QStringLiteral("stopped") << false << -1 << QStringLiteral("stopped");
            QTest::addRow("%s before any Start", name) << n << QStringLiteral("idle") << false << -1 << QString();
        }
        QTest::newRow("SIGHUP under nohup, then SIGTERM")
            << int(SIGHUP) << QStringLiteral("run") << true << 128 + SIGTERM << QStringLiteral("interrupted");
    }
    void signalEndsTheProgram()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, state);
        QFETCH(bool, ignoredAtStart);
        QFETCH(int, exitCode);
        QFETCH(QString, ending);
        ProgramDir dir;
        QTemporaryDir dataHome;
        QVERIFY(dataHome.isValid());

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        child.setProcessEnvironment(env);
        // Whatever this test inherited, the child starts as from a terminal (or nohup).
        child.setChildProcessModifier([signalNumber, ignoredAtStart] {
            for (int n : {SIGINT, SIGTERM, SIGHUP})
                ::signal(n, SIG_DFL);
            if (ignoredAtStart)
                ::signal(signalNumber, SIG_IGN);
        });
        child.setProgram(QStringLiteral(WINDOW_CHILD));
        child.setArguments({dir.path(), state});
        QByteArray out;
        connect(&child, &QProcess::readyReadStandardOutput, this, [&] { out += child.readAllStandardOutput(); });
        child.start();
        QVERIFY(child.waitForStarted(kWaitMs));
        const QByteArray ready = state.toLatin1() + '\n';
        QVERIFY2(waitUntil([&] { return out.contains(ready) || child.state() == QProcess::NotRunning; }, kWaitMs),
                 child.readAllStandardError().constData());
        QVERIFY2(out.contains(ready), child.readAllStandardError().constData());

        // Never 0: kill(0, ...) would signal this test's whole process group.
        const pid_t pid = pid_t(child.processId());
        QVERIFY(pid > 0);
        ::kill(pid, signalNumber);
        if (ignoredAtStart) {
            // The program has handled the signal, if it caught it, before it answers.
            child.write("ping\n");
            QVERIFY(
                waitUntil([&] { return out.contains("alive\n") || child.state() == QProcess::NotRunning; }, kWaitMs));
            QVERIFY2(child.state() == QProcess::Running, "ended by a signal it should ignore");
            ::kill(pid, SIGTERM);
        }
        QVERIFY(child.waitForFinished(kWaitMs));
        const QByteArray errors = child.readAllStandardError();
        const QList<QJsonObject> written = records(dataHome.path());
        if (exitCode >= 0) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QVERIFY2(child.exitCode() == exitCode, errors.constData());
        } else {
            // As if nothing had caught the signal.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        }
        if (ending.isEmpty()) {
            QVERIFY(written.isEmpty());
            return;
        }
        QCOMPARE(written.size(), 1);
        const QJsonObject &record = written.first();
        QCOMPARE(record.value(QStringLiteral("ending")).toString(), ending);
        QVERIFY(record.value(QStringLiteral("end")).isObject());
        QVERIFY(record.value(QStringLiteral("total"))[QStringLiteral("exchanges")].toInteger() >= 3);
        const QStringList invalid = schemaErrors(record);
        QVERIFY2(invalid.isEmpty(), qPrintable(invalid.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TestWindowSignals)
#include "tst_windowsignals.moc"
