// The window against zqx-sim playing the line at its real speed: on a healthy
// unit nothing counts as an error at the rates the baud box lists, however
// long the block takes on the wire, and a rate changed under an exchange
// counts nothing twice.

#include "app/ttestform.h"
#include "run/runengine.h"
#include "support/simwindow.h"
#include "support/waituntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QPlainTextEdit>

namespace {
constexpr int kStartMs = 30000; // generous: a loaded 2-core machine

// zqx-sim playing the line at its real speed, with these options.
QStringList onTheWire(const QStringList &extra = {})
{
    return QStringList{QStringLiteral("--quiet"), QStringLiteral("--wire")} + extra;
}

// Requests the unit has taken in, as the exchange log lists them.
int requests(const SimUnit &sim)
{
    int n = 0;
    for (const QByteArray &line : sim.exchangeLog().split('\n'))
        n += !line.isEmpty() && !line.startsWith('#');
    return n;
}

struct Outcomes {
    int pass = 0;
    int failed = 0; // time-out, mismatch, short reply
    int abandoned = 0;
    int judged() const { return pass + failed; }
};

void track(RunEngine &engine, Outcomes &o)
{
    QObject::connect(&engine, &RunEngine::exchangeFinished, &engine, [&o](const ExchangeRecord &r) {
        switch (r.outcome) {
        case ExchangeOutcome::Pass:
            ++o.pass;
            break;
        case ExchangeOutcome::Abandoned:
            ++o.abandoned;
            break;
        case ExchangeOutcome::NotSent:
            break;
        default:
            ++o.failed;
        }
    });
}

// Picks the next or the previous rate of the baud box's list with the arrow
// keys, as the operator may; the box reports it as picked.
void stepBaud(TTestForm &w, bool down)
{
    const QString before = w.cmbBAUD->currentText();
    QTest::keyClick(w.cmbBAUD, down ? Qt::Key_Down : Qt::Key_Up);
    QVERIFY(w.cmbBAUD->currentText() != before);
}

// Types `text` into the baud box one key every `gapMs`, each key an event of
// its own, so it arrives in whatever wait the run is in, as typing does.
void typeLater(QComboBox *box, const QString &text, int gapMs)
{
    box->lineEdit()->selectAll();
    for (qsizetype i = 0; i < text.size(); ++i)
        QTimer::singleShot(int(gapMs * (i + 1)), box,
                           [box, c = text.at(i)] { QTest::keyClick(box->lineEdit(), c.toLatin1()); });
}
} // namespace

class TestWire : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void healthyLineCountsNoError_data();
    void healthyLineCountsNoError();
    void rateChangeDuringAStringExchangeCountsNothingTwice();
    void typingARateDuringAStringRunCountsNoError();
};

void TestWire::healthyLineCountsNoError_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<bool>("stringMode");
    QTest::addColumn<int>("usbLatencyMs");
    QTest::addColumn<int>("passes");
    // 1200 baud in string mode: 101 characters are 842 ms on the wire, longer
    // than the 12 ticks the exchange arms.
    QTest::newRow("string 1200") << u"1200"_qs << true << 0 << 3;
    QTest::newRow("string 1200, USB 16 ms") << u"1200"_qs << true << 16 << 3;
    QTest::newRow("single 1200") << u"1200"_qs << false << 0 << 40;
    QTest::newRow("string 115200, USB 16 ms") << u"115200"_qs << true << 16 << 20;
    QTest::newRow("single 115200, USB 16 ms") << u"115200"_qs << false << 16 << 40;
}

void TestWire::healthyLineCountsNoError()
{
    QFETCH(QString, baud);
    QFETCH(bool, stringMode);
    QFETCH(int, usbLatencyMs);
    QFETCH(int, passes);
    SimWindow bench(
        QStringLiteral(ZQXSIM_PATH),
        onTheWire(usbLatencyMs > 0 ? QStringList{u"--usb-latency"_qs, QString::number(usbLatencyMs)} : QStringList{}));
    QVERIFY2(bench.open(kStartMs), bench.sim.output().constData());
    TTestForm &w = *bench.form;
    Outcomes o;
    track(w.engine(), o);
    w.Str->setChecked(stringMode);
    w.cmbBAUD->setEditText(baud);
    w.btnStart->click();
    QVERIFY2(waitUntil([&] { return o.pass >= passes || o.failed > 0; }, 120000),
             bench.sim.exchangeLog().right(2000).constData());
    w.btnStop->click();
    QCOMPARE(o.failed, 0);
    QCOMPARE(w.engine().snapshot().errors, 0);
    QVERIFY(w.engine().snapshot().passes >= passes);
    QVERIFY(bench.ui.errors.isEmpty());
    bench.ui.failOnUnseen();
}

