// Reliability under faults: a pulled test or loop cable, hostile bytes on the
// wire, a log that must not grow without bound, and the stored fuzz inputs.
// The window runs with its real port layer on pseudo-terminals.

#include "../run/formfixture.h"
#include "support/runengineprobe.h"

#include "exchangerecorder.h"
#include "fuzzchecks.h"
#include "app/clickarea.h"
#include "ports/loopserialport.h"
#include "ports/testserialport.h"

#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

qint64 processCpuMs()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (qint64(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

// CPU time the whole process uses while the event loop runs for ms.
qint64 cpuWhileRunning(int ms)
{
    const qint64 before = processCpuMs();
    runEventsFor(ms);
    return processCpuMs() - before;
}

// Idle event processing may cost half the time it runs in CPU at most: far
// above what a sleeping loop uses, even under the sanitizers, and well below
// a loop spinning on one core.
constexpr qint64 idleCpuBoundMs(int ms) { return ms / 2; }

// The far end goes away: its reader stops first, so nothing polls a closed
// descriptor, then the master closes as if the cable were pulled.
void pullCable(PtyPair &pty, EchoPeer *peer)
{
    if (peer)
        if (auto *n = peer->findChild<QSocketNotifier *>())
            n->setEnabled(false);
    pty.closeMaster();
}

QString loopFailureMessage(const QString &p)
{
    return QStringLiteral("Selected LPT Port ") + p + QStringLiteral(" Not Available") + QChar(0x0D) +
           QStringLiteral("AUTO Switching LPT Port ") + p + QStringLiteral(" use off");
}

void remap(FormFixture &f, const QString &com1, const QString &com2, const QString &com3 = {})
{
    QList<QPair<int, QString>> ports{{1, com1}, {2, com2}};
    if (!com3.isEmpty())
        ports.append({3, com3});
    f.dir.mapPorts(ports, f.dir.filePath(QStringLiteral("ioports.bin")));
}

// Loop switching through the loop COM port 2, stepping every 100 ms.
void switchThroughLoopPort(FormFixture &f)
{
    f.form->Str->setChecked(false);
    f.form->chkUseLpt->setChecked(true);
    f.form->chkComm->setChecked(true);
    f.form->cmbLPTPORT->setEditText(QStringLiteral("2"));
    f.form->chkAutoS->setChecked(true);
    f.form->edt1->setText(QStringLiteral(".1"));
}

int switches(const FormFixture &f) { return f.form->edtp->text().toInt(); }

// One line of an ExchangeRecorder file.
struct Recorded {
    qint64 sendMs = 0, endMs = 0;
    QByteArray tx, outcome, rx;
    int pass = 0, errors = 0;
};

QList<Recorded> readRecord(const QString &fileName)
{
    QList<Recorded> out;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const auto unhex = [](const QByteArray &h) { return h == "-" ? QByteArray() : QByteArray::fromHex(h); };
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (line.startsWith('#') || f.size() != 8)
            continue;
        out.append({f[1].toLongLong(), f[2].toLongLong(), unhex(f[3]), f[4], unhex(f[7]), f[5].toInt(), f[6].toInt()});
    }
    return out;
}

} // namespace

class TestReliability : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pulledTestCable_data();
    void pulledTestCable();
    void pulledTestCableWhileThePumpPanelSweeps();
    void pulledLoopCable_data();
    void pulledLoopCable();
    void loopPortThatCannotBeOpened();
    void loopPortLeftOpenByAFailedSwitchIsDroppedWhenPulled();
    void hostileReplies_data();
    void hostileReplies();
    void bytesBetweenExchangesAndWhileStopped();
    void logKeepsTheNewestLines();
    void storedFuzzInputs_data();
    void storedFuzzInputs();
};

void TestReliability::pulledTestCable_data()
{
    QTest::addColumn<bool>("stringMode");
    QTest::newRow("single characters") << false;
    QTest::newRow("strings") << true;
}

