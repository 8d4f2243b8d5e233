// The history's storage on SQLite: what a record puts in comes back whole,
// later writes of a run replace earlier ones and never the other way round,
// an old database is brought up to date, and a unit's text is only ever data.

#include "history/historymaintenance.h"
#include "history/historyquery.h"
#include "history/historyschema.h"
#include "history/historystore.h"
#include "history/historytarget.h"
#include "history/normalizedrecord.h"
#include "byloopfixture.h"
#include "recordfixture.h"
#include "storeprobe.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// An unreadable file and an empty one both give an empty array, so a caller that compares two
// results must first make sure that one is not empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Most cases follow one path: makeRecord() builds a record from a RecordShape, HistoryStore writes
// it, and the answer of the store, of HistoryQuery or of a plain SQL count is compared with what
// the shape implies. Expected records go through NormalizedRecord::from(), because the store keeps
// that form. Per-loop answers are held against plainByLoopLines(), which sums the loop rows
// independently of the kept sums. Cases share only m_dir and the counter, so they do not depend on
// each other's order.
class TestHistoryStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Part of the directory name in freshStore(), raised before use: h1, h2 and so on. Each data
    // row calls freshStore() again and so gets an empty database too.
    int m_n = 0;

    // A fresh database for each case.
    std::unique_ptr<HistoryStore> freshStore()
    {
        // The directory h1 does not exist yet; open() is relied on to make it along with the file
        // and the tables.
        auto store = std::make_unique<HistoryStore>(
            HistoryTarget::sqlite(m_dir.filePath(QStringLiteral("h%1/history.sqlite").arg(++m_n))));
        const QString error = store->open();
        // A failed open only warns and still hands over the store, closed. The case then fails at
        // its first write or count, with this warning above it in the log.
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return store;
    }

