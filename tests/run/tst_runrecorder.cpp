// The run's statistics and record as the window's runs feed them: what a Start
// records, the loop rows, the setup changes, the file at each end, and a
// record that cannot be written.

#include "formfixture.h"
#include "stats/runrecorder.h"
#include "../stats/schemavalidator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {
// Gives an empty object if the file cannot be opened or holds no JSON object. Values looked up in
// it then come back undefined, so a missing record shows up as a failed comparison in the caller.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// An empty list means the record fits the schema. The schema path is built from the source
// directory at compile time, so the working directory of the test does not matter.
QStringList schemaErrors(const QJsonObject &record)
{
    QFile file(QStringLiteral(VODRIK_SOURCE_DIR "/docs/run-record.schema.json"));
    // An unreadable schema is returned as an error of its own. An empty list here would let every
    // record pass unchecked.
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("schema not readable")};
    return SchemaValidator(QJsonDocument::fromJson(file.readAll()).object()).validate(record);
}

// Finds a row by its label, because the loop number alone is ambiguous: the same loop can have one
// row for being switched to and another, such as "3 not switched", for running without switching.
// Without a match the result is an empty object.
QJsonObject loopRow(const QJsonObject &record, const QString &label)
{
    for (const QJsonValue &row : record.value(QStringLiteral("loops")).toArray())
        if (row.toObject().value(QStringLiteral("label")).toString() == label)
            return row.toObject();
    return {};
}
} // namespace

