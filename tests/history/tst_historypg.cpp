// The history on a real PostgreSQL server, which the test command starts and
// removes (pg_virtualenv -t): the same tables and answers as on SQLite,
// several benches writing at once, and a server that goes away in the middle
// of a run and comes back: nothing lost, every run uploaded once.

#include "history/historyquery.h"
#include "history/historyschema.h"
#include "history/historystore.h"
#include "history/historyupload.h"
#include "history/historywriter.h"
#include "history/normalizedrecord.h"
#include "byloopfixture.h"
#include "commandprobe.h"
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

using namespace Qt::StringLiterals;

namespace {

HistoryTarget server(const QString &database)
{
    QString why;
    // Host, port, user and password from the environment pg_virtualenv sets
    // up, as libpq reads it.
    return *HistoryTarget::parse(QStringLiteral("postgresql:///") + database, &why);
}

} // namespace

// The cases share one server but not their tables: freshDatabase() makes a database for a case,
// server() turns its name into a target, and a HistoryStore, HistoryWriter or command is then
// pointed at it. The bench side is a SQLite file in a subdirectory of m_dir named by the case, so
// two cases don't meet in one history. cluster() acts on the whole server, so a case that stops it
// has to start it again before the next case runs. Qt Test calls the slots in the order they are
// declared, initTestCase() first.
class TestHistoryPg : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counted up before use, so the first database is history_1. The test object lives through the
    // whole run, so a name does not come twice on the same server.
    int m_databases = 0;

    // A database of its own for each case.
    QString freshDatabase()
    {
        // The name goes into the SQL unquoted, because an identifier cannot be a bound value. It
        // must therefore stay a plain lower-case word.
        const QString name = QStringLiteral("history_%1").arg(++m_databases);
        // CREATE DATABASE needs a session in some database that exists already, which is
        // "postgres" here. The connection gets a name of its own so that it does not replace Qt's
        // default connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
        db.setDatabaseName(QStringLiteral("postgres"));
        // A failure only warns and the name is returned all the same; the case then fails at its
        // own check when it connects to the database.
        if (!db.open())
            qWarning("admin connection: %s", qPrintable(db.lastError().text()));
        // The query is a temporary, gone at the end of this statement, so it no longer uses the
        // connection when that is removed below.
        QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name);
        db.close();
        // Lets go of the last handle to the connection. removeDatabase() warns that the connection
        // is still in use if a QSqlDatabase copy refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return name;
    }

    // Statements as the server's superuser, in `database`.
    bool admin(const QString &database, const QStringList &statements)
    {
        // True only if the connection opened and no statement failed. There is no transaction
        // around the list, so statements that ran before a failing one stay in effect.
        bool ok = true;
        {
            // The inner block ends the life of this handle before removeDatabase() is called after
            // it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("admin"));
            db.setDatabaseName(database);
            ok = db.open();
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                // Once ok is false, the && skips exec(), so the statements after a failure are not
                // run. The same test covers a connection that did not open: then none is run.
                if (ok && !q.exec(sql)) {
                    qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
                    ok = false;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("admin"));
        return ok;
    }

    // A bench's own history with runs run-1 .. run-n, a minute apart.
    static QString benchWithRuns(HistoryStore &bench, int n, int first = 1)
    {
        // Returns an empty string on success and the error text otherwise, so that a case can
        // compare it with QString() and have the reason printed. Cases call this again on a store
        // that is already open to add more runs.
        if (QString e = bench.open(); !e.isEmpty())
            return e;
        // `first` continues the numbering of an earlier call: n = 1 and first = 4 write run-4
        // alone, with unit SN-4 and a start 240 seconds after the shape's default.
        for (int i = first; i < first + n; ++i) {
            RecordShape shape;
            shape.runId = QStringLiteral("run-%1").arg(i);
            shape.unit = QStringLiteral("SN-%1").arg(i);
            shape.start = shape.start.addSecs(60 * i);
            // Only Failed stops the loop. Unchanged passes, so writing a run the store holds
            // already is no error here.
            if (const auto r = bench.write(makeRecord(shape)); r.outcome == HistoryStore::Outcome::Failed)
                return r.error;
        }
        return QString();
    }

    // pg_ctlcluster on the throw-away cluster: "stop" or "start".
    bool cluster(const QString &action)
    {
        // The configuration directory has a level for the version and below it one directory for
        // each cluster; the directory's name is the cluster's name for pg_ctlcluster.
        const QString root = qEnvironmentVariable("PG_CLUSTER_CONF_ROOT");
        const QString version = qEnvironmentVariable("PGVERSION");
        const QStringList names = QDir(root + QLatin1Char('/') + version).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // With no cluster or several it is not clear which server to act on, so nothing is
        // stopped. A directory that does not exist gives an empty list and ends here too.
        if (names.size() != 1)
            return false;
        QProcess p;
        // The tool's own messages go to the test's output, where they explain a false return.
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("pg_ctlcluster"), {version, names.first(), action});
        // waitForFinished() is false on a timeout after two minutes and also when the program
        // could not be started. The exit status is asked before the code, because the code means
        // nothing after a crash.
        return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the cases too. The variable tested is the one cluster()
        // needs to find the server's directory.
        if (qEnvironmentVariableIsEmpty("PG_CLUSTER_CONF_ROOT"))
            QSKIP("No PostgreSQL server to test against: this test runs under 'pg_virtualenv -t' (Debian packages "
                  "postgresql and postgresql-common, installed by scripts/install-deps)");
        // With a server at hand a missing driver is a failure, not a skip: otherwise the whole
        // test would pass without having connected once.
        QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")),
                 "Qt's PostgreSQL driver is missing (Debian package libqt6sql6-psql)");
    }

    // A role with a schema of its own name: the tables go there, and every
    // later connection finds them rather than making them again.
    void perUserSchema()
    {
        const QString database = freshDatabase();
        // The role gets the password that is already in the environment, so libpq logs in as bench
        // with the same PGPASSWORD and the URL below needs none.
        const QString password = qEnvironmentVariable("PGPASSWORD");
        // Roles belong to the server, not to a database, so the role may exist already. CREATE
        // ROLE has no IF NOT EXISTS, so the block catches duplicate_object and goes on.
        QVERIFY(admin(QStringLiteral("postgres"), {QStringLiteral("DO $$BEGIN CREATE ROLE bench LOGIN PASSWORD '%1';"
                                                                  " EXCEPTION WHEN duplicate_object THEN NULL; END$$")
                                                       .arg(password)}));
        // A schema, unlike a role, belongs to one database, so this runs in the case's own.
        // PostgreSQL's default search path begins with the schema named like the user, so bench's
        // unqualified table names lead there.
        QVERIFY(admin(database, {QStringLiteral("CREATE SCHEMA bench AUTHORIZATION bench")}));
        QString why;
        const HistoryTarget target = *HistoryTarget::parse(QStringLiteral("postgresql://bench@/") + database, &why);
        // The first round makes the tables and the next two must find them. The counts show it:
        // runs grows 1, 2, 3 in the same table, while bench.schema_version keeps its one row.
        for (int i = 0; i < 3; ++i) {
            HistoryStore store(target);
            QCOMPARE(store.open(), QString());
            RecordShape shape;
            shape.runId = QStringLiteral("run-%1").arg(i);
            QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), i + 1);
            QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM bench.schema_version")), 1);
        }
    }

    // A run the server refuses (here by a rule of the plant's; a zero
    // character did it before such text was cleaned) is said, marked and
    // left; the runs after it still go. Written anew, it is owed again.
    void refusedRunHoldsNoOtherBack()
    {
        const QString database = freshDatabase();
        HistoryStore plant(server(database));
        QCOMPARE(plant.open(), QString());
        // The trigger can be made only after open() has created the runs table. Raising an
        // exception before the row is written makes the server reject the statement, and its text
        // is what the report has to carry.
        QVERIFY(
            admin(database, {QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS"
                                            " $$BEGIN IF NEW.unit = 'SN-2' THEN RAISE EXCEPTION 'unit refused'; END IF;"
                                            " RETURN NEW; END$$"),
                             QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON runs"
                                            " FOR EACH ROW EXECUTE FUNCTION refuse()")}));
        HistoryStore bench(HistoryTarget::sqlite(m_dir.filePath(QStringLiteral("refused/history.sqlite"))));
        // The units are SN-1, SN-2 and SN-3, so the rule hits the middle run: one run before it
        // and one after it must still arrive.
        QCOMPARE(benchWithRuns(bench, 3), QString());
        // A zero character from before records were cleaned: the upload
        // cleans it too.
        QSqlQuery nul(bench.database());
        // Written by SQL, past the cleaning that write() does. The stored JSON holds the six
        // characters of the escape, which become a zero character when the JSON is read. The setup
        // is there before run-3 is pointed at it.
        QVERIFY(nul.exec(QStringLiteral("INSERT INTO setups (setup_key, setup_json)"
                                        " VALUES ('with-nul', '{\"Baud\":\"a\\u0000b\"}')")));
        QVERIFY(nul.exec(QStringLiteral("UPDATE runs SET setup_key = 'with-nul' WHERE run_id = 'run-3'")));

        UploadReport report = HistoryUpload::uploadMissing(bench, plant);
        QCOMPARE(report.error, QString());
        // run-1 and run-3. The refused run does not end the upload and does not set report.error;
        // it gets an entry of its own that begins with its run id.
        QCOMPARE(report.uploaded, 2);
        QCOMPARE(report.refused.size(), 1);
        QVERIFY2(report.refused.first().startsWith(QLatin1String("run-2: ")), qPrintable(report.refused.first()));
        QVERIFY(report.refused.first().contains(QLatin1String("unit refused")));
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
        // Character 65533 is U+FFFD, the replacement character. The expected text is a, that
        // character and b, so the zero was replaced in place and not dropped.
        QCOMPARE(
            count(plant, QStringLiteral("SELECT COUNT(*) FROM runs r JOIN setups s ON s.setup_key = r.setup_key"
                                        " WHERE r.run_id = 'run-3' AND s.setup_json = '{\"Baud\":\"a' || chr(65533)"
                                        " || 'b\"}'")),
            1);
        // The mark is kept in the bench's history, which is how the next upload knows to leave
        // this run out.
        QCOMPARE(count(bench, QStringLiteral("SELECT COUNT(*) FROM upload_refused WHERE run_id = 'run-2'")), 1);

        // Marked: not tried (nor said) again after the next run.
        QCOMPARE(benchWithRuns(bench, 1, 4), QString());
        // The trigger is still in place, so an attempt at run-2 would show up in `refused`. Only
        // run-4 goes up.
        report = HistoryUpload::uploadMissing(bench, plant);
        QCOMPARE(report.error, QString());
        QCOMPARE(report.uploaded, 1);
        QVERIFY(report.refused.isEmpty());

        // The plant drops its rule; run 2 written anew goes up.
        QVERIFY(admin(database, {QStringLiteral("DROP TRIGGER refuse ON runs")}));
        // The same id, unit and start as benchWithRuns() gave run 2 (60 * 2 = 120 seconds), but
        // with another number of exchanges. Identical content would be answered with Unchanged and
        // would not show that a rewritten run is owed again.
        RecordShape two;
        two.runId = QStringLiteral("run-2");
        two.unit = QStringLiteral("SN-2");
        two.start = two.start.addSecs(120);
        two.exchangesPerLoop = 20;
        QCOMPARE(bench.write(makeRecord(two)).outcome, HistoryStore::Outcome::Written);
        report = HistoryUpload::uploadMissing(bench, plant);
        QCOMPARE(report.uploaded, 1);
        // run-1, run-3 and run-4 from before and now run-2.
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);
    }

    // Pointed at another server, a bench sends it every run; a server
    // restored from a backup (the same id, runs missing) is caught up by
    // --history-sync, which says how many went.
    void newAndRestoredServers()
    {
        const QString first = freshDatabase();
        const QString second = freshDatabase();
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        // Set before localDefault() is asked for its place, so the bench's history lies in the
        // temporary directory. The command run by ask() is given no local path and has to find the
        // same history through this variable.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        // A failing check returns from the function at once; the guard puts the variable back on
        // that way out too, before the cases that follow.
        const auto restore = qScopeGuard([&oldHome] { qputenv("XDG_DATA_HOME", oldHome); });
        HistoryStore bench(HistoryTarget::localDefault());
        QCOMPARE(benchWithRuns(bench, 3), QString());
        {
            HistoryStore plant(server(first));
            QCOMPARE(plant.open(), QString());
            QCOMPARE(HistoryUpload::uploadMissing(bench, plant).uploaded, 3);
            // The bench remembers what this server has, so a second pass has nothing to send.
            QCOMPARE(HistoryUpload::uploadMissing(bench, plant).uploaded, 0);
        }
        {
            HistoryStore plant(server(second));
            QCOMPARE(plant.open(), QString());
            // The same three runs go again although the first server took them: what has been
            // uploaded counts for one server, not for the run as such.
            const UploadReport report = HistoryUpload::uploadMissing(bench, plant);
            QCOMPARE(report.error, QString());
            QCOMPARE(report.uploaded, 3);
            QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        }
        // Only the rows of runs change, so the database still looks like the server the bench
        // knows, with run-2 gone as after an older backup.
        QVERIFY(admin(second, {QStringLiteral("DELETE FROM runs WHERE run_id = 'run-2'")}));
        QCOMPARE(benchWithRuns(bench, 1, 4), QString());
        const Answer a = ask({QStringLiteral("--history-sync"), QStringLiteral("--database"),
                              QStringLiteral("postgresql:///") + second});
        QCOMPARE(a.code, 0);
        // The two are run-2, which the server lost, and run-4, which is new. The runs the server
        // kept, run-1 and run-3, are not sent and do not appear under "already there".
        QCOMPARE(a.out,
                 QByteArray("2 runs uploaded to postgresql:///" + second.toUtf8() + ", 0 already there, 0 refused\n"));
        HistoryStore plant(server(second));
        QCOMPARE(plant.open(), QString());
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);
        const Answer again = ask({QStringLiteral("--history-sync"), QStringLiteral("--database"),
                                  QStringLiteral("postgresql:///") + second});
        // A second sync right after the first finds nothing missing, so it can be repeated without
        // sending runs twice.
        QCOMPARE(again.out,
                 QByteArray("0 runs uploaded to postgresql:///" + second.toUtf8() + ", 0 already there, 0 refused\n"));
    }

    // The server stops while the writer is uploading a bench's runs; the
    // program stays open and nobody asks: the writer's own retry brings
    // every run up once the server is back.
    void serverStoppedMidUpload()
    {
        const QString database = freshDatabase();
        HistoryWriter::Places places;
        places.local = HistoryTarget::sqlite(m_dir.filePath(QStringLiteral("mid/history.sqlite")));
        places.server = server(database);
        // Enough runs that the upload is still going when the first of them is seen on the server
        // and the stop is given.
        constexpr int kRuns = 400;
        {
            // The runs are written before there is a writer and the store is gone again at the end
            // of this block. The writer therefore finds a backlog by itself; the case submits
            // nothing to it.
            HistoryStore bench(places.local);
            QCOMPARE(benchWithRuns(bench, kRuns), QString());
        }
        auto writer = std::make_unique<HistoryWriter>(places);
        // Half a second between retries, so the writer notices the returned server soon without
        // being told.
        writer->setRetryInterval(500);
        QSignalSpy failed(writer.get(), &HistoryWriter::failed);
        QSignalSpy recovered(writer.get(), &HistoryWriter::recovered);
        HistoryStore plant(*places.server);
        // Tries again until the first runs are visible and goes on at once, while many are still
        // waiting. open() is part of the condition because the server may not be ready for this
        // store at the first try.
        QTRY_VERIFY_WITH_TIMEOUT(
            plant.open().isEmpty() && count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")) > 0, 120'000);
        // Ends the test's own session before the server is stopped; the store is opened anew once
        // the server is back.
        plant.close();
        QVERIFY(cluster(QStringLiteral("stop")));
        // Part of the runs went up before the server stopped.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 120'000);
        QVERIFY(failed.at(0).at(0).toString().contains(QLatin1String("not uploaded")));
        QVERIFY(cluster(QStringLiteral("start")));
        // Neither submit() nor retryNow() is called here: the signal can come only from the
        // writer's timed retry.
        QTRY_COMPARE_WITH_TIMEOUT(recovered.count(), 1, 240'000);
        QVERIFY(writer->waitIdle());
        QCOMPARE(plant.open(), QString());
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), kRuns);
        // Ten loop rows for each run: the eight loops, "other not switched" and the total. 400
        // runs give 4000 rows, and a run stored in part or twice would change the number.
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM loops")), kRuns * 10);
        HistoryStore bench(places.local);
        QCOMPARE(bench.open(), QString());
        QCOMPARE(count(bench, QStringLiteral("SELECT COUNT(*) FROM upload_queue")), 0);
        // The retries that failed while the server was down did not report again: one outage, one
        // message.
        QCOMPARE(failed.count(), 1);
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
            // The store gives back the normalized form of a record, not its raw input, so that
            // form is what to compare with. It also supplies the run id where the shape sets none.
            const auto expected = NormalizedRecord::from(record, &why);
            const HistoryStore::Result r = store.write(record);
            QVERIFY2(r.outcome == HistoryStore::Outcome::Written, qPrintable(r.error));
            // The same record a second time is recognised by its content and changes nothing.
            QCOMPARE(store.write(record).outcome, HistoryStore::Outcome::Unchanged);
            QCOMPARE(text(*store.record(expected->runId)), text(expected->record));
        }
        QString why;
        const auto loops = HistoryQuery::byLoop(store.database(), {}, &why);
        QCOMPARE(why, QString());
        // SN-0042, and the window's runs under "(no unit)".
        QCOMPARE(loops.at(4).unitsFailed, 2);
        QCOMPARE(loops.at(4).runs, 3);
    }

    // The plant's server answers the quality engineer's questions as the
    // bench's own history does: the runs with station, part, result and
    // limits, the units, the yields and the loop rows, the same bytes.
    void qualityAnswersAsOnTheBench()
    {
        HistoryStore plant(server(freshDatabase()));
        QCOMPARE(plant.open(), QString());
        HistoryStore bench(HistoryTarget::sqlite(m_dir.filePath(QStringLiteral("quality/history.sqlite"))));
        QCOMPARE(bench.open(), QString());
        // The last entry has neither unit nor result: it becomes a window run, while the others
        // are batch runs with the result given.
        const std::vector<std::pair<const char *, std::optional<RunResult>>> runs{
            {"U1", RunResult::Failed}, {"U1", RunResult::Passed},  {"U2", RunResult::Error},
            {"U2", RunResult::Passed}, {"U3", RunResult::Aborted}, {"", std::nullopt}};
        int n = 0;
        for (const auto &[unit, result] : runs) {
            RecordShape shape;
            shape.runId = QStringLiteral("q-%1").arg(++n);
            shape.batch = result.has_value();
            // An empty unit leaves the shape as it is, so the run is written without a unit of
            // this case's own.
            if (*unit)
                shape.unit = QString::fromUtf8(unit);
            shape.part = n % 2 ? QStringLiteral("PN-1") : QStringLiteral("PN-2");
            shape.station = n > 3 ? QStringLiteral("line 2") : QString();
            shape.start = shape.start.addSecs(n * 60);
            shape.result = result;
            // A missing result is not equal to Passed, so the window run gets the fault on loop 5
            // as well.
            shape.faultyLoops = result == RunResult::Passed ? QList<int>{} : QList<int>{5};
            const QJsonObject record = makeRecord(shape);
            QCOMPARE(bench.write(record).outcome, HistoryStore::Outcome::Written);
            QCOMPARE(plant.write(record).outcome, HistoryStore::Outcome::Written);
        }
        for (const QStringList &question :
             {QStringList{u"--history"_s, u"--format"_s, u"json"_s},
              QStringList{u"--history"_s, u"--units"_s, u"--format"_s, u"json"_s},
              QStringList{u"--history"_s, u"--yield"_s, u"--format"_s, u"csv"_s},
              QStringList{u"--history"_s, u"--yield"_s, u"--part"_s, u"PN-1"_s, u"--format"_s, u"csv"_s},
              QStringList{u"--history"_s, u"--loops"_s, u"--format"_s, u"json"_s}}) {
            // The same command with only --database changed, a file path for the bench and a URL
            // for the server. The output is compared byte for byte, so a difference in row order
            // or in how a number is written fails too.
            const Answer onBench = ask(question + QStringList{u"--database"_s, bench.target().sqlitePath});
            const Answer onServer = ask(
                question + QStringList{u"--database"_s, QStringLiteral("postgresql:///") + plant.target().database});
            QVERIFY2(onBench.code == 0 && onServer.code == 0, onServer.err.constData());
            QCOMPARE(onServer.out, onBench.out);
        }
    }

    // As a plant sets a bench up: no password anywhere but libpq's password
    // file, and the rest of the connection perhaps in a service file.
    void passwordAndServiceFiles()
    {
        const QString database = freshDatabase();
        const QByteArray password = qgetenv("PGPASSWORD");
        // Without a password in the environment there would be nothing to put in the file, and the
        // case would prove nothing.
        QVERIFY(!password.isEmpty());
        QTemporaryDir home;
        const QString passFile = home.filePath(QStringLiteral("pgpass"));
        const QString serviceFile = home.filePath(QStringLiteral("pg_service.conf"));
        {
            QFile f(passFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The fields are host, port, database, user and password. The stars match whatever the
            // environment gives; the database is spelled out.
            f.write("*:*:" + database.toUtf8() + ":*:" + password + "\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // libpq ignores a file others can read
            QFile s(serviceFile);
            QVERIFY(s.open(QIODevice::WriteOnly));
            // The service gives only the database name; the rest still comes from the environment.
            // Both files are flushed and closed when this block ends, before libpq reads them.
            s.write("[vodrik2]\ndbname=" + database.toUtf8() + "\n");
        }
        // libpq takes PGPASSWORD before it looks into a password file, so the variable has to go
        // for the file to be used.
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSFILE", passFile.toUtf8());
        qputenv("PGSERVICEFILE", serviceFile.toUtf8());
        const auto restore = qScopeGuard([&password] {
            qputenv("PGPASSWORD", password);
            qunsetenv("PGPASSFILE");
            qunsetenv("PGSERVICEFILE");
        });
        for (const QString &url :
             {QStringLiteral("postgresql:///") + database, QStringLiteral("postgresql:///?service=vodrik2")}) {
            QString why;
            HistoryStore store(*HistoryTarget::parse(url, &why));
            QVERIFY2(store.open().isEmpty(), qPrintable(url));
            // Both URLs write the same record, so the second write finds it there and is
            // Unchanged, not Written. That the count stays 1 shows that both URLs led to the same
            // database.
            QVERIFY(store.write(makeRecord({})).outcome != HistoryStore::Outcome::Failed);
            QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        }
        // Without the password file the server refuses: the password really
        // came from it.
        qunsetenv("PGPASSFILE");
        // Points to a file that does not exist. With the variable merely unset libpq would fall
        // back to the password file in the user's home.
        qputenv("PGPASSFILE", home.filePath(QStringLiteral("none")).toUtf8());
        QString why;
        HistoryStore refused(*HistoryTarget::parse(QStringLiteral("postgresql:///") + database, &why));
        QVERIFY(!refused.open().isEmpty());
    }

    void unitTextIsOnlyData()
    {
        HistoryStore store(server(freshDatabase()));
        QCOMPARE(store.open(), QString());
        // Holds what would break SQL put together from text: a closing quote, a statement, a
        // comment sign, a PostgreSQL parameter mark, a backslash and a wildcard. The unit "x" is
        // what would be left if the quote ended the value.
        const QString evil = QStringLiteral("x'); DROP TABLE runs; -- \"$1\" \\ %");
        const QStringList units{evil, QStringLiteral("x"), QStringLiteral("%")};
        for (int i = 0; i < units.size(); ++i) {
            RecordShape shape;
            shape.batch = true;
            shape.unit = units.at(i);
            // These shapes set no run id, and an id derived for a record depends on its start, so
            // different starts keep them three separate runs.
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
            // A connection of the test's own: opening a HistoryStore would bring the schema to the
            // current version at once. The rows go in by SQL for the same reason, in the columns
            // version 1 has.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("v1"));
            db.setDatabaseName(target.database);
            QVERIFY(db.open());
            QCOMPARE(HistorySchema::migrate(db, 1), QString());
            QSqlQuery q(db);
            QVERIFY(q.exec(
                QStringLiteral("INSERT INTO runs (run_id, host, start_utc, unit, progress, content_hash, written_utc)"
                               " VALUES ('old', 'bench9', '2025-01-02T03:04:05.006Z', 'SN-OLD', 1, 'x', 'w')")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO loops (run_id, label, row_order, loop_number, switched,"
                                          " exchanges, errors) VALUES ('old', '5', 4, 5, 1, 100, 7)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO loops (run_id, label, row_order, exchanges, errors)"
                                          " VALUES ('old', 'other not switched', 8, 3, 0)")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));
        HistoryStore store(target);
        // Opening is what migrates; the version is read only after it.
        QCOMPARE(store.open(), QString());
        QSqlDatabase db = store.database();
        QCOMPARE(HistorySchema::version(db), HistorySchema::kCurrentVersion);
        // The per-loop sums of version 3 start from the runs already in.
        QString why;
        // Each line gives label, runs, exchanges, errors and units failed. Loop 5 had 1 run, 100
        // exchanges, 7 errors and so 1 failed unit; the other row had 3 exchanges and no error.
        QCOMPARE(byLoopLines(HistoryQuery::byLoop(db, {}, &why)),
                 (QStringList{QStringLiteral("5 1 100 7 1"), QStringLiteral("other not switched 1 3 0 0")}));
        QCOMPARE(store.write(makeRecord({})).outcome, HistoryStore::Outcome::Written);
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 2);
        // The new run is added to sums that the migration filled, so this compares the two sources
        // together with the rows read one by one.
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
        // The empty filter is answered from the kept sums, the other two from the loop rows.
        for (const RunFilter &filter : {RunFilter{}, unit, sinceFailed}) {
            QString why;
            const QStringList plain = plainByLoopLines(store.database(), filter, &why);
            QCOMPARE(why, QString());
            // Two empty answers would agree as well, so each filter must select something.
            QVERIFY(!plain.isEmpty());
            QCOMPARE(byLoopLines(HistoryQuery::byLoop(store.database(), filter, &why)), plain);
            QCOMPARE(why, QString());
        }
    }

    void benchesWritingAtOnce()
    {
        const QString url = QStringLiteral("postgresql:///") + freshDatabase();
        constexpr int kRuns = 40;
        // Each process writes 40 runs of its own and 15 that all three have in common, so the same
        // run is also written from several connections.
        constexpr int kShared = 15;
        QProcess a;
        QProcess b;
        QProcess c;
        for (QProcess *p : {&a, &b, &c})
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Three benches start at once on an empty database: the tables are
        // made once, every run lands once.
        a.start(QStringLiteral(BULK_WRITER),
                {url, QStringLiteral("a"), QString::number(kRuns), QString::number(kShared)});
        b.start(QStringLiteral(BULK_WRITER),
                {url, QStringLiteral("b"), QString::number(kRuns), QString::number(kShared)});
        c.start(QStringLiteral(BULK_WRITER),
                {url, QStringLiteral("c"), QString::number(kRuns), QString::number(kShared)});
        // Waiting begins only after all three were started; waiting for each in turn would let
        // them write one after the other.
        for (QProcess *p : {&a, &b, &c}) {
            QVERIFY(p->waitForFinished(240'000));
            QCOMPARE(p->exitCode(), 0);
        }
        QString why;
        HistoryStore store(*HistoryTarget::parse(url, &why));
        QCOMPARE(store.open(), QString());
        // 3 * 40 + 15 = 135 runs and 1350 loop rows. Shared runs stored once per bench would give
        // 165.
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
        // An hour is longer than the test, so no timed retry gets in between and retryNow()
        // decides when the upload is tried.
        writer->setRetryInterval(3'600'000); // only when the test says
        QSignalSpy failed(writer.get(), &HistoryWriter::failed);
        QSignalSpy recovered(writer.get(), &HistoryWriter::recovered);
        writer->submit(makeRecord(one));
        QVERIFY(writer->waitIdle());
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        QSqlQuery stamp(plant.database());
        QVERIFY(stamp.exec(QStringLiteral("SELECT written_utc FROM runs WHERE run_id = 'run-1'")) && stamp.next());
        // When run 1 went up first. Read again at the end, it shows whether the run was written to
        // the server a second time.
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
        // Delivers the signals queued for this thread before the spy is read.
        QCoreApplication::processEvents();
        // Two submits met a stopped server, the end of run 2 and run 3, yet there is one message.
        QCOMPARE(failed.count(), 1); // said once
        QVERIFY(failed.at(0).at(0).toString().contains(QLatin1String("not uploaded")));
        {
            // The bench's own history takes the runs whether or not the server answers.
            HistoryStore bench(places.local);
            QCOMPARE(bench.open(), QString());
            QCOMPARE(count(bench, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        }

        QVERIFY(cluster(QStringLiteral("start")));
        writer->retryNow();
        QVERIFY(writer->waitIdle());
        // The signal may have arrived already, and wait() looks only for a new one, so the count
        // is asked first.
        QVERIFY(recovered.count() || recovered.wait(10'000));
        // The program ends and starts again: nothing is uploaded twice.
        writer.reset();
        writer = std::make_unique<HistoryWriter>(places);
        QVERIFY(writer->waitIdle());

        QCOMPARE(plant.open(), QString());
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        QCOMPARE(count(plant, QStringLiteral("SELECT COUNT(*) FROM loops")), 30);
        // The store was closed and opened again since this query was made, so it is set up anew on
        // the present connection.
        stamp = QSqlQuery(plant.database());
        QVERIFY(stamp.exec(QStringLiteral("SELECT written_utc FROM runs WHERE run_id = 'run-1'")) && stamp.next());
        // An unchanged stamp: neither the catching up nor the restart wrote run 1 again.
        QCOMPARE(stamp.value(0).toString(), firstUpload);
        HistoryStore bench(places.local);
        QCOMPARE(bench.open(), QString());
        for (const char *id : {"run-1", "run-2", "run-3"})
            QCOMPARE(text(*plant.record(QLatin1String(id))), text(*bench.record(QLatin1String(id))));
    }
};

// Runs under a QCoreApplication: the event loop that the spies and timers need is there, and no
// display is required.
QTEST_GUILESS_MAIN(TestHistoryPg)
#include "tst_historypg.moc"