void TestReliability::pulledTestCable()
{
    QFETCH(bool, stringMode);
    const int some = stringMode ? 3 : 30;
    FormFixture f;
    f.form->Str->setChecked(stringMode);
    f.startWithoutSwitching();
    QVERIFY(f.waitForPasses(some));

    pullCable(f.testPty, &f.peer);
    QVERIFY(waitUntil([&] { return !f.ui.errors.isEmpty(); }, 20000));
    QVERIFY(!RunEngineProbe::idleHandlerInstalled(f.form->engine()));
    QVERIFY(!RunEngineProbe::testCom(f.form->engine())->Open());
    const int pass = f.form->engine().snapshot().passes;
    const int errors = f.form->engine().snapshot().errors;

    // A second later: no spinning, one report, no passes; the exchange the
    // loss cut off is counted once at most, by its timer.
    const qint64 cpu = cpuWhileRunning(1000);
    QVERIFY2(cpu < idleCpuBoundMs(1000), qPrintable(QStringLiteral("%1 ms CPU in 1 s").arg(cpu)));
    QCOMPARE(f.ui.errors.size(), 1);
    QVERIFY2(f.ui.errors.first().contains(QStringLiteral("COM1")), qPrintable(f.ui.errors.first()));
    QVERIFY(f.ui.messages.isEmpty());
    QVERIFY(!f.ui.endedWith);
    QCOMPARE(f.form->engine().snapshot().passes, pass);
    QVERIFY2(f.form->engine().snapshot().errors - errors <= 1,
             qPrintable(QString::number(f.form->engine().snapshot().errors - errors)));
    // The run is over: the window is back in the stopped state.
    QVERIFY(f.form->btnStart->isEnabled() && !f.form->btnStop->isEnabled());
    QVERIFY(f.form->cmbCOMMS->isEnabled());

    // The adapter back (a new device for COM1): Start goes on counting.
    PtyPair back;
    EchoPeer backPeer(back.masterFd());
    remap(f, back.slavePath(), f.loopPty.slavePath());
    f.form->btnStart->click();
    QVERIFY(f.waitForPasses(pass + some));
    QCOMPARE(f.ui.errors.size(), 1);
    QVERIFY(!f.ui.endedWith);
}

void TestReliability::pulledTestCableWhileThePumpPanelSweeps()
{
    FormFixture f;
    TTestForm &w = *f.form;
    w.Str->setChecked(true);
    QTest::mouseDClick(w.img1, Qt::LeftButton);
    QVERIFY(!w.pnlGTest->isHidden());
    w.edtLoop->setText(QStringLiteral("1")); // a sweep step, and so a CommsSet, after every poll
    // The third poll finds the cable pulled while it waits for its answer:
    // the sweep step after it sets up a port whose device is gone.
    int polls = 0;
    f.peer.setRule([&f, &polls](const QByteArray &request) {
        if (++polls == 3) {
            QTimer::singleShot(0, &f.peer, [&f] { pullCable(f.testPty, &f.peer); });
            return QByteArray();
        }
        return request == QByteArray("\x08", 1) ? QByteArray("\x08\x68", 2) : QByteArray();
    });
    f.startWithoutSwitching();
    QVERIFY(waitUntil([&] { return f.ui.endedWith.has_value(); }, 30000));

    // The loss is told once; the reopen that failed ends the program as an
    // open at Start that fails does, saying what it could not open.
    QCOMPARE(f.ui.errors.size(), 1);
    QVERIFY2(f.ui.errors.first().startsWith(QStringLiteral("Test port COM1 (")), qPrintable(f.ui.errors.first()));
    QCOMPARE(f.ui.endings.size(), 1);
    QVERIFY2(f.ui.endings.first().startsWith(QStringLiteral("vodrik2: cannot open test port COM1 (")),
             qPrintable(f.ui.endings.first()));
    QCOMPARE(*f.ui.endedWith, 0);
    QVERIFY(f.ui.messages.isEmpty());
    QVERIFY(!RunEngineProbe::testCom(w.engine())->Open());
    QCOMPARE(f.logLines().count(QStringLiteral("Idle")), 2);
}

void TestReliability::pulledLoopCable_data()
{
    QTest::addColumn<bool>("insideSwitch");
    QTest::newRow("between two switches") << false;
    QTest::newRow("inside a switch, after its frame") << true;
}

