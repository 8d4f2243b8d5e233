// Texts held for the next frame: the last one shows, none is lost, a cleared
// edit stays clear. Steps painted as they happen reach the screen frame by
// frame.

#include "../run/formfixture.h"

#include "app/paintpacer.h"
#include "app/widgets/growinglineedit.h"

#include <algorithm>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

struct PacedWindow {
    PacedWindow()
    {
        window.resize(200, 100);
        first->setGeometry(0, 0, 60, 30);
        second->setGeometry(80, 0, 60, 30);
    }
    QWidget window;
    QLineEdit *first = new QLineEdit(&window);
    QLineEdit *second = new QLineEdit(&window);
    PaintPacer pacer{&window, 40};
};

} // namespace

class TestPaintPacer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aShownWindowLaysOutOnlyTheLastTextOfAFrame()
    {
        PacedWindow w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QSignalSpy changes(w.first, &QLineEdit::textChanged);
        for (const char *text : {"A", "B", "C"})
            w.pacer.setTextInFrame(w.first, QLatin1String(text));
        w.pacer.setTextInFrame(w.second, QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(w.first->text(), QStringLiteral("C"), 10000);
        QCOMPARE(w.second->text(), QStringLiteral("x"));
        QCOMPARE(changes.count(), 1);
        // Later texts still reach the screen, frame after frame.
        w.pacer.setTextInFrame(w.first, QStringLiteral("D"));
        QTRY_COMPARE_WITH_TIMEOUT(w.first->text(), QStringLiteral("D"), 10000);
    }

    void aDroppedTextDoesNotComeBackAfterAClear()
    {
        PacedWindow w;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.pacer.setTextInFrame(w.first, QStringLiteral("Q"));
        w.pacer.dropHeldText(w.first);
        w.first->clear();
        // A text held after the drop shows that the frame has come.
        w.pacer.setTextInFrame(w.second, QStringLiteral("y"));
        QTRY_COMPARE_WITH_TIMEOUT(w.second->text(), QStringLiteral("y"), 10000);
        QCOMPARE(w.first->text(), QString());
    }

    // The received line's steps are handed to the screen with the display's
    // frames: where a block's steps take several frames, the frames between
    // show the text partly grown; the last step is on the screen before the
    // exchange is over (and the next block sent); the steps of one frame go
    // together, not one by one.
    void aReceivedBlockGrowsFrameByFrame()
    {
        FormFixture f;
        f.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        f.form->Str->setChecked(true);
        f.form->cmbBAUD->setEditText(QStringLiteral("1200"));
        RunEngineProbe::CommsSet(f.form->engine());
        RunEngineProbe::setLoopSet(f.form->engine(), true);
        RunEngineProbe::setRunning(f.form->engine(), true);
        auto *pacer = f.form->findChild<PaintPacer *>();
        QVERIFY(pacer);
        // Each look at the clock is half a millisecond on: a 100-byte block's
        // steps span three frames of a 60 Hz display.
        std::int64_t now = 0;
        pacer->setFrameClock([&now] { return now += 500000; }, 16666667);
        QStringList frames;
        connect(pacer, &PaintPacer::presented, this, [&] { frames << f.form->edtSRX->shownText(); });
        QVERIFY(RunEngineProbe::DataRequest(f.form->engine()));
        const QString block = f.form->edtSTX->text();
        QCOMPARE(block.size(), 100);
        QVERIFY(!frames.isEmpty());
        QCOMPARE(frames.last(), block);
        QVERIFY2(std::any_of(
                     frames.begin(), frames.end(),
                     [&](const QString &t) { return !t.isEmpty() && t.size() < block.size() && block.startsWith(t); }),
                 qPrintable(frames.join(u'|')));
        QVERIFY2(frames.size() <= 8, qPrintable(QString::number(frames.size())));
    }

    void aHiddenWindowTakesTheTextAtOnce()
    {
        PacedWindow w;
        w.pacer.setTextInFrame(w.first, QStringLiteral("Z"));
        QCOMPARE(w.first->text(), QStringLiteral("Z"));
    }
};

QTEST_MAIN(TestPaintPacer)
#include "tst_paintpacer.moc"
