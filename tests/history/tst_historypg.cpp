// The history on a real PostgreSQL server, which the test command starts and
// removes (pg_virtualenv -t): the same tables and answers as on SQLite,
// several benches writing at once, and a server that goes away in the middle
// of a run and comes back: nothing lost, every run uploaded once.

#include "history/historyquery.h"
#include "history/historyschema.h"
#include "history/historystore.h"
#include "history/historywriter.h"
#include "history/normalizedrecord.h"
#include "byloopfixture.h"
#include "recordfixture.h"
#include "storeprobe.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

HistoryTarget server(const QString &database)
{
    QString why;
    // Host, port, user and password from the environment pg_virtualenv sets
    // up, as libpq reads it.
    return *HistoryTarget::parse(QStringLiteral("postgresql:///") + database, &why);
}

} // namespace

class TestHistoryPg : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_databases = 0;

    // A database of its own for each case.
    QString freshDatabase()
    {
        const QString name = QStringLiteral("history_%1").arg(++m_databases);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open())
            qWarning("admin connection: %s", qPrintable(db.lastError().text()));
        QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name);
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return name;
    }

    // pg_ctlcluster on the throw-away cluster: "stop" or "start".
    bool cluster(const QString &action)
    {
        const QString root = qEnvironmentVariable("PG_CLUSTER_CONF_ROOT");
        const QString version = qEnvironmentVariable("PGVERSION");
        const QStringList names = QDir(root + QLatin1Char('/') + version).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (names.size() != 1)
            return false;
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("pg_ctlcluster"), {version, names.first(), action});
        return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PG_CLUSTER_CONF_ROOT"))
            QSKIP("No PostgreSQL server to test against: this test runs under 'pg_virtualenv -t' (Debian packages "
                  "postgresql and postgresql-common, installed by scripts/install-deps)");
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's PostgreSQL driver is missing (Debian package libqt6sql6-psql)");
    }

    void everyFigureComesBack()
    {
        HistoryStore store(server(freshDatabase()));
        QCOMPARE(store.open(), QString());
        RecordShape window;
        RecordShape batch;
        batch.batch = true;
        batch.start = batch.start.addSecs(60);
        batch.unit = QStringLiteral("SN-0042");
        batch.operatorName = QStringLiteral("Ana");
        batch.faultyLoops = {3, 5};
        RecordShape withId;
        withId.runId = QStringLiteral("5b0c8a52-8f71-4d8e-9a43-0a9c7b1e2f60");
        withId.ended = false;
        withId.lineErrorsAvailable = false;
        for (const RecordShape &shape : {window, batch, withId}) {
            const QJsonObject record = makeRecord(shape);
            QString why;
            const auto expected = NormalizedRecord::from(record, &why);
            const HistoryStore::Result r = store.write(record);
            QVERIFY2(r.outcome == HistoryStore::Outcome::Written, qPrintable(r.error));
            QCOMPARE(store.write(record).outcome, HistoryStore::Outcome::Unchanged);
            QCOMPARE(text(*store.record(expected->runId)), text(expected->record));
        }
        QString why;
        const auto loops = HistoryQuery::byLoop(store.database(), {}, &why);
        QCOMPARE(why, QString());
        QCOMPARE(loops.at(4).unitsFailed, 1);
        QCOMPARE(loops.at(4).runs, 3);
    }

    // As a plant sets a bench up: no password anywhere but libpq's password
    // file, and the rest of the connection perhaps in a service file.
    void passwordAndServiceFiles()
    {
        const QString database = freshDatabase();
        const QByteArray password = qgetenv("PGPASSWORD");
        QVERIFY(!password.isEmpty());
        QTemporaryDir home;
        const QString passFile = home.filePath(QStringLiteral("pgpass"));
        const QString serviceFile = home.filePath(QStringLiteral("pg_service.conf"));
        {
            QFile f(passFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("*:*:" + database.toUtf8() + ":*:" + password + "\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq ignores a file others can read
            QFile s(serviceFile);
            QVERIFY(s.open(QIODevice::WriteOnly));
            s.write("[vodrik2]\ndbname=" + database.toUtf8() + "\n");
        }
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSFILE", passFile.toUtf8());
        qputenv("PGSERVICEFILE", serviceFile.toUtf8());
        const auto restore = qScopeGuard([&password] {
            qputenv("PGPASSWORD", password);
            qunsetenv("PGPASSFILE");
            qunsetenv("PGSERVICEFILE");
        });
        for (const QString &url : {QStringLiteral("postgresql:///") + database,
                                   QStringLiteral("postgresql:///?service=vodrik2")}) {
            QString why;
            HistoryStore store(*HistoryTarget::parse(url, &why));
            QVERIFY2(store.open().isEmpty(), qPrintable(url));
            QVERIFY(store.write(makeRecord({})).outcome != HistoryStore::Outcome::Failed);
            QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        }
        // Without the password file the server refuses: the password really
        // came from it.
        qunsetenv("PGPASSFILE");
        qputenv("PGPASSFILE", home.filePath(QStringLiteral("none")).toUtf8());
        QString why;
        HistoryStore refused(*HistoryTarget::parse(QStringLiteral("postgresql:///") + database, &why));
        QVERIFY(!refused.open().isEmpty());
    }

    void unitTextIsOnlyData()
    {
        HistoryStore store(server(freshDatabase()));
        QCOMPARE(store.open(), QString());
        const QString evil = QStringLiteral("x'); DROP TABLE runs; -- \"$1\" \\ %");
        const QStringList units{evil, QStringLiteral("x"), QStringLiteral("%")};
        for (int i = 0; i < units.size(); ++i) {
            RecordShape shape;
            shape.batch = true;
            shape.unit = units.at(i);
            shape.start = shape.start.addSecs(i);
            QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
        }
        QString why;
        RunFilter filter;
        filter.unit = evil;
        const auto runs = HistoryQuery::runs(store.database(), filter, &why);
        QCOMPARE(why, QString());
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs.front().unit, evil);
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
    }

    void migratesFromTheFirstVersion()
    {
        const HistoryTarget target = server(freshDatabase());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("v1"));
            db.setDatabaseName(target.database);
            QVERIFY(db.open());
            QCOMPARE(HistorySchema::migrate(db, 1), QString());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO runs (run_id, host, start_utc, unit, progress, content_hash, written_utc)"
                " VALUES ('old', 'bench9', '2025-01-02T03:04:05.006Z', 'SN-OLD', 1, 'x', 'w')")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO loops (run_id, label, row_order, loop_number, switched,"
                                          " exchanges, errors) VALUES ('old', '5', 4, 5, 1, 100, 7)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO loops (run_id, label, row_order, exchanges, errors)"
                                          " VALUES ('old', 'other not switched', 8, 3, 0)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));
        HistoryStore store(target);
        QCOMPARE(store.open(), QString());
        QSqlDatabase db = store.database();
        QCOMPARE(HistorySchema::version(db), HistorySchema::kCurrentVersion);
        // The per-loop sums of version 3 start from the runs already in.
        QString why;
        QCOMPARE(byLoopLines(HistoryQuery::byLoop(db, {}, &why)),
                 (QStringList{QStringLiteral("5 1 100 7 1"), QStringLiteral("other not switched 1 3 0 0")}));
        QCOMPARE(store.write(makeRecord({})).outcome, HistoryStore::Outcome::Written);
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
        QCOMPARE(byLoopLines(HistoryQuery::byLoop(db, {}, &why)), plainByLoopLines(db, {}, &why));
        QCOMPARE(why, QString());
    }

    // The sums the writer keeps give what the loop rows say, on the server
    // too: over every run and for the filters that read the rows.
    void byLoopAgreesWithThePlainSums()
    {
        HistoryStore store(server(freshDatabase()));
        QCOMPARE(store.open(), QString());
        QCOMPARE(writeMixedHistory(store), QString());
        RunFilter unit;
        unit.unit = QStringLiteral("A");
        RunFilter sinceFailed;
        sinceFailed.sinceUtc = HistoryQuery::sinceUtcText(QStringLiteral("2026-11-03T00:00Z"));
        sinceFailed.failedOnly = true;
        for (const RunFilter &filter : {RunFilter{}, unit, sinceFailed}) {
            QString why;
            const QStringList plain = plainByLoopLines(store.database(), filter, &why);
            QCOMPARE(why, QString());
            QVERIFY(!plain.isEmpty());
            QCOMPARE(byLoopLines(HistoryQuery::byLoop(store.database(), filter, &why)), plain);
            QCOMPARE(why, QString());
        }
    }

    void benchesWritingAtOnce()
    {
        const QString url = QStringLiteral("postgresql:///") + freshDatabase();
        constexpr int kRuns = 40;
        constexpr int kShared = 15;
        QProcess a;
        QProcess b;
        QProcess c;
        for (QProcess *p : {&a, &b, &c})
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Three benches start at once on an empty database: the tables are
        // made once, every run lands once.
        a.start(QStringLiteral(BULK_WRITER), {url, QStringLiteral("a"), QString::number(kRuns), QString::number(kShared)});
        b.start(QStringLiteral(BULK_WRITER), {url, QStringLiteral("b"), QString::number(kRuns), QString::number(kShared)});
        c.start(QStringLiteral(BULK_WRITER), {url, QStringLiteral("c"), QString::number(kRuns), QString::number(kShared)});
        for (QProcess *p : {&a, &b, &c}) {
            QVERIFY(p->waitForFinished(240'000));
            QCOMPARE(p->exitCode(), 0);
        }
        QString why;
        HistoryStore store(*HistoryTarget::parse(url, &why));
        QCOMPARE(store.open(), QString());
        const qint64 runs = 3 * kRuns + kShared;
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), runs);
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM loops")), runs * 10);
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs WHERE end_utc IS NULL")), 0);
    }

    void serverAwayDuringARun()
    {
        HistoryWriter::Places places;
        places.local = HistoryTarget::sqlite(m_dir.filePath(QStringLiteral("bench/history.sqlite")));
        places.server = server(freshDatabase());
        HistoryStore plant(*places.server);
        QCOMPARE(plant.open(), QString());

        RecordShape one;
        one.runId = QStringLiteral("run-1");
        one.unit = QStringLiteral("SN-1");
        RecordShape two;
        two.runId = QStringLiteral("run-2");
        two.unit = QStringLiteral("SN-2");
        two.start = two.start.addSecs(100);
        RecordShape three;
        three.runId = QStringLiteral("run-3");
        three.start = three.start.addSecs(200);

        auto writer = std::make_unique<HistoryWriter>(places);
        writer->setRetryInterval(3'600'000); // only when the test says
        QSignalSpy failed(writer.get(), &HistoryWriter::failed);
        QSignalSpy recovered(writer.get(), &HistoryWriter::recovered);
        writer->submit(makeRecord(one));
        QVERIFY(writer->waitIdle());
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        QSqlQuery stamp(plant.database());
        QVERIFY(stamp.exec(QStringLiteral("SELECT written_utc FROM runs WHERE run_id = 'run-1'")) && stamp.next());
        const QString firstUpload = stamp.value(0).toString();
        plant.close();

        // The server goes away while run 2 runs.
        two.ended = false;
        writer->submit(makeRecord(two));
        QVERIFY(writer->waitIdle());
        QVERIFY(cluster(QStringLiteral("stop")));
        two.ended = true;
        writer->submit(makeRecord(two));
        QVERIFY(writer->waitIdle());
        writer->submit(makeRecord(three));
        QVERIFY(writer->waitIdle());
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 1); // said once
        QVERIFY(failed.at(0).at(0).toString().contains(QLatin1String("not uploaded")));
        {
            HistoryStore bench(places.local);
            QCOMPARE(bench.open(), QString());
            QCOMPARE(count(bench, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        }

        QVERIFY(cluster(QStringLiteral("start")));
        writer->retryNow();
        QVERIFY(writer->waitIdle());
        QVERIFY(recovered.count() || recovered.wait(10'000));
        // The program ends and starts again: nothing is uploaded twice.
        writer.reset();
        writer = std::make_unique<HistoryWriter>(places);
        QVERIFY(writer->waitIdle());

        QCOMPARE(plant.open(), QString());
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM loops")), 30);
        stamp = QSqlQuery(plant.database());
        QVERIFY(stamp.exec(QStringLiteral("SELECT written_utc FROM runs WHERE run_id = 'run-1'")) && stamp.next());
        QCOMPARE(stamp.value(0).toString(), firstUpload);
        HistoryStore bench(places.local);
        QCOMPARE(bench.open(), QString());
        for (const char *id : {"run-1", "run-2", "run-3"})
            QCOMPARE(text(*plant.record(QLatin1String(id))), text(*bench.record(QLatin1String(id))));
    }
};

QTEST_GUILESS_MAIN(TestHistoryPg)
#include "tst_historypg.moc"