void TestWire::rateChangeDuringAStringExchangeCountsNothingTwice()
{
    SimWindow bench(QStringLiteral(ZQXSIM_PATH), onTheWire());
    QVERIFY2(bench.open(kStartMs), bench.sim.output().constData());
    TTestForm &w = *bench.form;
    Outcomes o;
    track(w.engine(), o);
    w.Str->setChecked(true);
    w.cmbBAUD->setEditText(u"1200"_qs);
    w.btnStart->click();
    QVERIFY(waitUntil([&] { return o.pass >= 1 || o.failed > 0; }, 60000));
    // A block takes 842 ms to come back at 1200 baud: the rate is changed as
    // soon as the unit has the next one, from an event inside the exchange's
    // wait, as the operator's pick arrives. A machine that stalls past the
    // echo gets another try.
    for (int attempt = 0; attempt < 3 && o.abandoned == 0; ++attempt) {
        const int before = requests(bench.sim);
        bool changed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &w, [&] {
            if (!changed && requests(bench.sim) > before) {
                changed = true;
                stepBaud(w, attempt % 2 == 0);
            }
        });
        watch.start(5);
        QVERIFY(waitUntil([&] { return changed; }, 60000));
        watch.stop();
        const int passes = o.pass + 2;
        QVERIFY(waitUntil([&] { return o.pass >= passes || o.failed > 0; }, 60000));
    }
    const int settledPasses = o.pass + 3;
    QVERIFY(waitUntil([&] { return o.pass >= settledPasses || o.failed > 0; }, 60000));
    w.btnStop->click();
    QVERIFY(o.abandoned >= 1);
    // Every exchange is counted once, by its own verdict; the one cut off by
    // the change is counted by none.
    QCOMPARE(o.failed, 0);
    QCOMPARE(w.engine().snapshot().errors, 0);
    QCOMPARE(w.engine().snapshot().passes, o.pass);
    QVERIFY2(bench.sim.exchangeLog().contains("lost at the change"), bench.sim.exchangeLog().right(2000).constData());
    QVERIFY(bench.ui.errors.isEmpty());
    bench.ui.failOnUnseen();
}

void TestWire::typingARateDuringAStringRunCountsNoError()
{
    SimWindow bench(QStringLiteral(ZQXSIM_PATH), onTheWire());
    QVERIFY2(bench.open(kStartMs), bench.sim.output().constData());
    TTestForm &w = *bench.form;
    Outcomes o;
    track(w.engine(), o);
    w.Str->setChecked(true);
    w.cmbBAUD->setEditText(u"2400"_qs);
    w.btnStart->click();
    QVERIFY(waitUntil([&] { return o.pass >= 1 || o.failed > 0; }, 60000));
    // Typed key by key, the line runs at 1, 19, 192 and 1920 baud on the way:
    // the exchanges sent at those rates are given up at the next key, uncounted.
    typeLater(w.cmbBAUD, u"19200"_qs, 150);
    QVERIFY(waitUntil([&] { return w.cmbBAUD->currentText() == u"19200"_qs; }, 60000));
    const int passes = o.pass + 5;
    QVERIFY(waitUntil([&] { return o.pass >= passes || o.failed > 0; }, 60000));
    w.btnStop->click();
    QCOMPARE(o.failed, 0);
    QCOMPARE(w.engine().snapshot().errors, 0);
    QCOMPARE(w.engine().snapshot().passes, o.pass);
    QVERIFY(bench.ui.errors.isEmpty());
    bench.ui.failOnUnseen();
}

QTEST_MAIN(TestWire)
#include "tst_wire.moc"
