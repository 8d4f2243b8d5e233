// The history on the command line: import brings records in once however
// often it runs, the questions answer in each format, several programs
// writing one history at once lose and double nothing.

// Command lines read best as the literals an operator types.
#undef QT_NO_CAST_FROM_ASCII
#define QT_RESTRICTED_CAST_FROM_ASCII

#include "history/historycommand.h"
#include "commandprobe.h"
#include "history/historystore.h"
#include "history/normalizedrecord.h"
#include "recordfixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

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
    for (const char *sql :
         {"SELECT run_id, format, host, start_utc, end_utc, unit, mode, baud, progress, content_hash"
          " FROM runs ORDER BY run_id",
          "SELECT * FROM loops ORDER BY run_id, label", "SELECT * FROM setup ORDER BY run_id, setup_key",
          "SELECT * FROM setup_changes ORDER BY run_id, seq"}) {
        QSqlQuery q(store.database());
        q.exec(QLatin1String(sql));
        while (q.next()) {
            for (int i = 0; i < q.record().count(); ++i)
                text += q.value(i).toString() + QLatin1Char('|');
            text += QLatin1Char('\n');
        }
    }
    return text;
}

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

class TestHistoryCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void recognisesItsOwnCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("history") << QStringList{"vodrik2", "--history", "--by-loop"} << true;
        QTest::newRow("import") << QStringList{"vodrik2", "--history-import", "/tmp"} << true;
        QTest::newRow("import with =") << QStringList{"vodrik2", "--history-import=/tmp"} << true;
        QTest::newRow("window") << QStringList{"vodrik2"} << false;
        QTest::newRow("batch run") << QStringList{"vodrik2", "--batch", "--unit", "SN1"} << false;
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
        QVERIFY(QDir().mkpath(records + QStringLiteral("/older")));
        RecordShape window;
        RecordShape batch;
        batch.batch = true;
        batch.unit = QStringLiteral("SN-7");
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
        QCOMPARE(dump(db), once);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 4);

        // The running record's run, finished later: the newer file replaces it.
        running.ended = true;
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
                shape.faultyLoops = i == 1 ? QList<int>{} : QList<int>{5};
                shape.start = QDateTime(QDate(2026, 10, 1 + i), QTime(8, 0), Qt::UTC);
                QCOMPARE(store.write(makeRecord(shape)).outcome, HistoryStore::Outcome::Written);
            }
        }
        const Answer json = ask({"--history", "--database", db, "--format", "json"});
        QCOMPARE(json.code, 0);
        const QJsonArray runs = QJsonDocument::fromJson(json.out).array();
        QCOMPARE(runs.size(), 4);
        QCOMPARE(runs.at(0).toObject().value(QLatin1String("unit")).toString(), QStringLiteral("SN-1")); // newest
        QCOMPARE(runs.at(1).toObject().value(QLatin1String("unit")).toString(), QStringLiteral("Mc\"Kay, 3"));
        QCOMPARE(runs.at(2).toObject().value(QLatin1String("passed")).toBool(), true);

        const Answer unit = ask({"--history", "--database", db, "--unit", "Mc\"Kay, 3", "--format", "csv"});
        const QList<QByteArray> lines = unit.out.split('\n');
        QCOMPARE(lines.size(), 3); // header, one run, the empty rest
        QVERIFY2(lines.at(1).contains(",\"Mc\"\"Kay, 3\","), lines.at(1).constData());

        const Answer failed = ask({"--history", "--database", db, "--failed", "--since", "2026-10-02"});
        QCOMPARE(failed.out.count('\n'), 3); // header and two runs
        QVERIFY(failed.out.startsWith("Start "));

        const Answer byLoop = ask({"--history", "--by-loop", "--database", db, "--format", "json"});
        const QJsonArray loops = QJsonDocument::fromJson(byLoop.out).array();
        const QJsonObject five = loops.at(4).toObject();
        QCOMPARE(five.value(QLatin1String("loop")).toString(), QStringLiteral("5"));
        QCOMPARE(five.value(QLatin1String("runs")).toInteger(), 4);
        QCOMPARE(five.value(QLatin1String("unitsFailed")).toInteger(), 2);
        QVERIFY(five.value(QLatin1String("errorRatePercent")).toDouble() > 0);

        const Answer table = ask({"--history", "--by-loop", "--database", db});
        QVERIFY(table.out.startsWith("Loop"));
        QVERIFY(table.out.contains("Units failed"));
    }

    void refusesBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("format") << QStringList{"--history", "--format", "xml"};
        QTest::newRow("since") << QStringList{"--history", "--since", "yesterday"};
        QTest::newRow("limit") << QStringList{"--history", "--limit", "0"};
        QTest::newRow("both") << QStringList{"--history", "--history-import", "/tmp"};
        QTest::newRow("password") << QStringList{"--history", "--database", "postgresql://u:pw@h/db"};
        QTest::newRow("unknown option") << QStringList{"--history", "--colour"};
        QTest::newRow("settings dir missing") << QStringList{"--history", "--settings-dir", "/nonexistent/dir"};
        QTest::newRow("sync and history") << QStringList{"--history", "--history-sync"};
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
        writeFile(settings + QStringLiteral("/Vodrik2.INI"), "[PORTS]\nCOM1=/dev/null\n");
        const QString home = m_dir.filePath(QStringLiteral("home"));
        const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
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
        const QString db = m_dir.filePath(QStringLiteral("shown/history.sqlite"));
        const QString huge(10'000, u'X');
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
        QVERIFY2(csv.out.contains(",\"'=HYPERLINK(\"\"http://x\"\")\","), csv.out.left(2000).constData());
        QVERIFY(csv.out.contains(huge.toUtf8()));
        const Answer json = ask({"--history", "--database", db, "--format", "json"});
        QVERIFY(json.out.contains("\"=HYPERLINK(\\\"http://x\\\")\""));

        const Answer table = ask({"--history", "--database", db});
        QCOMPARE(table.code, 0);
        QVERIFY(!table.out.contains('\x1b'));
        QVERIFY(!table.out.contains('\a'));
        QVERIFY(!table.out.contains("\u202E"_ba));
        QVERIFY(table.out.contains("\\x1B[31mred\\x07"));
        QVERIFY(table.out.contains("\\u202Eevil"));
        const QList<QByteArray> lines = table.out.split('\n');
        for (const QByteArray &line : lines)
            QVERIFY2(line.size() < 400, line.left(100).constData());
        QVERIFY(table.out.contains(QString(47, u'X').toUtf8() + "\u2026"_ba));
        // The unit column is 48 wide (the cut unit): the 8-column CJK unit
        // and the 10-letter one are padded to it by what they show.
        const auto after = [&lines](const QByteArray &unit) {
            for (const QByteArray &line : lines)
                if (line.contains(unit))
                    return line.mid(line.indexOf(unit) + unit.size(), 60);
            return QByteArray();
        };
        QVERIFY(after("\u6d4b\u8bd5\u5355\u5143"_ba).startsWith(QByteArray(40 + 2 + 8 + 2, ' ') + "window"));
        QVERIFY(after("abcdefghij").startsWith(QByteArray(38 + 2 + 8 + 2, ' ') + "window"));
    }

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
        constexpr int kRuns = 60;
        constexpr int kShared = 20;
        QProcess a;
        QProcess b;
        a.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        b.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        a.start(QStringLiteral(BULK_WRITER), {db, "bench-a", QString::number(kRuns), QString::number(kShared)});
        b.start(QStringLiteral(BULK_WRITER), {db, "bench-b", QString::number(kRuns), QString::number(kShared)});
        QVERIFY(a.waitForFinished(240'000));
        QVERIFY(b.waitForFinished(240'000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs")), 2 * kRuns + kShared);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM loops")), (2 * kRuns + kShared) * 10);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM runs WHERE end_utc IS NULL")), 0);
        QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM setup")), (2 * kRuns + kShared) * 7);
    }

    // Several programs making a new history at once: each waits for the
    // others' switch to write-ahead logging instead of failing on it.
    void manyProgramsOpenANewHistoryAtOnce()
    {
        constexpr int kRounds = 4;
        constexpr int kPrograms = 6;
        for (int round = 0; round < kRounds; ++round) {
            const QString db = m_dir.filePath(QStringLiteral("fresh-%1.sqlite").arg(round));
            std::vector<std::unique_ptr<QProcess>> programs;
            for (int i = 0; i < kPrograms; ++i) {
                programs.push_back(std::make_unique<QProcess>());
                programs.back()->setProcessChannelMode(QProcess::ForwardedOutputChannel);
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

QTEST_GUILESS_MAIN(TestHistoryCommand)
#include "tst_historycommand.moc"