// Runs the form against pseudo-terminals and compares three views of the same run: the engine's
// counters, the RunRecorder's statistics in memory and the JSON record on disk. The usual path is
// to set the boxes, start, wait for passes, stop or close, and then read the file named by
// jsonPath(). The click on Stop or Close must have written the record by the time it returns,
// since the cases read it without waiting. Most cases use the window's own recorder, and records
// are checked against the documented schema where their form matters.
class TestRunRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this first and skips the test functions if it fails, so a run without the
    // redirected data directory stops before any window can write a record elsewhere.
    void initTestCase()
    {
        // The fixtures' windows write into the default directory: the test's own.
        QVERIFY(qEnvironmentVariable("XDG_DATA_HOME").contains(QStringLiteral("test-data-home")));
    }

    // Both ways of ending a run go through the same checks and differ only in the button and in
    // the word stored as the ending.
    void recordWrittenAtTheEnd_data()
    {
        QTest::addColumn<bool>("close");
        QTest::addColumn<QString>("ending");
        QTest::newRow("Stop") << false << QStringLiteral("stopped");
        QTest::newRow("Close") << true << QStringLiteral("closed");
    }
    void recordWrittenAtTheEnd()
    {
        QFETCH(bool, close);
        QFETCH(QString, ending);
        FormFixture f;
        TTestForm &w = *f.form;
        RunRecorder &recorder = w.runRecorder();
        w.Str->setChecked(false);
        w.cmbLOOP->setEditText(QStringLiteral("3"));
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(20));
        // The key holds the loop number and whether the loop was reached by switching. Here the
        // number comes from the box alone, hence false.
        QCOMPARE(recorder.currentLoop(), std::optional<LoopKey>(LoopKey::of(3, false)));
        if (close)
            w.BitBtn1->click();
        else
            w.btnStop->click();

        QVERIFY2(recorder.lastWriteError().isEmpty(), qPrintable(recorder.lastWriteError()));
        // The window's recorder is given no directory by this test, so its file must lie under the
        // default one.
        QVERIFY(recorder.jsonPath().startsWith(RunRecordWriter::defaultDirectory()));
        const QJsonObject record = readJson(recorder.jsonPath());
        QVERIFY2(schemaErrors(record).isEmpty(), qPrintable(schemaErrors(record).join(u'\n')));
        QCOMPARE(record.value(QStringLiteral("ending")).toString(), ending);
        // The setup under exactly the documented keys: the saved-settings
        // keys, as the settings file spells them, and the interval.
        const QJsonObject setup = record.value(QStringLiteral("setup")).toObject();
        // keys() returns the names sorted, so the expected list is alphabetical. Comparing the
        // whole list also catches an extra key, not just a missing one.
        QCOMPARE(setup.keys(), (QStringList{u"AutoLoop"_qs, u"Baud"_qs, u"ComP"_qs, u"DoLoop"_qs, u"Interval"_qs,
                                            u"LPort"_qs, u"Loop"_qs, u"PPort"_qs, u"SendString"_qs, u"UseComm"_qs}));
        QCOMPARE(setup.value(QStringLiteral("Loop")).toString(), QStringLiteral("3"));
        QCOMPARE(setup.value(QStringLiteral("DoLoop")).toString(), QStringLiteral("N"));
        QCOMPARE(setup.value(QStringLiteral("SendString")).toString(), QStringLiteral("N"));
        // Every key has the value the settings file got at Start.
        const QByteArray saved = f.dir.readFile(QStringLiteral("Vodrik2.INI"));
        // The line end is part of the text searched for, so that a value cannot match as the
        // beginning of a longer one: "Baud=5760" would otherwise be found in "Baud=57600". Either
        // style of line end is accepted. Interval is left out because the settings file does not
        // hold it.
        for (const QString &key : setup.keys())
            if (key != u"Interval"_qs)
                QVERIFY2(saved.contains((key + u'=' + setup.value(key).toString() + u"\r\n"_qs).toLatin1()) ||
                             saved.contains((key + u'=' + setup.value(key).toString() + u'\n').toLatin1()),
                         qPrintable(key));
        // fromString() gives a null id for text that is not a UUID, so this checks the format as
        // well as the presence.
        QVERIFY(QUuid::fromString(record.value(QStringLiteral("runId")).toString()).isNull() == false);
        const QJsonObject device = record.value(QStringLiteral("devices")).toArray().at(0).toObject();
        QCOMPARE(device.value(QStringLiteral("device")).toString(), QStringLiteral("COM1 ") + f.testPty.slavePath());
        // The window's counters and the statistics count the same passes.
        const QJsonObject row = loopRow(record, QStringLiteral("3 not switched"));
        // Read after the run has ended, when the number no longer moves. The loop's row, the end
        // counters and the statistics in memory must all agree with it.
        const int passes = w.engine().snapshot().passes;
        QCOMPARE(row.value(QStringLiteral("passes")).toInteger(), passes);
        QCOMPARE(record.value(QStringLiteral("counters"))
                     .toObject()
                     .value(QStringLiteral("end"))
                     .toObject()
                     .value(QStringLiteral("nPassCount"))
                     .toInteger(),
                 passes);
        QCOMPARE(recorder.statistics().row(LoopKey::of(3, false)).passes, passes);
        // A pseudo-terminal has no line counters.
        QVERIFY(row.value(QStringLiteral("lineErrors")).isNull());
        // This key must be missing altogether, whereas lineErrors above must be present and hold
        // null: isNull() is false for a key that does not exist.
        QVERIFY(!record.contains(QStringLiteral("lineRate")));
    }

    // The operator's changes during a run, as an operator makes them.
    void setupChangeDuringTheRun_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("expected");
        QTest::newRow("baud") << QStringLiteral("baud") << QStringLiteral("Baud=19200");
        QTest::newRow("string mode") << QStringLiteral("string") << QStringLiteral("SendString=Y");
        QTest::newRow("loop") << QStringLiteral("loop") << QStringLiteral("Loop=4");
        QTest::newRow("automatic switching") << QStringLiteral("auto") << QStringLiteral("AutoLoop=Y");
    }
    // Makes one change in the middle of a run, with real keys or mouse clicks so that the widgets'
    // own signals fire, then stops and looks for that change in the record.
    void setupChangeDuringTheRun()
    {
        QFETCH(QString, box);
        QFETCH(QString, expected);
        FormFixture f;
        TTestForm &w = *f.form;
        w.Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(3));
        // The old text is selected first so that the first key replaces it instead of adding to
        // it.
        auto typeInto = [](QComboBox *combo, const QString &text) {
            combo->setFocus();
            combo->lineEdit()->selectAll();
            QTest::keyClicks(combo->lineEdit(), text);
        };
        if (box == QLatin1String("baud"))
            typeInto(w.cmbBAUD, QStringLiteral("19200"));
        else if (box == QLatin1String("loop"))
            typeInto(w.cmbLOOP, QStringLiteral("4"));
        else if (box == QLatin1String("string"))
            QTest::mouseClick(w.Str, Qt::LeftButton);
        else
            QTest::mouseClick(w.chkAutoS, Qt::LeftButton);
        w.btnStop->click();

        const QJsonObject record = readJson(w.runRecorder().jsonPath());
        QVERIFY2(schemaErrors(record).isEmpty(), qPrintable(schemaErrors(record).join(u'\n')));
        QStringList changes;
        for (const QJsonValue &change : record.value(QStringLiteral("setupChanges")).toArray())
            changes << change[QStringLiteral("field")].toString() + u'=' + change[QStringLiteral("value")].toString();
        // Each key the operator typed into a box is a change of its own.
        QVERIFY(!changes.isEmpty());
        // Typing 19200 gives Baud=1, Baud=19, Baud=192 and so on, so only the last entry has to be
        // the finished value.
        QCOMPARE(changes.last(), expected);
        // Compares the part before the "=" of every entry, so a change to one box must not be
        // recorded as a change to another field as well.
        for (const QString &change : changes)
            QCOMPARE(change.section(u'=', 0, 0), expected.section(u'=', 0, 0));
        // The loop number is a single key, so the new loop is selected exactly once. It stays in
        // the "not switched" rows because the box was edited without any switching.
        if (box == QLatin1String("loop")) {
            QCOMPARE(w.runRecorder().currentLoop(), std::optional<LoopKey>(LoopKey::of(4, false)));
            QCOMPARE(w.runRecorder().statistics().row(LoopKey::of(4, false)).timesSelected, 1);
        }
        QVERIFY(f.ui.errors.isEmpty());
    }

    // Loop selections by the automatic step through the loop COM port.
    void switchedLoopsCountApart()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        RunRecorder &recorder = w.runRecorder();
        stepLoopsThroughLoopPort(w, QStringLiteral(".1"), 10);
        // Attached before Start so that no update of the run is missed.
        QSignalSpy changed(&recorder, &RunRecorder::statisticsChanged);
        w.btnStart->click();
        // Loop 3 comes after 1 and 2 in the stepping, so once it has five passes the two before it
        // have had their turn.
        QVERIFY(waitUntil([&] { return recorder.statistics().row(LoopKey::of(3, true)).passes >= 5; }, 60000));
        QVERIFY(!changed.isEmpty());
        w.btnStop->click();

        const QJsonObject record = readJson(recorder.jsonPath());
        QVERIFY2(schemaErrors(record).isEmpty(), qPrintable(schemaErrors(record).join(u'\n')));
        // The automatic steps move through the loops too, but they are not changes made by the
        // operator and must leave this list empty.
        QVERIFY(record.value(QStringLiteral("setupChanges")).toArray().isEmpty());
        for (int loop : {1, 2, 3}) {
            const LoopCounters &row = recorder.statistics().row(LoopKey::of(loop, true));
            QVERIFY(row.timesSelected >= 1);
            QVERIFY(row.passes >= 1);
        }
        // Even the first loop was reached by switching, so nothing may be counted in its "not
        // switched" row.
        QCOMPARE(recorder.statistics().row(LoopKey::of(1, false)).exchanges, 0);
        // The test port is the first entry of the list and the device used for switching the
        // second, here the pseudo-terminal behind COM2.
        QCOMPARE(record.value(QStringLiteral("devices"))
                     .toArray()
                     .at(1)
                     .toObject()
                     .value(QStringLiteral("device"))
                     .toString(),
                 QStringLiteral("COM2 ") + f.loopPty.slavePath());
        QVERIFY(f.ui.errors.isEmpty());
    }

    // The record names the device that really took the parallel port's
    // writes: here the file standing in for the I/O ports.
    void parallelSwitchNamesItsDevice()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        w.Str->setChecked(false);
        // Selects the parallel port for switching and turns the loop COM port off, so the second
        // device in the record has to be the parallel one.
        w.chkUseLpt->setChecked(true);
        w.chkComm->setChecked(false);
        w.btnStart->click();
        QVERIFY(f.waitForPasses(2));
        w.btnStop->click();
        const QJsonArray devices = readJson(w.runRecorder().jsonPath()).value(QStringLiteral("devices")).toArray();
        // Exactly two: the test port and the output that was used. The loop COM port is turned off
        // and must not be listed.
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices.at(1).toObject().value(QStringLiteral("role")).toString(), QStringLiteral("port output"));
        QCOMPARE(devices.at(1).toObject().value(QStringLiteral("device")).toString(),
                 f.dir.filePath(QStringLiteral("ioports.bin")));
    }

    // Written every period during the run: a crash loses at most one period.
    void periodicWriteDuringTheRun()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        RunRecorder &recorder = w.runRecorder();
        // A short period brings the first write within moments of the start.
        recorder.setPeriodicWriteInterval(50);
        w.Str->setChecked(false);
        f.startWithoutSwitching();
        // The path is empty until a run has begun, and the file may follow later than its name, so
        // both are awaited.
        QVERIFY(waitUntil([&] { return !recorder.jsonPath().isEmpty() && QFile::exists(recorder.jsonPath()); }, 20000));
        const QJsonObject record = readJson(recorder.jsonPath());
        QCOMPARE(record.value(QStringLiteral("ending")).toString(), QStringLiteral("running"));
        // The key has to be present with null while the run goes on. Leaving it out would fail
        // here, since isNull() is false for a missing key.
        QVERIFY(record.value(QStringLiteral("end")).isNull());
        const QString runId = record.value(QStringLiteral("runId")).toString();
        QVERIFY(!QUuid::fromString(runId).isNull());
        w.btnStop->click();
        const QJsonObject last = readJson(recorder.jsonPath());
        QCOMPARE(last.value(QStringLiteral("ending")).toString(), QStringLiteral("stopped"));
        // One run, one id, in every write of its record; the next run another.
        QCOMPARE(last.value(QStringLiteral("runId")).toString(), runId);
        f.startWithoutSwitching();
        w.btnStop->click();
        // The path is asked for again because the next run need not write to the same file.
        QVERIFY(readJson(recorder.jsonPath()).value(QStringLiteral("runId")).toString() != runId);
    }

    // Batch mode's end: one write, holding the verdicts, never an ended
    // record without them first.
    void batchEndWrittenOnceWithItsVerdicts()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        RunRecorder &recorder = w.runRecorder();
        recorder.setBatchDetails(QStringLiteral("SN-1"), std::nullopt,
                                 {{QStringLiteral("loops"), QStringLiteral("1")}});
        // Must be set before the run ends: from then on Stop alone no longer writes the ended
        // record.
        recorder.holdEndForVerdicts(true);
        QList<QJsonObject> ends;
        // Collects only records whose end is filled in. Writes made while the run is still going
        // carry null there and are left out of the count.
        connect(&recorder, &RunRecorder::recordWritten, this, [&ends](const QJsonObject &record) {
            if (!record.value(QStringLiteral("end")).isNull())
                ends.append(record);
        });
        w.Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(f.waitForPasses(3));
        w.btnStop->click();
        // The run is over at this point, but its record is still held back until the verdicts are
        // set.
        QVERIFY(ends.isEmpty());
        recorder.setVerdicts({{LoopKey::of(1, false), true, QString()}}, true);
        // An empty string means the write succeeded. This call makes the one write that holds both
        // the ending and the verdict.
        QCOMPARE(recorder.saveNow(), QString());
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.at(0).value(QStringLiteral("ending")).toString(), QStringLiteral("stopped"));
        QCOMPARE(ends.at(0).value(QStringLiteral("verdict")).toObject().value(QStringLiteral("passed")).toBool(), true);
        // What the signal handed out and what is on disk must be the same record.
        QCOMPARE(readJson(recorder.jsonPath()), ends.at(0));
    }

    // A record that cannot be written is said once and the run goes on.
    void unwritableRecordSaidOnce()
    {
        FormFixture f;
        TTestForm &w = *f.form;
        QTemporaryDir temporary;
        // A regular file stands where a directory would be needed, so creating "runs" below it
        // fails for any user, even one whom file permissions would not stop.
        const QString blocked = temporary.filePath(QStringLiteral("file"));
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A second recorder on the same engine, beside the window's own. Only this one is pointed
        // at the blocked path.
        RunRecorder recorder(w.engine(), w, f.ui, blocked + QStringLiteral("/runs"));
        QCOMPARE(recorder.saveNow().isEmpty(), false); // nothing started yet
        // With a 20 ms period many writes are attempted, which gives a repeated message every
        // chance to appear.
        recorder.setPeriodicWriteInterval(20);
        w.Str->setChecked(false);
        f.startWithoutSwitching();
        QVERIFY(waitUntil([&] { return !recorder.lastWriteError().isEmpty(); }, 20000));
        // The baseline is taken after the first failure, so the next 20 passes show that the run
        // was not disturbed by it.
        const int passes = w.engine().snapshot().passes;
        QVERIFY(f.waitForPasses(passes + 20));
        QVERIFY(!recorder.saveNow().isEmpty());
        w.btnStop->click();
        QStringList said;
        for (const QString &line : f.ui.diagnostics.list())
            if (line.contains(QStringLiteral("Run record not written")))
                said << line;
        // At least the periodic write and the saveNow() above have failed by now, yet only one
        // line may have been said. The caller of saveNow() still gets its error text each time.
        QCOMPARE(said.size(), 1);
        // The window's own recorder wrote to its usual directory, so the other one's failure must
        // not show in it.
        QVERIFY(w.runRecorder().lastWriteError().isEmpty());
    }
};

QTEST_MAIN(TestRunRecorder)
#include "tst_runrecorder.moc"