private Q_SLOTS:
    void everyFigureComesBack_data()
    {
        QTest::addColumn<QJsonObject>("record");
        RecordShape window;
        // The default shape has no run id, so this row also covers an id that is derived from the
        // record.
        QTest::newRow("window, first format") << makeRecord(window);
        RecordShape running;
        // A run without an end, as a periodic write leaves it.
        running.ended = false;
        QTest::newRow("window, running") << makeRecord(running);
        RecordShape batch;
        batch.batch = true;
        batch.unit = QStringLiteral("SN-0042");
        batch.operatorName = QStringLiteral("Ana");
        batch.faultyLoops = {3, 5};
        QTest::newRow("batch with verdicts") << makeRecord(batch);
        RecordShape withId;
        // This row gives its own run id, which the store must use as it stands.
        withId.runId = QStringLiteral("5b0c8a52-8f71-4d8e-9a43-0a9c7b1e2f60");
        withId.unit = QStringLiteral("SN-0043");
        QTest::newRow("run id, saved-settings keys") << makeRecord(withId);
        RecordShape noCounters;
        noCounters.lineErrorsAvailable = false;
        // Every one of the eight loops is at fault while the line-error counters are missing, so
        // missing figures must come back as missing beside errors that are there.
        noCounters.faultyLoops = {1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("no line-error counters, all loops faulty") << makeRecord(noCounters);
    }
    void everyFigureComesBack()
    {
        QFETCH(QJsonObject, record);
        auto store = freshStore();
        QVERIFY(store->isOpen());
        QString why;
        // Tells what the store should return: the record with its keys mapped, and the run id
        // under which to ask for it.
        const std::optional<NormalizedRecord> expected = NormalizedRecord::from(record, &why);
        QVERIFY2(expected, qPrintable(why));
        const HistoryStore::Result r = store->write(record);
        QVERIFY2(r.outcome == HistoryStore::Outcome::Written, qPrintable(r.error));
        const std::optional<QJsonObject> back = store->record(expected->runId);
        QVERIFY(back);
        // Both sides are compared as text, so a value that came back with another type or a key
        // that got lost shows as a difference.
        QCOMPARE(text(*back), text(expected->record));
    }

    void firstFormatKeysAreMapped()
    {
        const QJsonObject record = makeRecord({});
        QString why;
        const auto n = NormalizedRecord::from(record, &why);
        QVERIFY(n);
        // The setup is read from the normalized record, where keys have the spelling of the saved
        // settings and values are strings: Interval is "3000" and a switch is "Y" or "N".
        const QJsonObject setup = n->record.value(QLatin1String("setup")).toObject();
        QCOMPARE(setup.value(QLatin1String("Baud")).toString(), QStringLiteral("9600"));
        QCOMPARE(setup.value(QLatin1String("ComP")).toString(), QStringLiteral("1"));
        QCOMPARE(setup.value(QLatin1String("AutoLoop")).toString(), QStringLiteral("Y"));
        QCOMPARE(setup.value(QLatin1String("SendString")).toString(), QStringLiteral("N"));
        QCOMPARE(setup.value(QLatin1String("Interval")).toString(), QStringLiteral("3000"));
        // The old key is replaced, not kept next to the new one; otherwise the same setting would
        // be there twice.
        QVERIFY(!setup.contains(QLatin1String("baud")));
        const QJsonArray changes = n->record.value(QLatin1String("setupChanges")).toArray();
        // Changes made during the run name their setting as well, so the field names are mapped in
        // the same way, and the value with them.
        QCOMPARE(changes.at(0).toObject().value(QLatin1String("field")).toString(), QStringLiteral("Baud"));
        QCOMPARE(changes.at(1).toObject().value(QLatin1String("field")).toString(), QStringLiteral("AutoLoop"));
        QCOMPARE(changes.at(1).toObject().value(QLatin1String("value")).toString(), QStringLiteral("N"));
        // These two are copies beside the record, for the columns that queries read; they must
        // agree with the mapped setup and the kind of run.
        QCOMPARE(n->baud, QStringLiteral("9600"));
        QCOMPARE(n->mode, QStringLiteral("window"));

        RecordShape batch;
        batch.batch = true;
        QCOMPARE(NormalizedRecord::from(makeRecord(batch), &why)->mode, QStringLiteral("batch"));
    }

    void firstFormatIdIsStableAcrossPeriodicWrites()
    {
        RecordShape running;
        running.ended = false;
        // Fewer exchanges and no end: what differs between a periodic write and the final one must
        // not enter the id, or one run would be stored as two.
        running.exchangesPerLoop = 4;
        RecordShape ended;
        RecordShape otherHost;
        otherHost.host = QStringLiteral("bench2");
        RecordShape later;
        // One millisecond is enough to make it another run, as is another host with the same
        // start.
        later.start = later.start.addMSecs(1);
        QString why;
        const QString id = NormalizedRecord::from(makeRecord(ended), &why)->runId;
        QCOMPARE(NormalizedRecord::from(makeRecord(running), &why)->runId, id);
        QVERIFY(NormalizedRecord::from(makeRecord(otherHost), &why)->runId != id);
        QVERIFY(NormalizedRecord::from(makeRecord(later), &why)->runId != id);
        // fromString() gives a null UUID for text that is not one, so this checks that the derived
        // id has the form of a UUID.
        QVERIFY(!QUuid::fromString(id).isNull());
    }

    void laterWritesReplaceEarlierOnes()
    {
        auto store = freshStore();
        RecordShape shape;
        shape.runId = QStringLiteral("run-a");
        shape.ended = false;
        // One shape is changed step by step and a record taken at each stage: early with 4
        // exchanges per loop, middle with 8 and still running, last with 8 and ended.
        shape.exchangesPerLoop = 4;
        const QJsonObject early = makeRecord(shape);
        shape.exchangesPerLoop = 8;
        const QJsonObject middle = makeRecord(shape);
        shape.ended = true;
        const QJsonObject last = makeRecord(shape);
        QString why;
        // Worked out before any write, so the later comparisons do not rest on what the store
        // returned.
        const QByteArray lastText = text(NormalizedRecord::from(last, &why)->record);

        QCOMPARE(store->write(early).outcome, HistoryStore::Outcome::Written);
        QCOMPARE(store->write(middle).outcome, HistoryStore::Outcome::Written);
        QCOMPARE(store->write(last).outcome, HistoryStore::Outcome::Written);
        QCOMPARE(text(*store->record(QStringLiteral("run-a"))), lastText);
        // A late periodic write or a stale file changes nothing, nor does
        // the same record again.
        QCOMPARE(store->write(middle).outcome, HistoryStore::Outcome::Unchanged);
        QCOMPARE(store->write(last).outcome, HistoryStore::Outcome::Unchanged);
        QCOMPARE(text(*store->record(QStringLiteral("run-a"))), lastText);
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM runs")), 1);
        // 8 loops, "other not switched" and the total: no row left over from
        // the earlier writes.
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM loops")), 10);
        // The changes are replaced with the run as the loop rows are: three accepted writes leave
        // one set of two, not three sets.
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM setup_changes")), 2);
    }

    void refusesWhatIsNoRecord_data()
    {
        QTest::addColumn<QJsonObject>("record");
        // Each row starts from a good record and spoils one thing, so a refusal can be put down to
        // that thing.
        QJsonObject noFormat = makeRecord({});
        noFormat.remove(QStringLiteral("format"));
        QTest::newRow("no format") << noFormat;
        QJsonObject future = makeRecord({});
        // A format number above those the program knows: such a record is refused rather than read
        // in part.
        future.insert(QStringLiteral("format"), 99);
        QTest::newRow("newer format") << future;
        QJsonObject noLoops = makeRecord({});
        noLoops.remove(QStringLiteral("loops"));
        QTest::newRow("no loops") << noLoops;
        QTest::newRow("empty") << QJsonObject();
    }
    void refusesWhatIsNoRecord()
    {
        QFETCH(QJsonObject, record);
        auto store = freshStore();
        const HistoryStore::Result r = store->write(record);
        // A refusal must give a reason and leave no row behind, so the runs table is counted as
        // well.
        QCOMPARE(r.outcome, HistoryStore::Outcome::Failed);
        QVERIFY(!r.error.isEmpty());
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM runs")), 0);
    }

    void migratesFromTheFirstVersion()
    {
        const QString path = m_dir.filePath(QStringLiteral("v1.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            // Stops the migration at version 1, which gives a database as the first version made
            // it. A HistoryStore would go on to the current version when opened.
            QCOMPARE(HistorySchema::migrate(db, 1), QString());
            QCOMPARE(HistorySchema::version(db), 1);
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO runs (run_id, format, host, start_utc, start_local, ending, unit, mode, baud, progress,"
                " content_hash, written_utc) VALUES ('old-run', 1, 'bench9', '2025-01-02T03:04:05.006Z',"
                " '2025-01-02T04:04:05.006+01:00', 'stopped', 'SN-OLD', 'window', '9600', 5, 'x',"
                " '2025-01-02T03:05:00.000Z')")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO loops (run_id, label, row_order, loop_number, switched,"
                                          " exchanges, errors) VALUES ('old-run', '5', 4, 5, 1, 100, 7)")));
            // The total is a loop row too, with -1 as its order and no loop number. It must not
            // turn up as a loop in the answers after the migration.
            QVERIFY(q.exec(QStringLiteral("INSERT INTO loops (run_id, label, row_order, exchanges, errors)"
                                          " VALUES ('old-run', 'total', -1, 100, 7)")));
            // The setup as version 1 kept it: a row per key, for each run.
            for (const char *run : {"old-run", "older-run"}) {
                // old-run is in the table already; the second run is added here, before its setup
                // rows refer to it. It gets no loop rows, which matters for the delete further
                // down.
                if (QByteArray(run) == "older-run")
                    QVERIFY(q.exec(QStringLiteral(
                        "INSERT INTO runs (run_id, format, host, start_utc, ending, mode, progress, content_hash,"
                        " written_utc) VALUES ('older-run', 1, 'bench9', '2025-01-01T00:00:00.000Z', 'stopped',"
                        " 'window', 5, 'y', '2025-01-01T00:01:00.000Z')")));
                // Both runs get the same two settings, four rows in all, so the migration has
                // something to fold into one.
                for (const char *kv : {"'Baud', '9600'", "'Loop', '5'"})
                    QVERIFY(q.exec(QStringLiteral("INSERT INTO setup (run_id, setup_key, setup_value) VALUES ('%1', %2)")
                                       .arg(QLatin1String(run), QLatin1String(kv))));
            }
            db.close();
        }
        // Called after the block, when the handle and the query on this connection are gone; Qt
        // would otherwise warn that it is still in use.
        QSqlDatabase::removeDatabase(QStringLiteral("v1"));

        HistoryStore store(HistoryTarget::sqlite(path));
        QCOMPARE(store.open(), QString());
        QSqlDatabase db = store.database();
        QCOMPARE(HistorySchema::version(db), HistorySchema::kCurrentVersion);
        QString why;
        RunFilter unit;
        unit.unit = QStringLiteral("SN-OLD");
        const auto runs = HistoryQuery::runs(db, unit, &why);
        QCOMPARE(why, QString());
        QCOMPARE(runs.size(), std::size_t(1));
        // The run row was inserted without an error count, so the 7 comes from its loop rows.
        QCOMPARE(runs.front().errors, 7);
        // The per-loop sums of version 3 start from the runs already in.
        const QStringList loops = byLoopLines(HistoryQuery::byLoop(db, {}, &why));
        // One run, 100 exchanges, 7 errors and one failed unit. The list has this single entry, so
        // the total row was left out.
        QCOMPARE(loops, QStringList{u"5 1 100 7 1"_s});
        QCOMPARE(loops, plainByLoopLines(db, {}, &why));
        // What version 2 added works on the old runs.
        QCOMPARE(store.setState(QStringLiteral("k"), QStringLiteral("v")), QString());
        QCOMPARE(store.state(QStringLiteral("k")), QStringLiteral("v"));
        QSqlQuery q(db);
        // Version 10: the runs' one setup kept once, each run's record whole.
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM setups")), 1);
        for (const char *run : {"old-run", "older-run"})
            QCOMPARE(store.record(QLatin1String(run))->value(u"setup"_s).toObject(),
                     (QJsonObject{{u"Baud"_s, u"9600"_s}, {u"Loop"_s, u"5"_s}}));
        // Version 5: the runs never uploaded are owed to the server.
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM upload_queue WHERE run_id = 'old-run'")), 1);
        QCOMPARE(store.write(makeRecord({})).outcome, HistoryStore::Outcome::Written);
        // The two old runs and the one just written.
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM runs")), 3);
        // Deleting by SQL does not adjust the kept sums. older-run has no loop rows and so no
        // share in them, which is why both answers still agree afterwards.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM runs WHERE run_id = 'older-run'")));
        QCOMPARE(byLoopLines(HistoryQuery::byLoop(db, {}, &why)), plainByLoopLines(db, {}, &why));
        // Foreign keys are on: a run's rows go with it.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM runs WHERE run_id = 'old-run'")));
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM loops WHERE run_id = 'old-run'")), 0);
        // All three runs were waiting for upload; the entries of the two deleted ones went with
        // their runs, and the new run's is left.
        QCOMPARE(count(store, QStringLiteral("SELECT COUNT(*) FROM upload_queue")), 1);
    }

    // The questions reach the runs and loop rows through an index, never by
    // reading every row: the plan SQLite makes for each says so.
    void questionsUseAnIndex_data()
    {
        // The question is passed as an int and turned back into the enum in the test, so the enum
        // need not be known to Qt's type system.
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("since");
        QTest::addColumn<int>("limit"); // 0: none
        QTest::addColumn<QStringList>("indexes"); // each must be in the plan
        using Q = HistoryQuery::Question;
        QTest::newRow("the latest runs") << int(Q::Runs) << QString() << QString() << 20 << QStringList{u"runs_start"_s};
        QTest::newRow("a unit's runs") << int(Q::Runs) << u"SN-1"_s << QString() << 0 << QStringList{u"runs_unit"_s};
        QTest::newRow("runs since a date")
            << int(Q::Runs) << QString() << u"2026-11-01T00:00:00.000Z"_s << 0 << QStringList{u"runs_start"_s};
        // Two indexes are needed one after the other: the unit leads to its runs, and each run
        // leads to its loop rows.
        QTest::newRow("a unit's loops") << int(Q::LoopSums) << u"SN-1"_s << QString() << 0
                                        << QStringList{u"runs_unit"_s, u"loops_by_run"_s};
        QTest::newRow("a week's loops") << int(Q::LoopSums) << QString() << u"2026-11-01T00:00:00.000Z"_s << 0
                                        << QStringList{u"runs_start"_s, u"loops_by_run"_s};
        QTest::newRow("a week's failing units") << int(Q::LoopUnitsFailed) << QString()
                                                << u"2026-11-01T00:00:00.000Z"_s << 0
                                                << QStringList{u"runs_start"_s, u"loops_by_run"_s};
        QTest::newRow("a unit's summary") << int(Q::Units) << u"SN-1"_s << QString() << 0
                                          << QStringList{u"runs_unit"_s};
    }
    void questionsUseAnIndex()
    {
        QFETCH(int, question);
        QFETCH(QString, unit);
        QFETCH(QString, since);
        QFETCH(int, limit);
        QFETCH(QStringList, indexes);
        auto store = freshStore();
        // A few rows for ANALYZE to measure; without rows it would have no figures to record for
        // the tables.
        for (int i = 0; i < 3; ++i) {
            RecordShape shape;
            shape.runId = QStringLiteral("run-%1").arg(i);
            shape.unit = QStringLiteral("SN-%1").arg(i);
            QCOMPARE(store->write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
        }
        QSqlQuery analyse(store->database());
        // Gathers the statistics SQLite's planner uses, so the plan checked is one made with
        // figures and not with built-in guesses.
        QVERIFY(analyse.exec(u"ANALYZE"_s));
        RunFilter filter;
        // The filter's unit is optional: left unset it does not restrict, whereas an empty string
        // would be a unit to look for. The limit is treated alike, with 0 standing for unset.
        if (!unit.isEmpty())
            filter.unit = unit;
        filter.sinceUtc = since;
        if (limit)
            filter.limit = limit;
        QSqlQuery q(store->database());
        // The SQL comes from sqlOf(), so the plan belongs to the statement the query code builds
        // for this filter and not to a copy in the test.
        QVERIFY(q.prepare(u"EXPLAIN QUERY PLAN "_s + HistoryQuery::sqlOf(HistoryQuery::Question(question), filter)));
        HistoryQuery::bindFilter(q, filter);
        QVERIFY(q.exec());
        QStringList plan;
        // Each row of the plan has an id, a parent, an unused column and, at index 3, the text
        // that describes the step.
        while (q.next())
            plan.append(q.value(3).toString());
        const QString text = plan.join(u'\n');
        for (const QString &index : indexes)
            QVERIFY2(text.contains(index), qPrintable(text));
        // No step reads all of runs or loops.
        for (const QString &step : plan)
            QVERIFY2(!QRegularExpression(u"^SCAN (runs|loops|r|l|t|u)$"_s).match(step).hasMatch(), qPrintable(text));
    }

    // Refused before anything is set on it: the newer program's file keeps
    // every byte, its journal mode included.
    void refusesANewerDatabase()
    {
        const QString path = m_dir.filePath(QStringLiteral("future.sqlite"));
        {
            HistoryStore store(HistoryTarget::sqlite(path));
            QCOMPARE(store.open(), QString());
            QSqlQuery q(store.database());
            // Makes the file look like the work of a program far ahead of this one; everything
            // else in it is an ordinary current database.
            QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
            // Leaves write-ahead logging, which the store turns on when it opens. If the refused
            // open turned it on again, the file's header would change and a -wal file could
            // appear.
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=DELETE")));
        }
        // Makes sure of the starting point: no log file is left, so one found at the end would
        // come from the second open.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
        const QByteArray before = fileBytes(path);
        // fileBytes() gives an empty array for a file it cannot read, and two of those would be
        // equal.
        QVERIFY(!before.isEmpty());
        HistoryStore store(HistoryTarget::sqlite(path));
        const QString error = store.open();
        QVERIFY2(error.contains(QLatin1String("newer")), qPrintable(error));
        QVERIFY(!store.isOpen());
        // Closed before the bytes are read again, so a change made on closing would be caught as
        // well.
        store.close();
        QCOMPARE(fileBytes(path), before);
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    }

    // A zero character (no PostgreSQL server stores one) is cleaned where
    // records come in, keys and values alike; the rest of the text stays.
    void zeroCharactersAreCleaned()
    {
        auto store = freshStore();
        RecordShape shape;
        shape.runId = QStringLiteral("nul");
        // QStringLiteral takes the length from the literal, so the zero in the middle stays and
        // the text has four characters.
        shape.unit = QStringLiteral("SN\u0000X");
        QJsonObject record = makeRecord(shape);
        QJsonObject setup = record.value(u"setup"_s).toObject();
        setup.insert(u"Bad\u0000Key"_s, u"v\u0000"_s);
        record.insert(u"setup"_s, setup);
        // As --history-import reads it from a file.
        const QJsonObject fromFile = QJsonDocument::fromJson(QJsonDocument(record).toJson()).object();
        QVERIFY(fromFile.value(u"unit"_s).toString().contains(QChar(0)));
        QCOMPARE(store->write(fromFile).outcome, HistoryStore::Outcome::Written);
        const QJsonObject back = *store->record(u"nul"_s);
        // One replacement character stands where the zero was, so the length and the text around
        // it are kept. The same holds for the key "Bad", zero, "Key".
        QCOMPARE(back.value(u"unit"_s).toString(), u"SN\uFFFDX"_s);
        QCOMPARE(back.value(u"setup"_s).toObject().value(u"Bad\uFFFDKey"_s).toString(), u"v\uFFFD"_s);
        // Looks into the column itself: the record that comes back could be clean while the stored
        // unit is not.
        QCOMPARE(count(*store, u"SELECT COUNT(*) FROM runs WHERE instr(unit, char(0)) > 0"_s), 0);
    }

    void waysAndJournal()
    {
        auto store = freshStore();
        // The question goes over the store's own connection, because the foreign-key setting
        // belongs to a connection and not to the file.
        QSqlQuery q(store->database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
        // The deletes in this suite rely on it: without it, loop rows and queue entries would stay
        // behind when their run goes.
        QCOMPARE(q.value(0).toInt(), 1);
    }

    void unitTextIsOnlyData_data()
    {
        QTest::addColumn<QString>("unit");
        // Each text would mean something else if it were put into SQL or compared loosely. The
        // wildcards match other units under LIKE, and the trailing blank equals SN-01 once
        // trimmed.
        QTest::newRow("quotes and a statement") << QStringLiteral("O'Brien\"; DROP TABLE runs; --");
        QTest::newRow("always true") << QStringLiteral("' OR '1'='1");
        QTest::newRow("wildcards") << QStringLiteral("%");
        QTest::newRow("one-character wildcard") << QStringLiteral("SN_01");
        QTest::newRow("trailing blank") << QStringLiteral("SN-01 ");
        QTest::newRow("backslash and semicolon") << QStringLiteral("a\\b;c");
        QTest::newRow("beyond Latin-1") << QStringLiteral("Prüfling-№7");
    }
    void unitTextIsOnlyData()
    {
        QFETCH(QString, unit);
        auto store = freshStore();
        // The other units are the ones a loose match would catch: "SN_01" as a pattern fits both
        // SN-01 and SN001, and "%" fits all four.
        const QStringList units{unit, QStringLiteral("SN-01"), QStringLiteral("SN001"), QStringLiteral("x")};
        for (int i = 0; i < units.size(); ++i) {
            RecordShape shape;
            shape.batch = true;
            shape.unit = units.at(i);
            shape.start = shape.start.addSecs(i);
            shape.runId = QStringLiteral("run-%1").arg(i);
            if (i == 0) {
                // A periodic write first: the final one takes this run's
                // sums out again under the unit it was counted under.
                RecordShape early = shape;
                early.ended = false;
                // Fewer exchanges than the final write, so the two contribute different amounts
                // and a share that was not taken out would be seen.
                early.exchangesPerLoop = 4;
                QCOMPARE(store->write(makeRecord(early)).outcome, HistoryStore::Outcome::Written);
            }
            QCOMPARE(store->write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
        }
        QString why;
        RunFilter filter;
        filter.unit = unit;
        const auto runs = HistoryQuery::runs(store->database(), filter, &why);
        QCOMPARE(why, QString());
        // Exactly one of the four runs, and the text comes back character for character.
        QCOMPARE(runs.size(), std::size_t(1));
        QCOMPARE(runs.front().unit, unit);
        const auto loops = HistoryQuery::byLoop(store->database(), filter, &why);
        QCOMPARE(loops.front().runs, 1);
        // Looked up by label and not by position; the end() check below guards the dereference.
        const auto faulty =
            std::find_if(loops.begin(), loops.end(), [](const LoopSummary &l) { return l.label == u"5"_s; });
        QVERIFY(faulty != loops.end());
        QCOMPARE(faulty->runs, 1);
        QCOMPARE(faulty->unitsFailed, 1);
        QCOMPARE(count(*store, QStringLiteral("SELECT COUNT(*) FROM runs")), units.size());
        // Four units with one failing run each make 4. Had the periodic write of the first run not
        // been taken out again, the sum would be 5.
        QCOMPARE(count(*store, QStringLiteral("SELECT SUM(runs) FROM loop_unit_failures WHERE label = '5'")),
                 units.size());
    }

    void questionsOverSeveralUnits()
    {
        auto store = freshStore();
        struct Run {
            const char *unit;
            QList<int> faulty;
            int day;
        };
        // Loop 5 fails on three different units: the fixture, not the units.
        const Run runs[] = {{"A", {5}, 1}, {"A", {5}, 2}, {"B", {5, 3}, 3}, {"C", {}, 4}, {"D", {5}, 5}};
        qint64 loop5Errors = 0;
        qint64 loop5Exchanges = 0;
        for (const Run &run : runs) {
            RecordShape shape;
            shape.batch = true;
            shape.unit = QString::fromLatin1(run.unit);
            shape.faultyLoops = run.faulty;
            shape.start = QDateTime(QDate(2026, 11, run.day), QTime(10, 0), Qt::UTC);
            const QJsonObject record = makeRecord(shape);
            // The expected sums are added up from the records that are written, so they follow the
            // fixture if its figures change.
            loop5Errors += loopRow(record, QStringLiteral("5")).value(QLatin1String("errors")).toInteger();
            loop5Exchanges += loopRow(record, QStringLiteral("5")).value(QLatin1String("exchanges")).toInteger();
            QCOMPARE(store->write(record).outcome, HistoryStore::Outcome::Written);
        }
        QString why;
        const auto loops = HistoryQuery::byLoop(store->database(), {}, &why);
        QCOMPARE(why, QString());
        QStringList labels;
        for (const LoopSummary &l : loops)
            labels.append(l.label);
        // In loop order with the unswitched rest last. The total row of each run is not in the
        // answer, where it would count everything twice.
        QCOMPARE(labels, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s,
                                      u"other not switched"_s}));
        const LoopSummary &five = loops.at(4);
        // All five runs count, C's as well, because the loop ran there. Failed units are A, B and
        // D, with A once for its two runs.
        QCOMPARE(five.runs, 5);
        QCOMPARE(five.errors, loop5Errors);
        QCOMPARE(five.exchanges, loop5Exchanges);
        QCOMPARE(five.unitsFailed, 3);
        // The rate is optional, so it is tested before it is read. It is errors per hundred
        // exchanges over the summed figures, not a mean of the runs' rates, and is compared with a
        // tolerance because it is a floating-point value.
        QVERIFY(five.errorRatePercent && qAbs(*five.errorRatePercent - 100.0 * loop5Errors / loop5Exchanges) < 1e-9);
        // Loop 3 failed for B alone.
        QCOMPARE(loops.at(2).unitsFailed, 1);
        QCOMPARE(loops.at(0).unitsFailed, 0);

        RunFilter failed;
        failed.failedOnly = true;
        // Four runs: both of A, then B and D. Runs are counted here, not units.
        QCOMPARE(HistoryQuery::runs(store->database(), failed, &why).size(), std::size_t(4));
        RunFilter since;
        // Midnight UTC on the third keeps the runs of days 3, 4 and 5, that is B, C and D.
        since.sinceUtc = HistoryQuery::sinceUtcText(QStringLiteral("2026-11-03T00:00Z"));
        const auto recent = HistoryQuery::runs(store->database(), since, &why);
        QCOMPARE(recent.size(), std::size_t(3));
        QCOMPARE(recent.front().unit, QStringLiteral("D")); // newest first
        since.failedOnly = true;
        // The date and the failed runs together leave B and D, and both failed on loop 5.
        QCOMPARE(HistoryQuery::byLoop(store->database(), since, &why).at(4).unitsFailed, 2);
        RunFilter lastTwo;
        // The limit picks runs, not rows of the answer: the newest two are D and C, and loop 5 ran
        // in both.
        lastTwo.limit = 2;
        QCOMPARE(HistoryQuery::byLoop(store->database(), lastTwo, &why).at(4).runs, 2);
    }

    // Over every run the answer comes from the sums the writer keeps, with a
    // filter from the selected runs' loop rows: both as the loop rows read
    // one by one say, rewritten runs and stale writes included.
    // The --by-loop columns as the history page defines them: "Runs" counts
    // the runs in which the loop ran; "Units failed" the units whose run
    // failed on the loop by the run's own verdict (errors, without one);
    // window runs without a unit count as "(no unit)".
    void byLoopColumnsMeanWhatTheySay()
    {
        auto store = freshStore();
        // Applies a change to each loop row of a record. Reading a JSON array gives copies, so the
        // changed row is put back in its place and the array back into the record.
        const auto edited = [](QJsonObject record, const std::function<void(QJsonObject &)> &edit) {
            QJsonArray rows = record.value(u"loops"_s).toArray();
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QJsonObject row = rows.at(i).toObject();
                edit(row);
                rows.replace(i, row);
            }
            record.insert(u"loops"_s, rows);
            return record;
        };
        // A unit that answered on loop 1 only: loops 2 to 8 never ran.
        RecordShape silent;
        silent.batch = true;
        silent.runId = u"silent"_s;
        silent.unit = u"SN-SILENT"_s;
        silent.faultyLoops = {2, 3, 4, 5, 6, 7, 8};
        const QJsonObject silentRecord = edited(makeRecord(silent), [](QJsonObject &row) {
            // Rows without a loop number read as 0 here and are left alone, so "other not
            // switched" and the total keep their figures.
            if (row.value(u"loop"_s).toInt() >= 2) {
                for (const char *k : {"exchanges", "passes", "errors"})
                    row.insert(QLatin1String(k), 0);
            }
        });
        // Errors on loop 5, but within the run's limits: passed.
        RecordShape tolerant;
        tolerant.batch = true;
        tolerant.runId = u"tolerant"_s;
        tolerant.unit = u"SN-TOLERANT"_s;
        tolerant.start = tolerant.start.addSecs(60);
        QJsonObject tolerantRecord = edited(makeRecord(tolerant), [](QJsonObject &row) {
            // Only rows that have a verdict get a new one; the errors stay in place, which is the
            // point of this run.
            if (row.contains(u"verdict"_s))
                row.insert(u"verdict"_s, QJsonObject{{u"passed"_s, true}, {u"reason"_s, QString()}});
        });
        // The run's verdict is changed along with those of its loops, so the two do not contradict
        // each other.
        tolerantRecord.insert(u"verdict"_s, QJsonObject{{u"passed"_s, true}});
        // The window's run: no unit, no verdict, errors on loop 5.
        RecordShape window;
        window.runId = u"window"_s;
        window.start = window.start.addSecs(120);
        for (const QJsonObject &r : {silentRecord, tolerantRecord, makeRecord(window)})
            QCOMPARE(store->write(r).outcome, HistoryStore::Outcome::Written);

        QString why;
        RunFilter sinceStart;
        // Every run starts after 1970, so this filter selects the same runs as the empty one. It
        // is still a filter, so the answer is worked out from the rows and must equal the kept
        // sums.
        sinceStart.sinceUtc = HistoryQuery::sinceUtcText(u"1970-01-01"_s);
        for (const RunFilter &filter : {RunFilter{}, sinceStart}) {
            QMap<QString, QString> columns;
            for (const LoopSummary &l : HistoryQuery::byLoop(store->database(), filter, &why))
                columns.insert(l.label, u"%1 %2"_s.arg(l.runs).arg(l.unitsFailed));
            QCOMPARE(why, QString());
            // Loop 1 ran in all three runs and failed in none.
            QCOMPARE(columns.value(u"1"_s), u"3 0"_s);
            // The silent run does not count for loop 2, since it had no exchange there. Its
            // failing verdict on that loop does not make its unit a failed one either.
            QCOMPARE(columns.value(u"2"_s), u"2 0"_s);
            QCOMPARE(columns.value(u"5"_s), u"2 1"_s); // the window's "(no unit)" only
            QCOMPARE(byLoopLines(HistoryQuery::byLoop(store->database(), filter, &why)),
                     plainByLoopLines(store->database(), filter, &why));
        }
        RunFilter silentOnly;
        silentOnly.unit = u"SN-SILENT"_s;
        const auto silentLoops = HistoryQuery::byLoop(store->database(), silentOnly, &why);
        // A loop that did not run in any selected run has no row at all, rather than one with
        // zeros.
        QCOMPARE(silentLoops.size(), std::size_t(2)); // loop 1 and the "other" row
        QCOMPARE(silentLoops.front().label, u"1"_s);
        QCOMPARE(silentLoops.front().unitsFailed, 0);
        // --failed leaves the tolerant run out, as "Units failed" does.
        RunFilter failed;
        failed.failedOnly = true;
        QStringList failedRuns;
        for (const RunSummary &r : HistoryQuery::runs(store->database(), failed, &why))
            failedRuns.append(r.runId);
        // Newest first: the window's run started two minutes after the silent one. It has no
        // verdict and counts as failed by its errors.
        QCOMPARE(failedRuns, (QStringList{u"window"_s, u"silent"_s}));
    }

    // Runs deleted behind the writer's back leave the kept sums wrong until
    // a check repairs them; a prune keeps them right itself.
    void pruneAndCheckKeepTheSumsRight()
    {
        auto store = freshStore();
        QCOMPARE(writeMixedHistory(*store), QString());
        QString why;
        // True if the sums kept by the writer equal those added up from the rows at that moment.
        // It reads both anew on each call, so it can be asked after every change.
        const auto agree = [&store, &why] {
            return byLoopLines(HistoryQuery::byLoop(store->database(), {}, &why)) ==
                   plainByLoopLines(store->database(), {}, &why);
        };
        QVERIFY(agree());
        const qint64 all = count(*store, u"SELECT COUNT(*) FROM runs"_s);
        const QString cut = HistoryQuery::sinceUtcText(u"2026-11-03T00:00Z"_s);
        const qint64 older = count(*store, u"SELECT COUNT(*) FROM runs WHERE start_utc < '%1'"_s.arg(cut));
        // The date must split the fixture: with nothing older or everything older, the prune would
        // not show that it keeps the right runs.
        QVERIFY(older > 0 && older < all);

        const PruneReport pruned = HistoryMaintenance::prune(*store, cut);
        QCOMPARE(pruned.error, QString());
        QCOMPARE(pruned.runs, older);
        // The older runs are gone and no others, and the sums agree without a check in between.
        QCOMPARE(count(*store, u"SELECT COUNT(*) FROM runs"_s), all - older);
        QVERIFY(agree());
        QVERIFY(HistoryMaintenance::check(*store).differences.isEmpty());

        // By hand, as a plant's retention job might.
        QSqlQuery q(store->database());
        // Takes the two oldest runs away by SQL, past HistoryMaintenance, so nothing adjusts the
        // sums. The next line makes sure that they are in fact off before the check is asked to
        // mend them.
        QVERIFY(q.exec(u"DELETE FROM runs WHERE run_id IN (SELECT run_id FROM runs ORDER BY start_utc LIMIT 2)"_s));
        QVERIFY(!agree());
        const CheckReport checked = HistoryMaintenance::check(*store);
        QCOMPARE(checked.error, QString());
        QVERIFY(!checked.differences.isEmpty());
        // The check reports the differences it found and also that it repaired them; a second
        // check must then find none.
        QVERIFY(checked.repaired);
        QVERIFY(agree());
        QVERIFY(HistoryMaintenance::check(*store).differences.isEmpty());
    }

    void byLoopAgreesWithThePlainSums_data()
    {
        // The unit is optional, because no filter by unit and a filter for the empty unit are two
        // different questions with a row each.
        QTest::addColumn<std::optional<QString>>("unit");
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<std::optional<int>>("limit");
        const std::optional<QString> all;
        const std::optional<int> none;
        QTest::newRow("every run") << all << QString() << false << none;
        QTest::newRow("--unit") << std::optional(u"A"_s) << QString() << false << none;
        QTest::newRow("--unit rewritten to") << std::optional(u"C"_s) << QString() << false << none;
        QTest::newRow("--unit rewritten from") << std::optional(u"B"_s) << QString() << false << none;
        QTest::newRow("--unit empty") << std::optional(u""_s) << QString() << false << none;
        QTest::newRow("--since") << all << u"2026-11-03"_s << false << none;
        QTest::newRow("--failed") << all << QString() << true << none;
        QTest::newRow("--since --failed") << all << u"2026-11-04T00:00Z"_s << true << none;
        QTest::newRow("--unit --failed") << std::optional(u"A"_s) << QString() << true << none;
        QTest::newRow("--unit --since --failed") << std::optional(u"A"_s) << u"2026-11-02"_s << true << none;
        // A limit makes the answer depend on which runs are the newest, so the sums kept over
        // every run cannot give it.
        QTest::newRow("--limit") << all << QString() << false << std::optional(3);
        QTest::newRow("--failed --limit") << all << QString() << true << std::optional(2);
    }
    void byLoopAgreesWithThePlainSums()
    {
        QFETCH(std::optional<QString>, unit);
        QFETCH(QString, since);
        QFETCH(bool, failed);
        QFETCH(std::optional<int>, limit);
        auto store = freshStore();
        QCOMPARE(writeMixedHistory(*store), QString());
        RunFilter filter;
        filter.unit = unit;
        // An empty text stands for no date and is passed on as it is; other texts are turned into
        // the form in which starts are stored.
        filter.sinceUtc = since.isEmpty() ? QString() : HistoryQuery::sinceUtcText(since);
        filter.failedOnly = failed;
        filter.limit = limit;
        QString why;
        // The plain sums are asked first and their error checked by itself, so a failure in the
        // comparison's own SQL is not mistaken for a wrong answer.
        const QStringList plain = plainByLoopLines(store->database(), filter, &why);
        QCOMPARE(why, QString());
        QCOMPARE(byLoopLines(HistoryQuery::byLoop(store->database(), filter, &why)), plain);
        QCOMPARE(why, QString());
    }

    void targets_data()
    {
        // For a row with good = false only the text and the refusal count; the other columns are
        // fillers that the test does not read.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("good");
        // The options are parted by & in the URL and by a semicolon in the target, which is the
        // separator Qt's connect options use.
        QTest::newRow("full")
            << u"postgresql://bench@db.plant:5433/history?sslmode=verify-full&application_name=vodrik2"_s << true
            << u"db.plant"_s << 5433 << u"history"_s << u"bench"_s << u"sslmode=verify-full;application_name=vodrik2"_s
            << true;
        // Both spellings of the scheme are taken, and a missing port is 0 here because the test
        // reads an unset port as 0.
        QTest::newRow("short scheme, no port")
            << u"postgres://db/h"_s << true << u"db"_s << 0 << u"h"_s << u""_s << u""_s << true;
        QTest::newRow("all from the environment")
            << u"postgresql:///h"_s << true << u""_s << 0 << u"h"_s << u""_s << u""_s << true;
        // %40 is an @ inside the user name. It must be decoded only after the URL has been split,
        // or the host would begin too early.
        QTest::newRow("escaped user") << u"postgresql://b%40x@db/h"_s << true << u"db"_s << 0 << u"h"_s << u"b@x"_s
                                      << u""_s << true;
        QTest::newRow("password in the URL")
            << u"postgresql://u:secret@db/h"_s << true << u""_s << 0 << u""_s << u""_s << u""_s << false;
        QTest::newRow("password as option")
            << u"postgresql://db/h?password=secret"_s << true << u""_s << 0 << u""_s << u""_s << u""_s << false;
        // Decoded, the value is "disable host=evil". libpq parts its settings by blanks, so this
        // one value would also set the host.
        QTest::newRow("option smuggling a second option") << u"postgresql://db/h?sslmode=disable%20host%3Devil"_s
                                                          << true << u""_s << 0 << u""_s << u""_s << u""_s << false;
        // %3B decodes to a semicolon, which would end this option and begin another in Qt's list.
        QTest::newRow("option with a separator")
            << u"postgresql://db/h?sslmode=a%3Bb"_s << true << u""_s << 0 << u""_s << u""_s << u""_s << false;
        QTest::newRow("other scheme") << u"mysql://db/h"_s << false << u""_s << 0 << u""_s << u""_s << u""_s << false;
        // Text without a scheme is a file path: it is accepted, but is no server.
        QTest::newRow("file") << u"/tmp/h.sqlite"_s << false << u""_s << 0 << u""_s << u""_s << u""_s << true;
    }
    void targets()
    {
        QFETCH(QString, text);
        QFETCH(bool, server);
        QFETCH(bool, good);
        QString why;
        const std::optional<HistoryTarget> t = HistoryTarget::parse(text, &why);
        QCOMPARE(bool(t), good);
        if (!good) {
            QVERIFY(!why.isEmpty());
            // The error is shown to the user, so a password in the refused URL must not be
            // repeated in it.
            QVERIFY(!why.contains(QLatin1String("secret")));
            return;
        }
        QCOMPARE(t->isServer(), server);
        if (!server) {
            // A path is kept exactly as given, without being made absolute or tidied.
            QCOMPARE(t->sqlitePath, text);
            return;
        }
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, options);
        QCOMPARE(t->host, host);
        // An unset port means that libpq chooses; value_or(0) lets the table write that as 0.
        QCOMPARE(t->port.value_or(0), port);
        QCOMPARE(t->database, database);
        QCOMPARE(t->user, user);
        QCOMPARE(t->options, options);
    }
};

// A QCoreApplication is enough: Qt's SQL drivers are plugins that need the application object but
// no display.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
