// The writer thread: records submitted from the run's thread land in the
// history; a history that cannot be written is said once and loses nothing;
// records on disk that the history missed come in at the next start.

#include "history/historystore.h"
#include "history/historywriter.h"
#include "history/normalizedrecord.h"
#include "stats/runrecord.h"
#include "recordfixture.h"
#include "storeprobe.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives a record the same form the history keeps, so that a stored record and a submitted one can
// be compared as bytes. The result of NormalizedRecord::from is dereferenced unchecked and the
// reason in why is dropped, so pass only records that normalize.
QByteArray normalizedText(const QJsonObject &record)
{
    QString why;
    return text(NormalizedRecord::from(record, &why)->record);
}

// QVERIFY returns from this helper only: on a failed open the test is marked failed, but its
// caller runs on. The file is closed and flushed when f goes out of scope, so the record is on
// disk once the call returns.
void writeFile(const QString &path, const QJsonObject &record)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(record).toJson());
}

} // namespace

// The tests share m_dir, so each one that needs a history keeps it under a subpath of its own
// (abandon, land, blocked, disk). A new test needs its own name too, or it will count rows left by
// another.
class TestHistoryWriter : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void serverNamedByIniOrCommandLine_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("databaseUrl");
        QTest::addColumn<QString>("server"); // displayName, empty: none
        QTest::addColumn<bool>("error");
        QTest::newRow("none") << QByteArray("[MAIN]\r\nBaud=9600\r\n") << QString() << QString() << false;
        // The expected name keeps user, host and port but not the query part: "?sslmode=require"
        // is gone from what displayName gives.
        QTest::newRow("from the INI")
            << QByteArray(
                   "[MAIN]\r\nBaud=9600\r\n[HISTORY]\r\nDatabase=postgresql://bench@db:5433/h?sslmode=require\r\n")
            << QString() << QStringLiteral("postgresql://bench@db:5433/h") << false;
        // Both sources name a valid server here, so the row shows which one wins, not a fallback
        // from a bad one.
        QTest::newRow("command line first")
            << QByteArray("[HISTORY]\r\nDatabase=postgresql://bench@db/h\r\n")
            << QStringLiteral("postgresql://x@other/h2") << QStringLiteral("postgresql://x@other/h2") << false;
        // A password makes the whole setting an error: a reason is given and no server is set,
        // rather than the password being dropped and the rest used.
        QTest::newRow("password in the INI")
            << QByteArray("[HISTORY]\r\nDatabase=postgresql://bench:pw@db/h\r\n") << QString() << QString() << true;
        QTest::newRow("a file is no server")
            << QByteArray("[HISTORY]\r\nDatabase=/tmp/h.sqlite\r\n") << QString() << QString() << true;
    }
    void serverNamedByIniOrCommandLine()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, databaseUrl);
        QFETCH(QString, server);
        QFETCH(bool, error);
        QTemporaryDir settings;
        QFile f(settings.filePath(QStringLiteral("Vodrik2.INI")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        // Closed before placesFor reads the directory, because the written bytes may still sit in
        // QFile's buffer until then.
        f.close();
        QString why;
        const HistoryWriter::Places places = HistoryWriter::placesFor(settings.path(), databaseUrl, &why);
        QCOMPARE(places.server ? places.server->displayName() : QString(), server);
        // Only whether a reason was given is compared, so its wording may change freely.
        QCOMPARE(!why.isEmpty(), error);
        // Only the tail is compared, since what comes before it depends on the machine. These two
        // checks run for the error rows as well: a refused server setting still leaves the local
        // places filled in.
        QVERIFY(places.runsDirectory.endsWith(QLatin1String("/vodrik2/runs")));
        QVERIFY(places.local.sqlitePath.endsWith(QLatin1String("/vodrik2/history.sqlite")));
    }

    // A run still "running" whose process is gone (killed, or the machine
    // restarted since) is "abandoned" from the next start on that host; a
    // run whose process lives stays "running". A batch run's mode is known
    // before its verdicts are.
    void runsOfGoneProcessesAreAbandoned()
    {
        QProcess ended;
        ended.start(QStringLiteral("true"), {});
        QVERIFY(ended.waitForFinished());
        const qint64 gonePid = ended.processId() > 0 ? ended.processId() : 0x3fffffff;
        const QString host = QSysInfo::machineHostName();
        const QString boot = RunRecord::currentBootId();
        // The "rebooted" and "alive" cases differ in nothing but the boot id, so the test means
        // something only where the host has one.
        QVERIFY(!boot.isEmpty());
        const QString path = m_dir.filePath(QStringLiteral("abandon/history.sqlite"));
        struct Case {
            const char *runId;
            QString host;
            qint64 pid;
            QString boot;
            const char *ending;
        };
        // Each "running" row has a near twin. "rebooted" carries this test's own live pid, so only
        // the boot id can give it away; "elsewhere" has the pid and boot of "killed" but another
        // host's name, and a pid says nothing about a process on another machine.
        const Case cases[] = {
            {"killed", host, 0x3fffffff, boot, "abandoned"},
            {"ended", host, gonePid, boot, "abandoned"},
            {"rebooted", host, QCoreApplication::applicationPid(), QStringLiteral("another-boot"), "abandoned"},
            {"alive", host, QCoreApplication::applicationPid(), boot, "running"},
            {"elsewhere", QStringLiteral("other-bench"), 0x3fffffff, boot, "running"},
        };
        {
            HistoryStore store(HistoryTarget::sqlite(path));
            QCOMPARE(store.open(), QString());
            int i = 0;
            for (const Case &c : cases) {
                RecordShape shape;
                shape.runId = QLatin1String(c.runId);
                shape.host = c.host;
                shape.ended = false;
                shape.start = shape.start.addSecs(++i);
                QJsonObject record = makeRecord(shape);
                record.insert(QStringLiteral("process"),
                              QJsonObject{{QStringLiteral("pid"), c.pid}, {QStringLiteral("bootId"), c.boot}});
                // These options are what the mode "batch" checked at the end has to come from, as
                // the records have not ended.
                record.insert(QStringLiteral("batchOptions"),
                              QJsonObject{{QStringLiteral("MaxErrors"), QStringLiteral("0")}});
                QCOMPARE(store.write(record).outcome, HistoryStore::Outcome::Written);
            }
        }
        HistoryWriter::Places places;
        places.local = HistoryTarget::sqlite(path);
        {
            // Nothing is submitted and no runs directory is set, so a changed ending can only come
            // from the writer's work at start. The scope ends the writer before the store is
            // opened again.
            HistoryWriter writer(places);
            QVERIFY(writer.waitIdle());
        }
        HistoryStore store(HistoryTarget::sqlite(path));
        QCOMPARE(store.open(), QString());
        for (const Case &c : cases) {
            QSqlQuery q(store.database());
            q.prepare(QStringLiteral("SELECT ending, mode FROM runs WHERE run_id = :id"));
            q.bindValue(QStringLiteral(":id"), QLatin1String(c.runId));
            QVERIFY(q.exec() && q.next());
            QCOMPARE(q.value(0).toString(), QLatin1String(c.ending));
            // Checked for abandoned and running rows alike: marking a run abandoned must leave its
            // mode alone.
            QCOMPARE(q.value(1).toString(), QStringLiteral("batch"));
        }
    }

    void submittedRecordsLand()
    {
        const QString path = m_dir.filePath(QStringLiteral("land/history.sqlite"));
        // One shape is reused for three states of the same run: 2 exchanges per loop, then 6, then
        // ended. Only the last may remain in the history.
        RecordShape shape;
        shape.ended = false;
        shape.exchangesPerLoop = 2;
        const QJsonObject first = makeRecord(shape);
        shape.exchangesPerLoop = 6;
        const QJsonObject second = makeRecord(shape);
        shape.ended = true;
        const QJsonObject last = makeRecord(shape);
        RecordShape other;
        other.runId = QStringLiteral("other-run");
        {
            HistoryWriter::Places places;
            places.local = HistoryTarget::sqlite(path);
            HistoryWriter writer(places);
            QSignalSpy failed(&writer, &HistoryWriter::failed);
            writer.submit(first);
            // Another run is put between two states of the first, so replacing a run's older state
            // must go by run, not by what was submitted just before.
            writer.submit(makeRecord(other));
            writer.submit(second);
            writer.submit(last);
            QVERIFY(writer.waitIdle());
            // Runs events already posted to this thread, so that a failure reported through the
            // event queue is counted before the check for 0.
            QCoreApplication::processEvents();
            QCOMPARE(failed.count(), 0);
        }
        HistoryStore store(HistoryTarget::sqlite(path));
        QCOMPARE(store.open(), QString());
        // Four submits, but two runs: three of the records share one row.
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
        QString why;
        const QString id = NormalizedRecord::from(last, &why)->runId;
        QCOMPARE(text(*store.record(id)), normalizedText(last));
    }

    void unwritableHistoryLosesNothing()
    {
        // A file where the history's directory should be: no one, not even
        // root, can make the database there.
        const QString blocker = m_dir.filePath(QStringLiteral("blocked"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        HistoryWriter::Places places;
        places.local = HistoryTarget::sqlite(blocker + QStringLiteral("/history.sqlite"));
        HistoryWriter writer(places);
        writer.setRetryInterval(3'600'000); // only when the test says
        QSignalSpy failed(&writer, &HistoryWriter::failed);
        QSignalSpy recovered(&writer, &HistoryWriter::recovered);
        // The failure is reported before any record is submitted. The count is looked at first
        // because wait() only notices a signal that arrives after it is called.
        QVERIFY(failed.count() || failed.wait(10'000));

        RecordShape a;
        a.runId = QStringLiteral("run-a");
        a.ended = false;
        a.exchangesPerLoop = 2;
        RecordShape b;
        b.runId = QStringLiteral("run-b");
        for (int i = 0; i < 3; ++i) {
            writer.submit(makeRecord(a));
            // Waiting inside the loop makes each submit a separate round against the blocked path.
            // Idle does not mean written: waitIdle succeeds here although nothing can be stored.
            QVERIFY(writer.waitIdle());
        }
        a.ended = true;
        a.exchangesPerLoop = 5;
        const QJsonObject aLast = makeRecord(a);
        writer.submit(aLast);
        writer.submit(makeRecord(b));
        QVERIFY(writer.waitIdle());
        QCoreApplication::processEvents();
        // Five submits have met the blocked path by now, and the count still stands at the one
        // report from the start.
        QCOMPARE(failed.count(), 1); // said once
        QVERIFY(failed.at(0).at(0).toString().startsWith(QLatin1String("Run history not written: ")));

        // The blocking file must go before retryNow, since its name is needed for the history's
        // directory.
        QVERIFY(QFile::remove(blocker));
        writer.retryNow();
        QVERIFY(writer.waitIdle());
        QVERIFY(recovered.count() || recovered.wait(10'000));
        QCOMPARE(failed.count(), 1);

        HistoryStore store(places.local);
        QCOMPARE(store.open(), QString());
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
        // The kept state of run-a is the ended one with 5 exchanges per loop, not the one with 2
        // submitted three times before it.
        QCOMPARE(text(*store.record(QStringLiteral("run-a"))), normalizedText(aLast));
    }

    void recordsOnDiskComeInAtStart()
    {
        const QString runs = m_dir.filePath(QStringLiteral("runs"));
        QVERIFY(QDir().mkpath(runs));
        for (int i = 0; i < 3; ++i) {
            RecordShape shape;
            // The shapes differ only in their start, at 0, 60 and 120 seconds after the default,
            // and that is enough to make them three runs.
            shape.start = shape.start.addSecs(60 * i);
            writeFile(runs + QStringLiteral("/r%1.json").arg(i), makeRecord(shape));
        }
        writeFile(runs + QStringLiteral("/.r9.json.Ab12Cd"), makeRecord({})); // a writer's temporary
        HistoryWriter::Places places;
        places.local = HistoryTarget::sqlite(m_dir.filePath(QStringLiteral("disk/history.sqlite")));
        places.runsDirectory = runs;
        {
            HistoryWriter writer(places);
            QVERIFY(writer.waitIdle());
        }
        {
            HistoryStore store(places.local);
            QCOMPARE(store.open(), QString());
            QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        }
        // A run the history missed while the program ran (its write failed)
        // is on disk, newer than the last catch-up.
        RecordShape missed;
        // A day later than the default start, so well past the three runs already taken in.
        missed.start = missed.start.addDays(1);
        missed.unit = QStringLiteral("SN-MISSED");
        writeFile(runs + QStringLiteral("/missed.json"), makeRecord(missed));
        {
            HistoryWriter writer(places);
            QVERIFY(writer.waitIdle());
        }
        HistoryStore store(places.local);
        QCOMPARE(store.open(), QString());
        // The second start sees the first three files again: 3 + 1 = 4 shows that they are not
        // added twice.
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs WHERE unit = 'SN-MISSED'")), 1);
    }
};

// The guiless main gives the tests a QCoreApplication, needed for events and signal waits, without
// a display. The moc file is included below because the Q_OBJECT class is declared in this source
// file, not in a header.
QTEST_GUILESS_MAIN(TestHistoryWriter)
#include "tst_historywriter.moc"
