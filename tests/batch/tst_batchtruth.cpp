// Batch mode's figures against the simulator's exchange log, the truth of
// what happened on each loop: for every loop, the exchanges, the errors and
// the verdict in the JSON record, the CSV table and the JUnit file equal what
// the unit saw. A healthy unit always passes; a loop on which the log shows a
// fault fails, and no other.

#include "loopbyloop.h"
#include "support/junitcases.h"
#include "support/programdir.h"
#include "support/simunit.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTest>

#include <optional>

namespace {
constexpr int kStartMs = 30000; // generous: a loaded 2-core machine
constexpr int kLoopMs = 30000; // for one loop of a few exchanges, as generous
constexpr int kStringLength = 100;

// One loop as the unit saw it.
struct Truth {
    qint64 exchanges = 0;
    qint64 errors = 0;
};

// The exchange log: rx_ms, tx_ms, loop, rx_hex, tx_hex, actions. Single
// characters: every byte received is one exchange. Strings: every 100 bytes
// received are one block, faulty when any chunk of it was.
QMap<int, Truth> truthFrom(const QByteArray &log, bool stringMode)
{
    QMap<int, Truth> truth;
    QMap<int, qint64> blockBytes;
    QMap<int, bool> blockFaulty;
    for (const QByteArray &line : log.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> c = line.split('\t');
        if (c.size() != 6 || c.at(3) == "-")
            continue;
        const int loop = c.at(2) == "-" ? 0 : c.at(2).toInt();
        const qint64 bytes = c.at(3).size() / 2;
        const bool faulty = c.at(5).contains("drop") || c.at(5).contains("corrupt") || c.at(5).contains("silent");
        Truth &t = truth[loop];
        if (!stringMode) {
            t.exchanges += bytes;
            if (faulty)
                t.errors += bytes; // one byte per chunk: the tool sends one and waits
            continue;
        }
        blockBytes[loop] += bytes;
        blockFaulty[loop] = blockFaulty.value(loop) || faulty;
        while (blockBytes[loop] >= kStringLength) {
            blockBytes[loop] -= kStringLength;
            ++t.exchanges;
            if (blockFaulty[loop])
                ++t.errors;
            blockFaulty[loop] = false;
        }
    }
    return truth;
}

struct Figures {
    qint64 exchanges = -1;
    qint64 errors = -1;
    bool passed = false;
};

QMap<QString, Figures> jsonFigures(const QJsonObject &record)
{
    QMap<QString, Figures> rows;
    for (const QJsonValue &v : record.value(u"loops"_qs).toArray()) {
        const QJsonObject o = v.toObject();
        Figures f{o.value(u"exchanges"_qs).toInteger(-1), o.value(u"errors"_qs).toInteger(-1),
                  o.value(u"verdict"_qs).toObject().value(u"passed"_qs).toBool()};
        rows.insert(o.value(u"label"_qs).toString(), f);
    }
    return rows;
}

QMap<QString, Figures> csvFigures(const QByteArray &csv)
{
    QMap<QString, Figures> rows;
    const QList<QByteArray> lines = csv.split('\n');
    if (lines.isEmpty())
        return rows;
    const QList<QByteArray> header = lines.first().trimmed().split(',');
    const qsizetype exchanges = header.indexOf("Exchanges");
    const qsizetype errors = header.indexOf("Errors");
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).trimmed().split(',');
        if (fields.size() != header.size())
            continue;
        rows.insert(QString::fromUtf8(fields.at(0)),
                    Figures{fields.at(exchanges).toLongLong(), fields.at(errors).toLongLong(), false});
    }
    return rows;
}

// One batch run against a fresh simulator started with simArgs; the
// simulator's exchange log, the reports and standard error come back.
struct Ran {
    QString failure; // empty when both programs ran
    int exitCode = -1;
    QString errors;
    QByteArray log;
    QJsonObject record;
    QByteArray csv;
    QByteArray junit;
};

Ran runAgainstSim(const QStringList &simArgs, const QStringList &batchArgs)
{
    Ran ran;
    ProgramDir dir;
    {
        SimUnit sim(QStringLiteral(ZQXSIM_PATH), dir, simArgs);
        if (!sim.waitReady(kStartMs)) {
            ran.failure = u"the simulator never got ready: "_qs + QString::fromLocal8Bit(sim.output());
            return ran;
        }

        QProcess batch;
        batch.setProgram(QStringLiteral(VODRIK2_PATH));
        batch.setArguments(QStringList{u"--batch"_qs, u"--settings-dir"_qs, dir.path(), u"--com"_qs, u"1"_qs,
                                       u"--report"_qs, dir.filePath(u"r.json"_qs), u"--csv"_qs,
                                       dir.filePath(u"r.csv"_qs), u"--junit"_qs, dir.filePath(u"j.xml"_qs)} +
                           batchArgs);
        batch.start();
        QByteArray errors;
        ran.failure = waitLoopByLoop(batch, kStartMs + kLoopMs, kLoopMs, &errors);
        ran.errors = QString::fromLocal8Bit(errors);
        ran.exitCode = batch.exitStatus() == QProcess::NormalExit ? batch.exitCode() : -1;
    } // the simulator ends here, its log complete
    ran.log = dir.readFile(u"exchange.log"_qs);
    ran.record = QJsonDocument::fromJson(dir.readFile(u"r.json"_qs)).object();
    ran.csv = dir.readFile(u"r.csv"_qs);
    ran.junit = dir.readFile(u"j.xml"_qs);
    return ran;
}
} // namespace