void TestReliability::pulledLoopCable()
{
    QFETCH(bool, insideSwitch);
    FormFixture f;
    switchThroughLoopPort(f);
    std::thread puller;
    std::atomic<bool> pulled{false};
    if (insideSwitch) {
        // Each switch now waits 400 ms after its frame; the cable goes while
        // the third switch waits.
        RunEngineProbe::setMillDelay(f.form->engine(), 400);
        puller = std::thread([&] {
            for (int frames = 0; frames < 3;)
                frames += int(f.loopPty.read(3, 20000).size() / 3);
            f.loopPty.closeMaster();
            pulled = true;
        });
    }
    f.form->btnStart->click();
    QVERIFY(waitUntil([&] { return switches(f) >= 3 && f.form->engine().snapshot().passes >= 10; }, 30000));
    if (insideSwitch) {
        QVERIFY(waitUntil([&] { return pulled.load(); }, 20000));
        puller.join();
    } else {
        pullCable(f.loopPty, nullptr);
    }

    // The next switch cannot open the port: one message box, loop switching
    // off, the exchange pauses.
    QVERIFY(waitUntil([&] { return !f.ui.messages.isEmpty(); }, 20000));
    QCOMPARE(f.ui.messages, QStringList{loopFailureMessage(QStringLiteral("2"))});
    QVERIFY(f.logLines().contains(QStringLiteral("*** LPT Port 2 Not Active ***")));
    QVERIFY(!f.form->chkUseLpt->isChecked());
    QVERIFY(!f.form->engine().snapshot().loopSet);
    QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
    runEventsFor(100);
    const int pass = f.form->engine().snapshot().passes;
    const int errors = f.form->engine().snapshot().errors;
    const qint64 cpu = cpuWhileRunning(1000);
    QVERIFY2(cpu < idleCpuBoundMs(1000), qPrintable(QStringLiteral("%1 ms CPU in 1 s").arg(cpu)));
    QCOMPARE(f.ui.messages.size(), 1);
    QVERIFY(f.ui.errors.isEmpty());
    QCOMPARE(f.form->engine().snapshot().passes, pass);
    QVERIFY(f.form->engine().snapshot().errors - errors <= 1); // the last exchange's timer

    // The loop port back: Stop, switching on again, Start.
    PtyPair back;
    remap(f, f.testPty.slavePath(), back.slavePath());
    const int before = switches(f);
    f.form->btnStop->click();
    f.form->chkUseLpt->setChecked(true);
    f.form->btnStart->click();
    QVERIFY(
        waitUntil([&] { return switches(f) >= before + 2 && f.form->engine().snapshot().passes >= pass + 10; }, 30000));
    const QByteArray frames = back.read(3, 5000);
    QVERIFY(frames.size() >= 3);
    QCOMPARE(frames.at(0), '\x02');
    QCOMPARE(frames.at(2), '\x03');
    QCOMPARE(f.ui.messages.size(), 1);
    QVERIFY(f.ui.errors.isEmpty());
    f.form->btnStop->click();
}

void TestReliability::loopPortThatCannotBeOpened()
{
    FormFixture f;
    remap(f, f.testPty.slavePath(), f.loopPty.slavePath(), f.dir.filePath(QStringLiteral("no-such-tty")));
    f.form->Str->setChecked(false);
    f.form->chkUseLpt->setChecked(true);
    f.form->chkComm->setChecked(true);
    f.form->cmbLPTPORT->setEditText(QStringLiteral("3"));
    f.form->btnStart->click();

    QCOMPARE(f.ui.messages, QStringList{loopFailureMessage(QStringLiteral("3"))});
    const QStringList log = f.logLines();
    QVERIFY(log.contains(QStringLiteral("Preparing to set Loop Port to 1")));
    QVERIFY(log.contains(QStringLiteral("*** LPT Port 3 Not Active ***")));
    QVERIFY(!log.contains(QStringLiteral("Setting Loop Port to 1")));
    QVERIFY(!f.form->chkUseLpt->isChecked());
    QVERIFY(f.ui.errors.isEmpty());
    QVERIFY(!f.ui.endedWith);

    // Nothing is exchanged while the loop is not set, and nothing spins.
    const qint64 cpu = cpuWhileRunning(1000);
    QVERIFY2(cpu < idleCpuBoundMs(1000), qPrintable(QStringLiteral("%1 ms CPU in 1 s").arg(cpu)));
    QCOMPARE(f.form->engine().snapshot().passes, 0);
    QCOMPARE(f.form->engine().snapshot().errors, 0);
    QCOMPARE(f.peer.receivedCount(), 0);

    // The operator picks a loop: with switching off the loop counts as set.
    f.form->cmbLOOPChange();
    QVERIFY(f.waitForPasses(10));
    QVERIFY(f.logLines().contains(QStringLiteral("*** LPT/COM Not Active - Loop Not Set ***")));
    QCOMPARE(f.ui.messages.size(), 1);
}

