// Texts held for the next frame: the last one shows, none is lost, a cleared
// edit stays clear.

#include "app/paintpacer.h"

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

    void aHiddenWindowTakesTheTextAtOnce()
    {
        PacedWindow w;
        w.pacer.setTextInFrame(w.first, QStringLiteral("Z"));
        QCOMPARE(w.first->text(), QStringLiteral("Z"));
    }
};

QTEST_MAIN(TestPaintPacer)
#include "tst_paintpacer.moc"
