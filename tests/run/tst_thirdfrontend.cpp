// A third front end, written only against the engine's public face: a typed
// setup, the intents, the typed signals and the snapshot, with the recorder
// every front end uses. It runs loops 4 to 6 against zqx-sim, three exchanges
// each, the way batch mode runs "--loops 4-6 --exchanges 3", and its run
// record holds the same loops with the same figures as batch mode's for the
// same seeded faults.

#include "core/millisec.h"
#include "ports/portoutput.h"
#include "run/exchangerecord.h"
#include "run/runengine.h"
#include "run/silentview.h"
#include "stats/loopkey.h"
#include "stats/runrecorder.h"
#include "support/programdir.h"
#include "support/recordingui.h"
#include "support/scriptedsetup.h"
#include "support/simunit.h"
#include "support/waituntil.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {
constexpr int kWaitMs = 60000; // generous: a loaded 2-core machine
const QStringList kSeededFault{QStringLiteral("--loop-fault"), QStringLiteral("5:drop=20"), QStringLiteral("--seed"),
                               QStringLiteral("7")};
const QList<int> kLoops{4, 5, 6};
constexpr int kExchanges = 3;

// Shows nothing: what it is told it ignores, what the run changes in the
// setup goes into the setup.
struct QuietView : SilentView {
    explicit QuietView(ScriptedSetup &s) : setup(s) {}
    ScriptedSetup &setup;
    void showLoopStep(std::int32_t loop) override { setup.loopNumber = loop; }
    void showLoopSwitchingOff() override { setup.doLoop = false; }
    void showOverrideAddress(const QString &text) override { setup.address = text; }
};

// The record's loops: label -> exchanges, passes, errors.
QMap<QString, QList<qint64>> loopFigures(const QJsonObject &record)
{
    QMap<QString, QList<qint64>> rows;
    for (const QJsonValue &v : record.value(QStringLiteral("loops")).toArray()) {
        const QJsonObject o = v.toObject();
        rows.insert(o.value(QStringLiteral("label")).toString(),
                    {o.value(QStringLiteral("exchanges")).toInteger(-1),
                     o.value(QStringLiteral("passes")).toInteger(-1), o.value(QStringLiteral("errors")).toInteger(-1)});
    }
    return rows;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}
} // namespace

class TestThirdFrontEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameRecordAsBatchMode()
    {
        // Batch mode, against a simulator of its own with the same seed.
        QJsonObject batchRecord;
        {
            ProgramDir dir;
            SimUnit sim(QStringLiteral(ZQXSIM_PATH), dir, kSeededFault);
            QVERIFY2(sim.waitReady(kWaitMs), sim.output().constData());
            QProcess batch;
            batch.setProgram(QStringLiteral(VODRIK2_PATH));
            batch.setArguments(
                {QStringLiteral("--batch"), QStringLiteral("--settings-dir"), dir.path(), QStringLiteral("--com"),
                 QStringLiteral("1"), QStringLiteral("--switch"), QStringLiteral("com"), QStringLiteral("--lpt"),
                 QStringLiteral("2"), QStringLiteral("--loops"), QStringLiteral("4-6"), QStringLiteral("--exchanges"),
                 QString::number(kExchanges), QStringLiteral("--mode"), QStringLiteral("char"),
                 QStringLiteral("--quiet"), QStringLiteral("--report"), dir.filePath(QStringLiteral("r.json"))});
            batch.start();
            QVERIFY(batch.waitForFinished(kWaitMs));
            QVERIFY2(batch.exitCode() <= 1, batch.readAllStandardError().constData());
            batchRecord = readJson(dir.filePath(QStringLiteral("r.json")));
        }
        QVERIFY(!batchRecord.isEmpty());

        // This front end.
        ProgramDir dir;
        SimUnit sim(QStringLiteral(ZQXSIM_PATH), dir, kSeededFault);
        QVERIFY2(sim.waitReady(kWaitMs), sim.output().constData());
        ScriptedSetup setup;
        setup.doLoop = true;
        setup.useComm = true;
        setup.lpt = 2;
        setup.loopNumber = kLoops.first();
        QuietView view(setup);
        RecordingUi ui;
        RunEngine engine(setup, view, ui, dir.path());
        RunRecorder recorder(engine, setup, ui, dir.filePath(QStringLiteral("runs")));
        qsizetype next = 1;
        bool ended = false;
        QObject::connect(&engine, &RunEngine::exchangeFinished, [&](const ExchangeRecord &record) {
            if (next > kLoops.size())
                return; // the end was asked for
            const LoopKey key = LoopKey::of(record.loop, record.switched);
            if (record.loop != kLoops.at(next - 1) || recorder.statistics().row(key).exchanges < kExchanges)
                return;
            // Asked for while the exchange is still reported: it runs once
            // the exchange is over.
            if (next < kLoops.size())
                engine.selectLoop(kLoops.at(next++));
            else {
                ++next;
                engine.stopAfterExchange();
            }
        });
        QObject::connect(&engine, &RunEngine::runEnded, [&](RunEnd) { ended = true; });
        engine.guarded([&engine] {
            engine.create();
            engine.start();
        });
        QVERIFY2(waitUntil([&] { return ended; }, kWaitMs), qPrintable(ui.errors.join(u'\n')));
        QVERIFY(ui.errors.isEmpty() && ui.messages.isEmpty());
        QCOMPARE(engine.snapshot().state, RunState::Stopped);
        QCOMPARE(engine.snapshot().loop, kLoops.last());

        const QMap<QString, QList<qint64>> ours = loopFigures(readJson(recorder.jsonPath()));
        const QMap<QString, QList<qint64>> batch = loopFigures(batchRecord);
        const auto text = [](const QMap<QString, QList<qint64>> &rows) {
            QStringList lines;
            for (auto it = rows.begin(); it != rows.end(); ++it)
                lines << it.key() + u' ' + QString::number(it.value().at(0)) + u' ' +
                             QString::number(it.value().at(1)) + u' ' + QString::number(it.value().at(2));
            return lines.join(u", ");
        };
        QVERIFY2(ours == batch, qPrintable(u"ours: "_qs + text(ours) + u"\nbatch: "_qs + text(batch)));
        // The loops run are the three planned, and the seeded fault shows on
        // loop 5: where two front ends could disagree.
        QStringList run;
        for (auto it = ours.begin(); it != ours.end(); ++it)
            if (it.value().at(0) > 0)
                run << it.key();
        QCOMPARE(run, QStringList({QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}));
        for (const QString &loop : run)
            QCOMPARE(ours.value(loop).at(0), qint64(kExchanges));
        QVERIFY2(ours.value(QStringLiteral("5")).at(2) > 0, qPrintable(text(ours)));
    }
};

QTEST_GUILESS_MAIN(TestThirdFrontEnd)
#include "tst_thirdfrontend.moc"