void TestReliability::loopPortLeftOpenByAFailedSwitchIsDroppedWhenPulled()
{
    // A negative loop number fails after the port was opened and leaves it
    // open; losing the device then closes it without a word, and the next
    // switch reports through the loop-switching message as usual.
    FormFixture f;
    f.form->Str->setChecked(false);
    f.form->chkUseLpt->setChecked(true);
    f.form->chkComm->setChecked(true);
    f.form->cmbLPTPORT->setEditText(QStringLiteral("2"));
    f.form->cmbLOOP->setEditText(QStringLiteral("-3"));
    f.form->btnStart->click();
    QCOMPARE(f.ui.messages.size(), 1);
    QVERIFY(RunEngineProbe::loopPort(f.form->engine())->Open());

    QSignalSpy lost(RunEngineProbe::loopPort(f.form->engine()), &LoopSerialPort::deviceLost);
    pullCable(f.loopPty, nullptr);
    QVERIFY(lost.wait(10000));
    QVERIFY(!RunEngineProbe::loopPort(f.form->engine())->Open());
    const qint64 cpu = cpuWhileRunning(500);
    QVERIFY2(cpu < idleCpuBoundMs(500), qPrintable(QStringLiteral("%1 ms CPU in 0.5 s").arg(cpu)));
    QCOMPARE(lost.count(), 1);
    QCOMPARE(f.ui.messages.size(), 1);
    QVERIFY(f.ui.errors.isEmpty());
}

namespace {
enum class Reply { Random, LongBurst, Zeros, EchoThenFF, ZeroThenEcho, EchoOf00AndFF };
}

void TestReliability::hostileReplies_data()
{
    QTest::addColumn<bool>("stringMode");
    QTest::addColumn<int>("reply");
    for (bool s : {false, true}) {
        const char *mode = s ? "strings: " : "characters: ";
        const auto row = [&](const char *name, Reply r) {
            QTest::newRow(qPrintable(QLatin1String(mode) + QLatin1String(name))) << s << int(r);
        };
        row("random bytes, 0 to 300 of them", Reply::Random);
        row("5000 bytes of FFh, no echo", Reply::LongBurst);
        row("200 bytes 00h", Reply::Zeros);
        row("echo, then 300 bytes FFh", Reply::EchoThenFF);
        row("00h, then the echo", Reply::ZeroThenEcho);
        row("echo with its first byte 00h or FFh", Reply::EchoOf00AndFF);
    }
}

