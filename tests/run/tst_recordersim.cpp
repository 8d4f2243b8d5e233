// End to end against the simulator: a run stepping through the loops on the
// loop COM port, one loop faulty; the run's statistics count each loop as the
// simulator's own exchange log does.

#include "formfixture.h"

#include "app/ttestform.h"
#include "run/runengine.h"
#include "stats/runrecorder.h"
#include "support/simwindow.h"
#include "support/waituntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {
constexpr int kWaitMs = 30000; // generous: a loaded 2-core machine

struct SimCounts {
    qint64 exchanges = 0;
    qint64 drops = 0;
};

// Single characters: one log line per byte the unit received, with the loop
// it was on ("-" before any) and what it did.
QMap<int, SimCounts> countsPerLoop(const QByteArray &log)
{
    QMap<int, SimCounts> counts;
    for (const QByteArray &line : log.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> columns = line.split('\t');
        if (columns.size() != 6 || columns.at(2) == "-")
            continue;
        SimCounts &c = counts[columns.at(2).toInt()];
        c.exchanges += columns.at(3).size() / 2;
        if (columns.at(5).contains("drop"))
            c.drops += columns.at(3).size() / 2;
    }
    return counts;
}
} // namespace

class TestRecorderSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void faultyLoopCountsAsTheUnitSaw()
    {
        SimWindow bench(QStringLiteral(ZQXSIM_PATH), {QStringLiteral("--loop-fault"), QStringLiteral("5:drop=30"),
                                                      QStringLiteral("--seed"), QStringLiteral("7")});
        QVERIFY2(bench.open(kWaitMs), bench.sim.output().constData());
        {
            TTestForm &w = *bench.form;
            RunRecorder &recorder = w.runRecorder();
            w.cmbLOOP->setEditText(QStringLiteral("1"));
            stepLoopsThroughLoopPort(w, QStringLiteral(".5"), 20);
            w.btnStart->click();
            // Once round all eight loops, and back on loop 1.
            QVERIFY(waitUntil(
                [&] {
                    const LoopStatistics &s = recorder.statistics();
                    return s.row(LoopKey::of(8, true)).exchanges > 0 && s.currentLoop() == LoopKey::of(1, true) &&
                           s.row(LoopKey::of(1, true)).timesSelected >= 2;
                },
                45000));
            w.btnStop->click();
            QVERIFY(bench.ui.errors.isEmpty());

            const LoopStatistics &s = recorder.statistics();
            QMap<int, SimCounts> unit;
            // Every byte sent has reached the unit's log.
            QVERIFY(waitUntil(
                [&] {
                    unit = countsPerLoop(bench.sim.exchangeLog());
                    qint64 logged = 0;
                    for (const SimCounts &c : unit)
                        logged += c.exchanges;
                    return logged == s.total().exchanges + s.total().abandoned;
                },
                kWaitMs));

            const QJsonObject record = QJsonDocument::fromJson([&] {
                                           QFile file(recorder.jsonPath());
                                           return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                                       }())
                                           .object();
            QMap<int, QJsonObject> rows;
            for (const QJsonValue &row : record.value(QStringLiteral("loops")).toArray())
                if (row[QStringLiteral("label")].toString() == QString::number(row[QStringLiteral("loop")].toInt()))
                    rows[row[QStringLiteral("loop")].toInt()] = row.toObject();
            for (int loop = 1; loop <= 8; ++loop) {
                const QJsonObject row = rows.value(loop);
                const SimCounts c = unit.value(loop);
                QCOMPARE(row[QStringLiteral("exchanges")].toInteger() + row[QStringLiteral("abandoned")].toInteger(),
                         c.exchanges);
                // Every byte the unit dropped is a time-out, and nothing else failed.
                QCOMPARE(row[QStringLiteral("errors")].toInteger(), c.drops);
                QCOMPARE(row[QStringLiteral("errorKinds")][QStringLiteral("timeOut")].toInteger(), c.drops);
                if (loop != 5)
                    QCOMPARE(c.drops, 0);
            }
            QVERIFY(unit.value(5).drops > 0);
            QVERIFY(rows.value(5)[QStringLiteral("exchanges")].toInteger() > 0);
        }
        bench.form.reset();
        QVERIFY(bench.sim.stop(kWaitMs));
    }
};

QTEST_MAIN(TestRecorderSim)
#include "tst_recordersim.moc"