class TestBatchTruth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figuresAreTheUnits_data();
    void figuresAreTheUnits();
    void limitsHoldAtTheBoundary_data();
    void limitsHoldAtTheBoundary();

private:
    // What the seeded unit of the boundary rows does, from its first run.
    std::optional<QMap<int, Truth>> m_seededTruth;
};

void TestBatchTruth::figuresAreTheUnits_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("loops");
    QTest::addColumn<int>("exchanges");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("loopSwitch");
    // Healthy units: every loop passes.
    QTest::newRow("healthy, 1 each, loop port") << QStringList{} << u"1-8"_qs << 1 << u"char"_qs << u"com"_qs;
    QTest::newRow("healthy, 1 each, parallel port") << QStringList{} << u"1-8"_qs << 1 << u"char"_qs << u"lpt"_qs;
    QTest::newRow("healthy strings, 2 each") << QStringList{} << u"7-8"_qs << 2 << u"string"_qs << u"com"_qs;
    // One faulty loop, its fault drawn from a fixed seed.
    QTest::newRow("drop 20 % on 5, seed 7") << QStringList{u"--loop-fault"_qs, u"5:drop=20"_qs, u"--seed"_qs, u"7"_qs}
                                            << u"4-6"_qs << 3 << u"char"_qs << u"com"_qs;
    QTest::newRow("corrupt 30 % on 2, seed 3")
        << QStringList{u"--loop-fault"_qs, u"2:corrupt=30"_qs, u"--seed"_qs, u"3"_qs} << u"1-3"_qs << 4 << u"char"_qs
        << u"lpt"_qs;
    QTest::newRow("drop 1 % of string bytes on 3, seed 11")
        << QStringList{u"--loop-fault"_qs, u"3:drop=1"_qs, u"--seed"_qs, u"11"_qs} << u"2-4"_qs << 5 << u"string"_qs
        << u"lpt"_qs;
    // Exactly one error on one loop: the limit "0 errors" must fail it.
    QTest::newRow("one dropped echo on 5")
        << QStringList{u"--loop-fault"_qs, u"5:drop=100"_qs} << u"4-6"_qs << 1 << u"char"_qs << u"com"_qs;
    QTest::newRow("one silent exchange on 2")
        << QStringList{u"--loop-fault"_qs, u"2:silent"_qs} << u"1-3"_qs << 1 << u"char"_qs << u"lpt"_qs;
    QTest::newRow("one cut string on 6") << QStringList{u"--loop-fault"_qs, u"6:drop=100"_qs} << u"5-7"_qs << 1
                                         << u"string"_qs << u"com"_qs;
}