void TestReliability::hostileReplies()
{
    QFETCH(bool, stringMode);
    QFETCH(int, reply);
    FormFixture f;
    f.form->Str->setChecked(stringMode);
    RunEngineProbe::CommsSet(f.form->engine());
    RunEngineProbe::setLoopSet(f.form->engine(), true);
    RunEngineProbe::setRunning(f.form->engine(), true);

    const int trigger = stringMode ? 100 : 1;
    QRandomGenerator random(4711);
    QByteArray received; // what arrived of the current block
    QByteArray answered; // the whole reply to it
    int exchange = 0;
    f.peer.setRule([&](const QByteArray &bytes) {
        received += bytes;
        if (received.size() < trigger)
            return QByteArray();
        const QByteArray sent = received;
        received.clear();
        QByteArray out;
        switch (Reply(reply)) {
        case Reply::Random:
            out.resize(random.bounded(301));
            for (char &c : out)
                c = char(random.bounded(256));
            break;
        case Reply::LongBurst:
            out = QByteArray(5000, '\xFF');
            break;
        case Reply::Zeros:
            out = QByteArray(200, '\0');
            break;
        case Reply::EchoThenFF:
            out = sent + QByteArray(300, '\xFF');
            break;
        case Reply::ZeroThenEcho:
            out = '\0' + sent;
            break;
        case Reply::EchoOf00AndFF:
            out = sent;
            out[0] = exchange % 2 ? '\xFF' : '\0';
            break;
        }
        answered = out;
        return out;
    });

    const auto record = [&f] {
        return QByteArray(reinterpret_cast<const char *>(RunEngineProbe::aReceiveData(f.form->engine()).data()), 128);
    };
    QSignalSpy reported(RunEngineProbe::testCom(f.form->engine()), &TestSerialPort::OnTriggerAvail);
    const int exchanges = stringMode ? 12 : 40;
    for (exchange = 0; exchange < exchanges; ++exchange) {
        answered.clear();
        const int pass = f.form->engine().snapshot().passes;
        const int errors = f.form->engine().snapshot().errors;
        const QByteArray recordBefore = record();
        reported.clear();
        const bool result = RunEngineProbe::DataRequest(f.form->engine());
        const QByteArray sent = f.form->engine().snapshot().sent;
        QCOMPARE(sent.size(), trigger);

        // What the rules make of this reply: too short for the trigger is a
        // time-out; otherwise the bytes before the first 00h are compared.
        const QByteArray head = answered.left(trigger);
        const bool expected = answered.size() >= trigger && !head.contains('\0') && head == sent;
        const QString where =
            QStringLiteral("exchange %1, reply %2").arg(exchange).arg(QString::fromLatin1(answered.left(8).toHex()));
        QVERIFY2(result == expected, qPrintable(where));
        QVERIFY2(f.form->engine().snapshot().passes == pass + (expected ? 1 : 0), qPrintable(where));
        QVERIFY2(f.form->engine().snapshot().errors == errors + (expected ? 0 : 1), qPrintable(where));
        // The reply's first bytes up to 128 replace as many at the head of the
        // receive record; the rest of the record keeps what it held.
        QByteArray expectedRecord = recordBefore;
        if (!reported.isEmpty()) {
            const int taken = std::min(reported.first().first().toInt(), 128);
            expectedRecord.replace(0, taken, answered.left(taken));
        }
        QVERIFY2(record() == expectedRecord, qPrintable(where));
        if (!stringMode) // one step per exchange (27 wraps to 1 at the next check)
            QCOMPARE((f.form->engine().snapshot().cell - 1) % 26, (exchange + 1) % 26);

        // No wait for the rest of a long reply: the peer wrote it whole
        // before the reply could be judged, and the next send's flush
        // discards what the driver holds together with what the kernel has
        // not yet handed to it.
        QVERIFY(RunEngineProbe::testCom(f.form->engine())->InBuffUsed() <= TestSerialPort::kInputQueueSize);
    }
    QVERIFY(f.ui.errors.isEmpty());
}

