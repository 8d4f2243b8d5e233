// The history on the command line: import brings records in once however
// often it runs, the questions answer in each format, several programs
// writing one history at once lose and double nothing.

// Command lines read best as the literals an operator types.
#undef QT_NO_CAST_FROM_ASCII
#define QT_RESTRICTED_CAST_FROM_ASCII

#include "history/historycommand.h"
#include "commandprobe.h"
#include "core/buildinfo.h"
#include "history/historystore.h"
#include "history/normalizedrecord.h"
#include "recordfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// QVERIFY returns from this helper only, so after a failed open the test is marked failed but its
// caller goes on. WriteOnly truncates, so writing to a path a second time replaces the old
// contents, which the import and settings tests rely on. The folder must exist already. The file
// is closed on return, before a command reads it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every table's rows, in a fixed order, without the time of writing.
QString dump(const QString &path)
{
    HistoryStore store(HistoryTarget::sqlite(path));
    if (!store.open().isEmpty())
        return QStringLiteral("unopened");
    QString text;
    // The runs columns are named one by one because that table also holds the time of writing,
    // which differs between otherwise equal databases. content_hash is among them, so a rewritten
    // record shows up even where the other columns agree. The setups come through a join, so a run
    // without a setup_key gives no line in that part.
    for (const char *sql :
         {"SELECT run_id, format, host, start_utc, end_utc, unit, mode, baud, progress, content_hash"
          " FROM runs ORDER BY run_id",
          "SELECT * FROM loops ORDER BY run_id, label",
          "SELECT r.run_id, s.setup_json FROM runs r JOIN setups s ON s.setup_key = r.setup_key ORDER BY r.run_id",
          "SELECT * FROM setup_changes ORDER BY run_id, seq"}) {
        QSqlQuery q(store.database());
        q.exec(QLatin1String(sql));
        while (q.next()) {
            // Each value ends in a bar and each row in a newline, so a value moving to another
            // column or row changes the text. A NULL reads as empty text here and can't be told
            // from an empty string.
            for (int i = 0; i < q.record().count(); ++i)
                text += q.value(i).toString() + QLatin1Char('|');
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// Opens a store of its own for each question, so it sees what other programs have committed to the
// file, and closes it again on return. -1 stands for a store that doesn't open, a failed query or
// no row; no COUNT(*) can equal it, so a comparison with an expected number then fails.
qint64 count(const QString &path, const QString &sql)
{
    HistoryStore store(HistoryTarget::sqlite(path));
    if (!store.open().isEmpty())
        return -1;
    QSqlQuery q(store.database());
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

} // namespace

// The tests share one temporary folder, so each keeps to database names of its own inside it. Most
// fill a store directly, let it close at the end of a block, and then ask the command line about
// the file. Where a test's data rows use one database name, the later rows find what the earlier
// ones wrote.
class TestHistoryCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void recognisesItsOwnCommandLines_data()
    {
        // These lists begin with the program name, as a process receives them, unlike the lists
        // given to ask(), which begin with the first option.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("history") << QStringList{"vodrik2", "--history", "--by-loop"} << true;
        QTest::newRow("import") << QStringList{"vodrik2", "--history-import", "/tmp"} << true;
        // The value may be joined to the option by an equals sign, so comparing whole arguments
        // with the option's name would miss this line.
        QTest::newRow("import with =") << QStringList{"vodrik2", "--history-import=/tmp"} << true;
        QTest::newRow("window") << QStringList{"vodrik2"} << false;
        QTest::newRow("batch run") << QStringList{"vodrik2", "--batch", "--unit", "SN1"} << false;
        // A bare -- ends the options; what follows is a plain argument, even when it is spelled
        // like one of the history's own options.
        QTest::newRow("after --") << QStringList{"vodrik2", "--", "--history"} << false;
        QTest::newRow("sync") << QStringList{"vodrik2", "--history-sync"} << true;
    }
    void recognisesItsOwnCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, wanted);
        QCOMPARE(HistoryCommand::wanted(args), wanted);
    }

    void importIsIdempotent()
    {
        const QString records = m_dir.filePath(QStringLiteral("records"));
        // Makes the records folder and the older folder in one call. c.json goes into the inner
        // one and is still expected among the four records, so the import has to go down into
        // subfolders.
        QVERIFY(QDir().mkpath(records + QStringLiteral("/older")));
        RecordShape window;
        RecordShape batch;
        batch.batch = true;
        batch.unit = QStringLiteral("SN-7");
        // The starts lie 0, 100, 200 and 300 seconds after the fixture's own, so the four records
        // are four different runs although only the last one is given a runId here.
        batch.start = batch.start.addSecs(100);
        RecordShape running;
        running.ended = false;
        running.start = running.start.addSecs(200);
        RecordShape withId;
        withId.runId = QStringLiteral("4c3e2f1a-0000-4000-8000-000000000001");
        withId.start = withId.start.addSecs(300);
        writeFile(records + QStringLiteral("/a.json"), QJsonDocument(makeRecord(window)).toJson());
        writeFile(records + QStringLiteral("/b.json"), QJsonDocument(makeRecord(batch)).toJson());
        writeFile(records + QStringLiteral("/older/c.json"), QJsonDocument(makeRecord(running)).toJson());
        writeFile(records + QStringLiteral("/d.json"), QJsonDocument(makeRecord(withId)).toJson());
        // A CSV file beside a.json and a JSON text cut off in the middle: neither may be counted
        // among the four records, and the broken one may not keep the others out.
        writeFile(records + QStringLiteral("/a.csv"), "Loop,Exchanges\r\n");
        writeFile(records + QStringLiteral("/broken.json"), "{\"format\": 1, \"loops\": [");
        const QString db = m_dir.filePath(QStringLiteral("import.sqlite"));

        const Answer first = ask({"--history-import", records, "--database", db});
        QCOMPARE(first.code, 65); // the broken file is said, the rest is in
        QVERIFY2(first.out.startsWith("4 run records: 4 new or newer, 0 already"), first.out.constData());
        QVERIFY(first.err.contains("broken.json"));
        const QString once = dump(db);
        QVERIFY(!once.isEmpty());

        const Answer second = ask({"--history-import", records, "--database", db});
        QVERIFY2(second.out.startsWith("4 run records: 0 new or newer, 4 already"), second.out.constData());
        // The counts in the message could be right while rows were still rewritten, so the whole
        // contents are compared with those after the first import.
        QCOMPARE(dump(db), once);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);

        // The running record's run, finished later: the newer file replaces it.
        running.ended = true;
        // The start stays as it was, so the file still describes the same run, now with an end and
        // other loop contents. That has to give one newer record and three known ones, and still
        // four rows: a replacement, not a fifth run.
        running.exchangesPerLoop = 20;
        writeFile(records + QStringLiteral("/older/c.json"), QJsonDocument(makeRecord(running)).toJson());
        const Answer third = ask({"--history-import", records, "--database", db});
        QVERIFY2(third.out.startsWith("4 run records: 1 new or newer, 3 already"), third.out.constData());
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);
    }

    void answersInEachFormat()
    {
        const QString db = m_dir.filePath(QStringLiteral("formats.sqlite"));
        {
            HistoryStore store(HistoryTarget::sqlite(db));
            QCOMPARE(store.open(), QString());
            const QStringList units{"SN-1", "SN-2", "Mc\"Kay, 3", "SN-1"};
            for (int i = 0; i < units.size(); ++i) {
                RecordShape shape;
                shape.batch = true;
                shape.unit = units.at(i);
                // Only the second run, SN-2, is without faults; the other three have faults in
                // loop 5. The starts are 08:00 UTC on 1, 2, 3 and 4 October, in the order of the
                // units. The numbers expected below all follow from this.
                shape.faultyLoops = i == 1 ? QList<int>{} : QList<int>{5};
                shape.start = QDateTime(QDate(2026, 10, 1 + i), QTime(8, 0), Qt::UTC);
                QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            }
        }
        const Answer json = ask({"--history", "--database", db, "--format", "json"});
        QCOMPARE(json.code, 0);
        const QJsonArray runs = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(runs.size(), 4);
        // Runs come newest first, the reverse of writing: index 0 is the SN-1 run of 4 October,
        // index 1 that of 3 October, and index 2 the SN-2 run of 2 October, the one that passed.
        QCOMPARE(runs.at(0).toObject().value(QLatin1String("unit")).toString(), QStringLiteral("SN-1")); // newest
        QCOMPARE(runs.at(1).toObject().value(QLatin1String("unit")).toString(), QStringLiteral("Mc\"Kay, 3"));
        QCOMPARE(runs.at(2).toObject().value(QLatin1String("passed")).toBool(), true);

        const Answer unit = ask({"--history", "--database", db, "--unit", "Mc\"Kay, 3", "--format", "csv"});
        const QList<QByteArray> lines = unit.out.split('\n');
        QCOMPARE(lines.size(), 3); // header, one run, the empty rest
        // The unit holds both a comma and a quote, so the CSV field has to be quoted and the inner
        // quote doubled. Without that the line would split into a wrong number of columns.
        QVERIFY2(lines.at(1).contains(",\"Mc\"\"Kay, 3\","), lines.at(1).constData());

        const Answer failed = ask({"--history", "--database", db, "--failed", "--since", "2026-10-02"});
        // The failed runs are those of 1, 3 and 4 October. --since drops the first, which leaves
        // two, and with the header that makes three newlines.
        QCOMPARE(failed.out.count('\n'), 3); // header and two runs
        QVERIFY(failed.out.startsWith("Start "));

        const Answer byLoop = ask({"--history", "--by-loop", "--database", db, "--format", "json"});
        const QJsonArray loops = QJsonDocument::fromJson(byLoop.out).array();
        // Index 4 is expected to be loop 5, so this also checks that the loops come in order of
        // their number, starting at 1.
        const QJsonObject five = loops.at(4).toObject();
        QCOMPARE(five.value(QLatin1String("loop")).toString(), QStringLiteral("5"));
        QCOMPARE(five.value(QLatin1String("runs")).toInteger(), 4);
        // Units are counted, not runs: three of the four runs failed in loop 5, but two of them
        // belong to SN-1, so the units that failed are SN-1 and the quoted one.
        QCOMPARE(five.value(QLatin1String("unitsFailed")).toInteger(), 2);
        QVERIFY(five.value(QLatin1String("errorRatePercent")).toDouble() > 0);

        const Answer table = ask({"--history", "--by-loop", "--database", db});
        QVERIFY(table.out.startsWith("Loop"));
        QVERIFY(table.out.contains("Units failed"));
    }

    // Each row is a line that has to be refused with code 64 before any answer is given: bad
    // values, options that exclude each other, and options that lack their partner, such as
    // pruning without a date or a date without pruning.
    void refusesBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("format") << QStringList{"--history", "--format", "xml"};
        QTest::newRow("since") << QStringList{"--history", "--since", "yesterday"};
        QTest::newRow("limit") << QStringList{"--history", "--limit", "0"};
        QTest::newRow("both") << QStringList{"--history", "--history-import", "/tmp"};
        // A password inside the database address is refused outright. The test also checks that
        // the message doesn't repeat it, since error output tends to end up in logs.
        QTest::newRow("password") << QStringList{"--history", "--database", "postgresql://u:pw@h/db"};
        QTest::newRow("unknown option") << QStringList{"--history", "--colour"};
        QTest::newRow("settings dir missing") << QStringList{"--history", "--settings-dir", "/nonexistent/dir"};
        QTest::newRow("sync and history") << QStringList{"--history", "--history-sync"};
        // A sync needs a server on the other side, so naming a file as the database is a mistake
        // in the command line and not a failure to connect.
        QTest::newRow("sync to a file") << QStringList{"--history-sync", "--database", "/tmp/x.sqlite"};
        QTest::newRow("prune without date") << QStringList{"--history-prune"};
        QTest::newRow("before alone") << QStringList{"--history", "--before", "2026-01-01"};
    }
    void refusesBadCommandLines()
    {
        QFETCH(QStringList, args);
        const Answer a = ask(args);
        QCOMPARE(a.code, 64);
        QVERIFY(a.err.startsWith("vodrik2: "));
        QVERIFY(!a.err.contains("pw@"));
    }

    // As batch mode: --settings-dir names the bench's settings; the history
    // asked is the server its [HISTORY] Database= names, else the bench's own.
    void settingsDirAsBatchModeTakesIt()
    {
        const QString settings = m_dir.filePath(QStringLiteral("settings"));
        QVERIFY(QDir().mkpath(settings));
        // These settings have no [HISTORY] section, so the first question below has to fall back
        // to the bench's own history.
        writeFile(settings + QStringLiteral("/Vodrik2.INI"), "[PORTS]\nCOM1=/dev/null\n");
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
        // Moves the local default history into the temporary folder. It has to happen before
        // localDefault() is asked, or the test would write its run into the history of whoever
        // runs it. The former value is put back at the end for the tests that follow.
        qputenv("XDG_DATA_HOME", home.toUtf8());
        {
            HistoryStore own(HistoryTarget::localDefault());
            QCOMPARE(own.open(), QString());
            RecordShape shape;
            shape.runId = QStringLiteral("run-on-this-bench");
            QCOMPARE(own.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
        }
        const Answer a = ask({"--settings-dir", settings, "--history", "--format", "csv"});
        QCOMPARE(a.code, 0);
        QVERIFY2(a.out.contains("run-on-this-bench"), a.out.constData());
        // A server named there is the one asked (here: none listening).
        writeFile(settings + QStringLiteral("/Vodrik2.INI"),
                  "[HISTORY]\nDatabase=postgresql://bench@127.0.0.1:1/plant?connect_timeout=2\n");
        // The settings now name a server on a port where nothing listens, with a connect timeout
        // of two seconds to keep the wait short. The local history with its run still exists, so
        // an answer from it would show a silent fallback; code 69 and the server's address in the
        // message are expected instead.
        const Answer server = ask({"--settings-dir", settings, "--history"});
        QCOMPARE(server.code, 69);
        QVERIFY2(server.err.contains("postgresql://bench@127.0.0.1:1/plant"), server.err.constData());
        qputenv("XDG_DATA_HOME", oldHome);
    }

    // What a unit name holds reaches a terminal or a spreadsheet as text:
    // formulas stay text in CSV, control and direction characters show
    // escaped in the table, columns line up by display width, and a huge
    // unit is cut in the table only.
    void unitTextIsShownNotObeyed()
    {
        // The folder in this path isn't made by the test, so opening the store has to create it.
        const QString db = m_dir.filePath(QStringLiteral("shown/history.sqlite"));
        const QString huge(10'000, u'X');
        // In order: a spreadsheet formula, a terminal colour sequence with a bell, a right-to-left
        // override, four CJK characters that take eight columns, ten plain letters for comparison,
        // and the huge unit.
        const QStringList units{
            u"=HYPERLINK(\"http://x\")"_s, u"\x1b[31mred\a"_s, u"\u202Eevil"_s, u"测试单元"_s, u"abcdefghij"_s, huge};
        {
            HistoryStore store(HistoryTarget::sqlite(db));
            QCOMPARE(store.open(), QString());
            for (int i = 0; i < units.size(); ++i) {
                RecordShape shape;
                shape.runId = QStringLiteral("run-%1").arg(i);
                shape.unit = units.at(i);
                shape.start = shape.start.addSecs(i);
                QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            }
        }
        const Answer csv = ask({"--history", "--database", db, "--format", "csv"});
        QCOMPARE(csv.code, 0);
        // The apostrophe in front makes a spreadsheet take the cell as text, and the quotes inside
        // are doubled as CSV needs. The comma on either side shows that this is the whole field.
        QVERIFY2(csv.out.contains(",\"'=HYPERLINK(\"\"http://x\"\")\","), csv.out.left(2000).constData());
        QVERIFY(csv.out.contains(huge.toUtf8()));
        const Answer json = ask({"--history", "--database", db, "--format", "json"});
        // JSON is read by programs, so the unit stays as it was stored: no apostrophe, only the
        // backslashes that JSON itself needs.
        QVERIFY(json.out.contains("\"=HYPERLINK(\\\"http://x\\\")\""));

        const Answer table = ask({"--history", "--database", db});
        QCOMPARE(table.code, 0);
        QVERIFY(!table.out.contains('\x1b'));
        QVERIFY(!table.out.contains('\a'));
        QVERIFY(!table.out.contains("\u202E"_ba));
        // The raw characters must be gone, but not without a trace: each is spelled out as a
        // visible escape, so two units that differ only in such characters still look different.
        QVERIFY(table.out.contains("\\x1B[31mred\\x07"));
        QVERIFY(table.out.contains("\\u202Eevil"));
        const QList<QByteArray> lines = table.out.split('\n');
        for (const QByteArray &line : lines)
            QVERIFY2(line.size() < 400, line.left(100).constData());
        // Of the 10,000 letters 47 remain, and the ellipsis takes the 48th column, so a reader can
        // see that something was cut.
        QVERIFY(table.out.contains(QString(47, u'X').toUtf8() + "\u2026"_ba));
        // The unit column is 48 wide (the cut unit): the 8-column CJK unit
        // and the 10-letter one are padded to it by what they show.
        const auto after = [&lines](const QByteArray &unit) {
            for (const QByteArray &line : lines)
                if (line.contains(unit))
                    return line.mid(line.indexOf(unit) + unit.size(), 80);
            return QByteArray();
        };
        // Then "Part" (4 wide, empty) and "Operator" (8 wide, empty).
        QVERIFY(after("\u6d4b\u8bd5\u5355\u5143"_ba).startsWith(QByteArray(40 + 2 + 4 + 2 + 8 + 2, ' ') + "window"));
        QVERIFY(after("abcdefghij").startsWith(QByteArray(38 + 2 + 4 + 2 + 8 + 2, ' ') + "window"));
    }

    // Each run keeps the bench's station, the unit's part, its start in UTC
    // and length, the limits it was judged by, and what it came to: a bench
    // error or an abort apart from the unit failing. Runs recorded before
    // these were kept read them from the host and the ending.
    void runsKeepStationPartLimitsAndResult_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("faulty");
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("result"); // -1: none recorded
        QTest::addColumn<bool>("olderRecord"); // no station, duration or result in it
        QTest::addColumn<QString>("expectedStation");
        QTest::addColumn<QString>("expectedResult");
        // The enums travel through the data table as plain ints, which leaves -1 free to say that
        // the record holds no result. The test casts them back when it builds the shape.
        const int stopped = int(RunEnd::Stopped);
        const int lost = int(RunEnd::PortLost);
        const int interrupted = int(RunEnd::Interrupted);
        QTest::newRow("passed at a named station")
            << "line 3"
            << "PN-1" << true << false << stopped << int(RunResult::Passed) << false << "line 3"
            << "passed";
        QTest::newRow("failed by the unit")
            << "line 3"
            << "PN-1" << true << true << stopped << int(RunResult::Failed) << false << "line 3"
            << "failed";
        QTest::newRow("the bench's error") << "line 3"
                                           << "" << true << true << lost << int(RunResult::Error) << false << "line 3"
                                           << "error";
        QTest::newRow("aborted by a signal")
            << ""
            << "" << true << true << interrupted << int(RunResult::Aborted) << false << "bench1"
            << "aborted";
        // No result is recorded, so it is read from the ending: a lost port is the bench's error,
        // although loop 5 has faults as well.
        QTest::newRow("window run, port lost") << ""
                                               << "" << false << true << lost << -1 << false << "bench1"
                                               << "error";
        // The same faults with an ordinary stop give an empty result, because a window run isn't
        // judged against limits. Compare the last row, where a batch run with the same faults and
        // ending comes out as failed.
        QTest::newRow("window run, stopped") << ""
                                             << "" << false << true << stopped << -1 << false << "bench1"
                                             << "";
        // There are no faults in this batch run, but it must not count as passed: the lost port is
        // looked at before the faults are.
        QTest::newRow("older record, port lost") << ""
                                                 << "" << true << false << lost << -1 << true << "bench1"
                                                 << "error";
        QTest::newRow("older record, failed") << ""
                                              << "" << true << true << stopped << -1 << true << "bench1"
                                              << "failed";
    }
    void runsKeepStationPartLimitsAndResult()
    {
        QFETCH(QString, station);
        QFETCH(QString, part);
        QFETCH(bool, batch);
        QFETCH(bool, faulty);
        QFETCH(int, ending);
        QFETCH(int, result);
        QFETCH(bool, olderRecord);
        QFETCH(QString, expectedStation);
        QFETCH(QString, expectedResult);
        // Each data row gets a database of its own, named after its tag. All rows write the same
        // runId, so in a shared file the later ones would meet the run already there.
        const QString db =
            m_dir.filePath(QStringLiteral("quality-%1.sqlite").arg(QString::fromUtf8(QTest::currentDataTag())));
        RecordShape shape;
        shape.runId = QStringLiteral("the-run");
        shape.batch = batch;
        shape.unit = QStringLiteral("SN-9");
        shape.station = station;
        if (!part.isEmpty())
            shape.part = part;
        shape.faultyLoops = faulty ? QList<int>{5} : QList<int>{};
        shape.ending = RunEnd(ending);
        if (result >= 0)
            shape.result = RunResult(result);
        QJsonObject record = makeRecord(shape);
        // Taking the three keys out turns a present-day record into one from before they were
        // kept. The checks further down still expect a station and a duration of 40 seconds, so
        // both have to be worked out from what the record still holds.
        if (olderRecord)
            for (const char *key : {"station", "durationSeconds", "result"})
                record.remove(QLatin1String(key));
        {
            HistoryStore store(HistoryTarget::sqlite(db));
            QCOMPARE(store.open(), QString());
            QCOMPARE(store.write(record).outcome, HistoryStore::Outcome::Written);
            // What went in comes back whole.
            QString why;
            // The store keeps the normalized form, so the record read back is compared with the
            // normalized input and not with the raw one.
            QCOMPARE(store.record(QStringLiteral("the-run")).value(), NormalizedRecord::from(record, &why)->record);
        }
        const Answer a = ask({"--history", "--database", db, "--format", "json"});
        QCOMPARE(a.code, 0);
        const QJsonObject run = QJsonDocument::fromJson(a.out).array().at(0).toObject();
        QCOMPARE(run.value("station").toString(), expectedStation);
        QCOMPARE(run.value("part").toString(), part);
        QCOMPARE(run.value("result").toString(), expectedResult);
        QCOMPARE(run.value("startUtc").toString(), QStringLiteral("2026-11-02T09:15:00.250Z"));
        QCOMPARE(run.value("durationSeconds").toDouble(), 40.0);
        // A window run has no limits. Reading a missing object or key gives an empty string, so
        // one comparison serves both kinds of run.
        QCOMPARE(run.value("limits").toObject().value("perLoop").toString(), batch ? QStringLiteral("12") : QString());
        QCOMPARE(run.value("limits").toObject().value("maxErrors").toString(), batch ? QStringLiteral("0") : QString());

        const Answer table = ask({"--history", "--database", db});
        QVERIFY(table.out.startsWith("Start "));
        QVERIFY2(table.out.contains(batch ? "12 per loop, max 0 errors" : "  40.0  "), table.out.constData());
    }

    // Units' first-time and final verdicts, and the yields per station and
    // part: bench errors and aborted runs judge no unit, runs without a unit
    // count nowhere.
    void unitsAndYield_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("expected"); // one line per row, fields joined by '|'
        // The fields are unit, part, number of runs, latest result and whether the first judged
        // run passed. U4 began with a bench error, which judges nothing, so its later pass still
        // counts as first time: yes. U3 failed and then met a bench error, so it shows error but
        // remains no. U5 was only aborted and has no verdict at all.
        QTest::newRow("units") << QStringList{"--units"}
                               << QStringList{"U1|PN-1|1|passed|yes", "U2|PN-1|2|passed|no", "U3|PN-1|2|error|no",
                                              "U4|PN-1|2|passed|yes", "U5|PN-2|1|aborted|",  "U6|PN-2|1|passed|yes"};
        QTest::newRow("yield") << QStringList{"--yield"}
                               << QStringList{"line 1|PN-1|4|2|50.00|3|75.00", "line 2|PN-2|1|1|100.00|1|100.00"};
        QTest::newRow("yield of a part") << QStringList{"--yield", "--part", "PN-2"}
                                         << QStringList{"line 2|PN-2|1|1|100.00|1|100.00"};
        // Only runs of 3 November remain, and the first time is taken among those: U2 and U4
        // passed, while U3 has only its bench error and isn't judged. So U2, whose failure lies
        // before the date, now counts as passed first time.
        QTest::newRow("yield since the second day")
            << QStringList{"--yield", "--since", "2026-11-03T00:00Z"} << QStringList{"line 1|PN-1|2|2|100.00|2|100.00"};
    }
    void unitsAndYield()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, expected);
        const QString db = m_dir.filePath(QStringLiteral("yield.sqlite"));
        // The data rows share this database: the first to run fills it and the others only ask. A
        // change to the runs below therefore affects the expected lines of every row.
        if (!QFile::exists(db)) {
            HistoryStore store(HistoryTarget::sqlite(db));
            QCOMPARE(store.open(), QString());
            struct Run {
                const char *unit;
                int day;
                std::optional<RunResult> result;
            };
            const std::vector<Run> runs{{"U1", 2, RunResult::Passed}, {"U2", 2, RunResult::Failed},
                                        {"U2", 3, RunResult::Passed}, {"U3", 2, RunResult::Failed},
                                        {"U3", 3, RunResult::Error},  {"U4", 2, RunResult::Error},
                                        {"U4", 3, RunResult::Passed}, {"U5", 2, RunResult::Aborted},
                                        {"U6", 2, RunResult::Passed}, {"", 3, std::nullopt}};
            int n = 0;
            for (const Run &r : runs) {
                RecordShape shape;
                shape.runId = QStringLiteral("run-%1").arg(++n);
                shape.batch = r.result.has_value();
                if (*r.unit)
                    shape.unit = QString::fromUtf8(r.unit);
                const bool second = QByteArray(r.unit) >= "U5";
                shape.station = second ? QStringLiteral("line 2") : QStringLiteral("line 1");
                shape.part = second ? QStringLiteral("PN-2") : QStringLiteral("PN-1");
                // The running number serves as the minute, 1 to 10, so no two starts are equal and
                // a unit's second run is later than its first by a whole day.
                shape.start = QDateTime(QDate(2026, 11, r.day), QTime(9, n), Qt::UTC);
                shape.result = r.result;
                // Every run that didn't pass gets faults, including those with a bench error or an
                // abort. Judging by the faults instead of the recorded result would therefore turn
                // U4's first run and U5 into failures.
                shape.faultyLoops = r.result == RunResult::Passed ? QList<int>{} : QList<int>{5};
                QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            }
        }
        const Answer a = ask(QStringList{"--history", "--database", db, "--format", "csv"} + args);
        QVERIFY2(a.code == 0, a.err.constData());
        QStringList rows;
        const QList<QByteArray> lines = a.out.trimmed().split('\n');
        // Starts behind the header. Splitting at commas is enough because no value in these runs
        // holds a comma or a quote, and trimming each line removes a carriage return if there is
        // one.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QStringList cells = QString::fromUtf8(lines.at(i).trimmed()).split(u',');
            if (args.first() == "--units") // the run times are the fixture's own
                cells = QStringList{cells.at(0), cells.at(1), cells.at(2), cells.at(5), cells.value(6)};
            rows.append(cells.join(u'|'));
        }
        QCOMPARE(rows, expected);
    }

    // The loop rows of every selected run, whole, as CSV and JSON.
    void loopRowsExport()
    {
        const QString db = m_dir.filePath(QStringLiteral("export.sqlite"));
        {
            HistoryStore store(HistoryTarget::sqlite(db));
            QCOMPARE(store.open(), QString());
            // The second unit combines what CSV has to guard against: a formula sign at the start,
            // a comma and quotes.
            const QStringList units{"SN-1", "=1+2, \"x\""};
            for (int i = 0; i < units.size(); ++i) {
                RecordShape shape;
                shape.runId = QStringLiteral("run-%1").arg(i);
                shape.batch = true;
                shape.unit = units.at(i);
                shape.start = shape.start.addSecs(i);
                QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            }
        }
        const qint64 rows = count(db, QStringLiteral("SELECT COUNT(*) FROM loops"));
        QVERIFY(rows > 2);
        const Answer csv = ask({"--history", "--loops", "--database", db});
        QVERIFY2(csv.code == 0, csv.err.constData());
        const QList<QByteArray> lines = csv.out.split('\n');
        // The expected number of lines comes from the loops table itself, so the check holds
        // whatever number of loops the fixture makes, and a row dropped or repeated by the export
        // shows.
        QCOMPARE(lines.size(), rows + 2); // header, the rows, the empty rest
        QVERIFY(lines.at(0).startsWith("run_id,start_utc,station,unit,part,result,label,loop_number,"));
        QVERIFY2(csv.out.contains(",\"'=1+2, \"\"x\"\"\","), csv.out.constData());
        const Answer json = ask({"--history", "--loops", "--database", db, "--format", "json", "--unit", "SN-1"});
        QVERIFY2(json.code == 0, json.err.constData());
        const QJsonArray array = QJsonDocument::fromJson(json.out).array();
        // Both runs have the same loops, so selecting one of the two units has to give exactly
        // half the rows.
        QCOMPARE(array.size(), rows / 2);
        QJsonObject five;
        for (const QJsonValue &v : array)
            if (v.toObject().value("loop").toObject().value("label").toString() == QStringLiteral("5"))
                five = v.toObject();
        QCOMPARE(five.value("unit").toString(), QStringLiteral("SN-1"));
        QCOMPARE(five.value("loop").toObject().value("label").toString(), QStringLiteral("5"));
        QCOMPARE(five.value("loop").toObject().value("errorKinds").toObject().size(), 4);
        // The default of true makes a missing verdict fail this check; with the usual default of
        // false it would pass for a failed loop.
        QCOMPARE(five.value("loop").toObject().value("verdict").toObject().value("passed").toBool(true), false);
        // --loops answered in CSV above without being told a format. The table format, though
        // valid for the other questions, is refused here as a bad command line.
        QCOMPARE(ask({"--history", "--loops", "--format", "table", "--database", db}).code, 64);
    }

    // A unit's certificate, read back as a reader of the PDF sees it: the
    // unit, its part and station, each run with its date, length, result and
    // limits, the latest run's loops, the tool's version and commit.
    void certificateReadsBack_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("plain") << "SN-CERT-1";
        QTest::newRow("odd characters") << "Ünit \"7\" / ü";
    }
    void certificateReadsBack()
    {
        QFETCH(QString, unit);
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext not installed (scripts/install-deps installs poppler-utils)");
        const QString db = m_dir.filePath(QStringLiteral("certificate.sqlite"));
        {
            HistoryStore store(HistoryTarget::sqlite(db));
            QCOMPARE(store.open(), QString());
            for (int i = 0; i < 2; ++i) {
                RecordShape shape;
                // Both data rows write to one database, so the unit is part of the runId to keep
                // their runs apart. From the second row on the certificate also has to leave out
                // the other unit's runs.
                shape.runId = QStringLiteral("%1-run-%2").arg(unit).arg(i);
                shape.batch = true;
                shape.unit = unit;
                shape.part = QStringLiteral("PN-4711");
                shape.station = QStringLiteral("line 3");
                shape.start = QDateTime(QDate(2026, 11, 2 + i), QTime(9, 30), Qt::UTC);
                // The run of 2 November fails and that of 3 November passes, so both words have to
                // appear in the certificate, and the later run is the one whose loops are listed.
                shape.faultyLoops = i == 0 ? QList<int>{5} : QList<int>{};
                shape.result = i == 0 ? RunResult::Failed : RunResult::Passed;
                QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            }
        }
        const QString pdf = m_dir.filePath(QStringLiteral("certificate.pdf"));
        const Answer a = ask({"--history", "--database", db, "--unit", unit, "--certificate", pdf});
        QVERIFY2(a.code == 0, a.err.constData());
        QProcess reader;
        // -layout keeps what stands side by side on the page on one line of text, so phrases such
        // as the limits can be found whole. The final dash sends the text to standard output.
        reader.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        const QString text = QString::fromUtf8(reader.readAllStandardOutput());
        for (const QString &expected :
             {QStringLiteral("Test certificate"), QStringLiteral("Unit: ") + unit, QStringLiteral("Part: PN-4711"),
              QStringLiteral("Station: line 3"), QStringLiteral("2026-11-03 09:30:00 UTC"),
              QStringLiteral("2026-11-02 09:30:00 UTC"), QStringLiteral("40.0"), QStringLiteral("passed"),
              QStringLiteral("failed"), QStringLiteral("12 per loop, max 0 errors"),
              QStringLiteral("Loops of the latest run"), QStringLiteral("total"), toolVersion(), toolCommit()})
            QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        // No runs of a unit: no certificate, and nothing written.
        const QString none = m_dir.filePath(QStringLiteral("none.pdf"));
        // A unit without runs is a well-formed question with nothing to certify, hence 69. Leaving
        // out the unit altogether is a mistake in the command line, hence 64 below.
        QCOMPARE(ask({"--history", "--database", db, "--unit", "SN-NEVER", "--certificate", none}).code, 69);
        QVERIFY(!QFile::exists(none));
        QCOMPARE(ask({"--history", "--database", db, "--certificate", none}).code, 64);
    }

    // Asking must not leave an empty database behind. A missing history is no error either: the
    // code is 0 and the remark goes to the error output, apart from the answer.
    void noHistoryYetCreatesNone()
    {
        const QString db = m_dir.filePath(QStringLiteral("none/history.sqlite"));
        const Answer a = ask({"--history", "--database", db});
        QCOMPARE(a.code, 0);
        QVERIFY(a.err.contains("no run history yet"));
        QVERIFY(!QFile::exists(db));
    }

    void twoProgramsWritingAtOnce()
    {
        const QString db = m_dir.filePath(QStringLiteral("shared.sqlite"));
        // Each program writes 60 runs of its own and 20 that both of them write. That gives 2 * 60
        // + 20 = 140 runs and, at ten loops each, 1400 loop rows. A lost write would show as
        // fewer, a shared run stored twice as up to 160 runs.
        constexpr int kRuns = 60;
        constexpr int kShared = 20;
        QProcess a;
        QProcess b;
        a.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        b.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Both programs are started before either is waited for, so that their writes overlap.
        // BULK_WRITER has to be a string literal with the program's path, supplied by the build.
        a.start(QStringLiteral(BULK_WRITER), {db, "bench-a", QString::number(kRuns), QString::number(kShared)});
        b.start(QStringLiteral(BULK_WRITER), {db, "bench-b", QString::number(kRuns), QString::number(kShared)});
        QVERIFY(a.waitForFinished(240'000));
        QVERIFY(b.waitForFinished(240'000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 2 * kRuns + kShared);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM loops")), (2 * kRuns + kShared) * 10);
        // No run may be left without an end, as would happen if an unfinished state of a run
        // survived the finished one.
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs WHERE end_utc IS NULL")), 0);
        // Every run names its setup; the benches' one setup is kept once.
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs WHERE setup_key IS NOT NULL")),
                 2 * kRuns + kShared);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM setups")), 1);
    }

    // Several programs making a new history at once: each waits for the
    // others' switch to write-ahead logging instead of failing on it.
    void manyProgramsOpenANewHistoryAtOnce()
    {
        // SQLite keeps write-ahead logging as a property of the file, so the switch happens just
        // once per database. Each round therefore takes a fresh file, and several rounds give the
        // programs more chances to collide.
        constexpr int kRounds = 4;
        constexpr int kPrograms = 6;
        for (int round = 0; round < kRounds; ++round) {
            const QString db = m_dir.filePath(QStringLiteral("fresh-%1.sqlite").arg(round));
            // A QProcess can be neither copied nor moved, so the vector holds pointers to them.
            std::vector<std::unique_ptr<QProcess>> programs;
            for (int i = 0; i < kPrograms; ++i) {
                programs.push_back(std::make_unique<QProcess>());
                // Only standard output is passed through. The error output stays with the process
                // object, so that the check below can show it as the reason for a failure.
                programs.back()->setProcessChannelMode(QProcess::ForwardedOutputChannel);
                // Each program writes one run of its own under its own bench name and none shared,
                // so every round has to end with exactly six runs.
                programs.back()->start(QStringLiteral(BULK_WRITER), {db, QStringLiteral("b%1").arg(i), "1", "0"});
            }
            for (auto &p : programs) {
                QVERIFY(p->waitForFinished(120'000));
                QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
            }
            QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), kPrograms);
        }
    }
};

// A GUI application: the certificate draws its PDF with fonts.
QTEST_MAIN(TestHistoryCommand)
#include "tst_historycommand.moc"