void TestBatchTruth::figuresAreTheUnits()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, loops);
    QFETCH(int, exchanges);
    QFETCH(QString, mode);
    QFETCH(QString, loopSwitch);

    const Ran ran = runAgainstSim(simArgs, {u"--switch"_qs, loopSwitch, u"--lpt"_qs,
                                            loopSwitch == u"com"_qs ? u"2"_qs : u"1"_qs, u"--loops"_qs, loops,
                                            u"--exchanges"_qs, QString::number(exchanges), u"--mode"_qs, mode});
    QVERIFY2(ran.failure.isEmpty(), qPrintable(ran.failure + u'\n' + ran.errors));
    const QString &errors = ran.errors;
    const QMap<int, Truth> truth = truthFrom(ran.log, mode == u"string"_qs);
    const QJsonObject &record = ran.record;
    QVERIFY2(!record.isEmpty(), qPrintable(errors));
    const QMap<QString, Figures> json = jsonFigures(record);
    const QMap<QString, Figures> csv = csvFigures(ran.csv);
    const QMap<QString, JUnitCase> junit = readJUnitCases(ran.junit);

    // Nothing the unit saw outside the planned loops (none before the first
    // selection, none in flight across a switch).
    QVERIFY2(!truth.contains(0), "exchanges before any loop was selected");
    bool anyFault = false;
    const QStringList bounds = loops.split(u'-');
    for (int loop : QList<int>(truth.keys()))
        QVERIFY2(loop >= bounds.first().toInt() && loop <= bounds.last().toInt(), qPrintable(QString::number(loop)));
    for (int loop = bounds.first().toInt(); loop <= bounds.last().toInt(); ++loop) {
        const QString label = QString::number(loop);
        const Truth t = truth.value(loop);
        const QString where = u"loop "_qs + label + u": "_qs + errors;
        QVERIFY2(t.exchanges == exchanges, qPrintable(where + u" unit saw "_qs + QString::number(t.exchanges)));
        QVERIFY2(json.contains(label), qPrintable(where));
        QCOMPARE(json[label].exchanges, t.exchanges);
        QCOMPARE(json[label].errors, t.errors);
        QCOMPARE(csv.value(label).exchanges, t.exchanges);
        QCOMPARE(csv.value(label).errors, t.errors);
        const bool shouldPass = t.errors == 0;
        anyFault = anyFault || !shouldPass;
        QVERIFY2(json[label].passed == shouldPass, qPrintable(where));
        const JUnitCase c = junit.value(u"loop "_qs + label);
        QVERIFY2(c.passed() == shouldPass, qPrintable(where + c.text));
        if (!shouldPass) {
            QCOMPARE(c.kind, u"failure"_qs);
            QVERIFY2(c.text.startsWith(u"exchanges %1, passes %2, errors %3"_qs.arg(t.exchanges)
                                           .arg(t.exchanges - t.errors)
                                           .arg(t.errors)),
                     qPrintable(c.text));
        }
    }
    QCOMPARE(junit.size(), qsizetype(bounds.last().toInt() - bounds.first().toInt() + 1));
    QCOMPARE(ran.exitCode, anyFault ? 1 : 0);
    QCOMPARE(record.value(u"verdict"_qs).toObject().value(u"passed"_qs).toBool(), !anyFault);
}

// The limits at the figure the unit's own log gives: a loop with as many
// errors as allowed, or an error rate equal to the limit, passes.
void TestBatchTruth::limitsHoldAtTheBoundary_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("belowBy"); // the limit lies this far below the figure
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--max-errors at the count passes") << u"count"_qs << 0 << 0;
    QTest::newRow("--max-errors one below the count fails") << u"count"_qs << 1 << 1;
    QTest::newRow("--max-error-rate at the measured rate passes") << u"rate"_qs << 0 << 0;
}

void TestBatchTruth::limitsHoldAtTheBoundary()
{
    QFETCH(QString, limit);
    QFETCH(int, belowBy);
    QFETCH(int, exitCode);
    const QStringList simArgs{u"--loop-fault"_qs, u"5:drop=20"_qs, u"--seed"_qs, u"7"_qs};
    const QStringList run{u"--switch"_qs, u"com"_qs,         u"--lpt"_qs, u"2"_qs,      u"--loops"_qs,
                          u"4-6"_qs,      u"--exchanges"_qs, u"3"_qs,     u"--mode"_qs, u"char"_qs};
    if (!m_seededTruth) {
        const Ran first = runAgainstSim(simArgs, run);
        QVERIFY2(first.failure.isEmpty(), qPrintable(first.failure + u'\n' + first.errors));
        m_seededTruth = truthFrom(first.log, false);
    }
    qint64 worstErrors = 0;
    double worstRate = 0;
    for (const Truth &t : *m_seededTruth) {
        worstErrors = std::max(worstErrors, t.errors);
        worstRate = std::max(worstRate, 100.0 * double(t.errors) / double(t.exchanges));
    }
    QVERIFY2(worstErrors > 0, "the seeded fault gave no error: the boundary lies nowhere");

    QStringList limits;
    if (limit == u"count"_qs)
        limits << u"--max-errors"_qs << QString::number(worstErrors - belowBy);
    else
        limits << u"--max-error-rate"_qs << QString::number(worstRate, 'g', 17);
    const Ran ran = runAgainstSim(simArgs, run + limits);
    QVERIFY2(ran.failure.isEmpty(), qPrintable(ran.failure + u'\n' + ran.errors));
    // The same seed draws the same faults: the boundary is where it was.
    const QMap<int, Truth> truth = truthFrom(ran.log, false);
    QCOMPARE(truth.keys(), m_seededTruth->keys());
    for (int loop : truth.keys())
        QVERIFY2(truth[loop].errors == m_seededTruth->value(loop).errors, qPrintable(QString::number(loop)));
    QVERIFY2(ran.exitCode == exitCode, qPrintable(limits.join(u' ') + u": "_qs + ran.errors));
}

QTEST_GUILESS_MAIN(TestBatchTruth)
#include "tst_batchtruth.moc"