void TestReliability::bytesBetweenExchangesAndWhileStopped()
{
    FormFixture f;
    QTemporaryDir dir;
    const QString recordFile = dir.filePath(QStringLiteral("record.txt"));
    // The recorder looks before and after the window's idle step: it comes
    // first, then a window of its own.
    f.form.reset();
    ExchangeRecorder recorder(recordFile);
    QVERIFY(recorder.isOpen());
    f.form = std::make_unique<TTestForm>(f.ui, f.dir.path());
    recorder.attach(*f.form);
    f.form->Str->setChecked(false);
    f.form->show();

    // Garbage on the line every few ms, between and inside exchanges alike.
    QRandomGenerator random(99);
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] {
        QByteArray junk(random.bounded(1, 200), '\0');
        for (char &c : junk)
            c = char(random.bounded(4) == 0 ? (random.bounded(2) ? 0x00 : 0xFF) : random.bounded(256));
        f.testPty.write(junk);
    });
    noise.start(5);
    f.startWithoutSwitching();
    QVERIFY(waitUntil([&] { return recorder.exchanges() >= 300; }, 60000));
    f.form->btnStop->click();
    recorder.finish();

    // Every exchange counted once, by the rules: a reply whose first byte is
    // the one sent passes, anything else is one error.
    const QList<Recorded> record = readRecord(recordFile);
    QVERIFY(record.size() >= 300);
    int pass = 0;
    int errors = 0;
    qint64 lastEnd = 0;
    for (const Recorded &r : record) {
        const QString where = QStringLiteral("exchange sent at %1").arg(r.sendMs);
        int expectPass = 0;
        int expectErrors = 1;
        if (r.outcome == "reply" && !r.rx.isEmpty() && !r.tx.isEmpty() && r.rx.at(0) == r.tx.at(0))
            std::swap(expectPass, expectErrors);
        QVERIFY2(r.outcome == "reply" || r.outcome == "timeout" || r.outcome == "between", qPrintable(where));
        if (r.outcome == "between") {
            expectPass = 0; // a timer running out between two exchanges
        }
        QVERIFY2(r.pass - pass == expectPass, qPrintable(where));
        // The previous exchange's timer may run out in a pause longer than its span.
        const int extra = (r.errors - errors) - expectErrors;
        QVERIFY2(extra == 0 || (extra == 1 && r.sendMs - lastEnd >= 270), qPrintable(where));
        pass = r.pass;
        errors = r.errors;
        lastEnd = r.endMs;
    }
    QVERIFY(pass > 0);
    QVERIFY(f.ui.errors.isEmpty());

    // Stopped: the garbage, and a 64 KB blast, are held within the input
    // buffer's bound and count nothing.
    pass = f.form->engine().snapshot().passes;
    errors = f.form->engine().snapshot().errors;
    runEventsFor(400); // the last exchange's timer is gone with the triggers
    for (int k = 0; k < 64; ++k) {
        f.testPty.write(QByteArray(1024, '\xFF'));
        runEventsFor(2); // the port reads on this thread
    }
    const qint64 cpu = cpuWhileRunning(1000);
    QVERIFY2(cpu < idleCpuBoundMs(1000), qPrintable(QStringLiteral("%1 ms CPU in 1 s").arg(cpu)));
    QVERIFY(RunEngineProbe::testCom(f.form->engine())->InBuffUsed() > 0);
    QVERIFY(RunEngineProbe::testCom(f.form->engine())->InBuffUsed() <= TestSerialPort::kInputQueueSize);
    QCOMPARE(f.form->engine().snapshot().passes, pass);
    QCOMPARE(f.form->engine().snapshot().errors, errors);

    // Quiet line again: Start flushes what piled up and passes follow.
    noise.stop();
    runEventsFor(50);
    f.form->btnStart->click();
    QVERIFY(f.waitForPasses(pass + 50));
    QVERIFY(f.ui.errors.isEmpty());
}

void TestReliability::logKeepsTheNewestLines()
{
    FormFixture f;
    constexpr int kLimit = 100000;
    QCOMPARE(f.form->mmo1->maximumBlockCount(), kLimit);
    f.form->mmo1->clear();
    constexpr int kExtra = 25;
    for (int i = 0; i < kLimit + kExtra; ++i)
        f.form->log(QStringLiteral("line %1").arg(i));
    QCOMPARE(f.form->mmo1->blockCount(), kLimit);
    const QTextDocument *doc = f.form->mmo1->document();
    QCOMPARE(doc->firstBlock().text(), QStringLiteral("line %1").arg(kExtra));
    QCOMPARE(doc->lastBlock().text(), QStringLiteral("line %1").arg(kLimit + kExtra - 1));
}

void TestReliability::storedFuzzInputs_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("file");
    const QString root = QStringLiteral(FUZZ_DIR);
    for (const char *kind : {"corpus", "regressions"}) {
        QDirIterator it(root + u'/' + QLatin1String(kind), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = QFileInfo(file).dir().dirName();
            QTest::newRow(qPrintable(QLatin1String(kind) + u'/' + target + u'/' + QFileInfo(file).fileName()))
                << target << file;
        }
    }
}

void TestReliability::storedFuzzInputs()
{
    QFETCH(QString, target);
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    const QHash<QString, std::function<QString(const QByteArray &)>> checks{
        {QStringLiteral("ini"), FuzzChecks::iniFile},
        {QStringLiteral("hextostring"), FuzzChecks::hexToString},
        {QStringLiteral("conversions"), FuzzChecks::conversions},
        {QStringLiteral("intervalrule"), FuzzChecks::intervalRule},
        {QStringLiteral("comportmap"), FuzzChecks::comPortMap},
        {QStringLiteral("initext"), FuzzChecks::iniText},
        {QStringLiteral("parportbase"), FuzzChecks::parallelPortBase},
        {QStringLiteral("batchoptions"), FuzzChecks::batchOptions},
    };
    QVERIFY2(checks.contains(target), qPrintable(target));
    const QString failure = checks.value(target)(data);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_MAIN(TestReliability)
#include "tst_reliability.moc"
