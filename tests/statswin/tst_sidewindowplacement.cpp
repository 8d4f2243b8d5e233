// Where the statistics window opens, worked out for screens from 1024 x 768 to
// 3200 x 2000 at scale factors 1, 1.5 and 2: its frame wholly on the screen,
// off the main window where there is room, else off Start, Stop, Close and
// the counters, else as large as the screen allows.

#include "app/sidewindowplacement.h"

#include <QTest>

namespace {

// Title bar and borders as a window manager draws them.
const QMargins kFrame(4, 24, 4, 4);
const QSize kMainClient(850, 392);
// Start, Stop, Close and the counters with their captions, in the main
// window's client area.
const QRect kControls(QPoint(350, 28), QPoint(604, 352));
const QSize kPreferred(1240, 760);
const QSize kSmallest(480, 360);

enum Covers { Nothing, MainWindowOnly, Controls };

QRect framed(const QRect &client) { return client.marginsAdded(kFrame); }

} // namespace

Q_DECLARE_METATYPE(Covers)

class TestSideWindowPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
};

void TestSideWindowPlacement::placement_data()
{
    QTest::addColumn<QRect>("screen"); // in device pixels
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("panel"); // a bar along the top, in logical pixels
    QTest::addColumn<Covers>("covers");

    QTest::newRow("1024x768") << QRect(0, 0, 1024, 768) << 1.0 << 0 << Controls;
    QTest::newRow("1024x768, top bar") << QRect(0, 0, 1024, 768) << 1.0 << 28 << Controls;
    QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << 1.0 << 0 << MainWindowOnly;
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << 1.0 << 0 << MainWindowOnly;
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << 1.0 << 0 << Nothing;
    QTest::newRow("1920x1080, second screen, top bar") << QRect(1920, 0, 1920, 1080) << 1.0 << 28 << Nothing;
    QTest::newRow("1920x1080 at 1.5") << QRect(0, 0, 1920, 1080) << 1.5 << 0 << MainWindowOnly;
    QTest::newRow("1920x1080 at 2") << QRect(0, 0, 1920, 1080) << 2.0 << 0 << Controls;
    QTest::newRow("1280x1024 at 2: the main window is wider than the screen")
        << QRect(0, 0, 1280, 1024) << 2.0 << 0 << Controls;
    QTest::newRow("3200x2000") << QRect(0, 0, 3200, 2000) << 1.0 << 0 << Nothing;
    QTest::newRow("3200x2000 at 1.5") << QRect(0, 0, 3200, 2000) << 1.5 << 0 << Nothing;
    QTest::newRow("3200x2000 at 2") << QRect(0, 0, 3200, 2000) << 2.0 << 0 << MainWindowOnly;
}

void TestSideWindowPlacement::placement()
{
    QFETCH(QRect, screen);
    QFETCH(qreal, scale);
    QFETCH(int, panel);
    QFETCH(Covers, covers);
    const QRect logical(QPoint(qRound(screen.x() / scale), qRound(screen.y() / scale)),
                        QSize(qRound(screen.width() / scale), qRound(screen.height() / scale)));
    const QRect available = logical.adjusted(0, panel, 0, 0);
    // The main window's client area in the centre of the screen, as it opens.
    QRect mainClient(QPoint(), kMainClient);
    mainClient.moveCenter(logical.center());
    const QRect mainFrame = framed(mainClient);
    const QRect controls = kControls.translated(mainClient.topLeft());

    const SideWindowPlacement placement{available, mainFrame, controls, kFrame, kPreferred, kSmallest};
    const QRect frame = placement.frame();
    const QString where = QStringLiteral("frame %1,%2 %3x%4 in %5,%6 %7x%8")
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(available.x())
                              .arg(available.y())
                              .arg(available.width())
                              .arg(available.height());

    // Wholly on the screen, its title bar included, and the contents inside the frame.
    QVERIFY2(available.contains(frame), qPrintable(where));
    QCOMPARE(placement.contents(), frame.marginsRemoved(kFrame));
    // Never larger than it wants to be.
    QVERIFY2(frame.width() <= kPreferred.width() + kFrame.left() + kFrame.right() &&
                 frame.height() <= kPreferred.height() + kFrame.top() + kFrame.bottom(),
             qPrintable(where));

    switch (covers) {
    case Nothing:
        QVERIFY2(!frame.intersects(mainFrame), qPrintable(where));
        break;
    case MainWindowOnly:
        QVERIFY2(frame.intersects(mainFrame), qPrintable(where)); // no room beside it: the row says so
        QVERIFY2(!frame.intersects(controls), qPrintable(where));
        break;
    case Controls:
        // No room off the controls either: as large as the screen allows.
        QCOMPARE(frame.size(), (kPreferred + QSize(8, 28)).boundedTo(available.size()));
        break;
    }
    // Off the controls it is still of use.
    if (covers != Controls) {
        QVERIFY2(placement.contents().width() >= kSmallest.width(), qPrintable(where));
        QVERIFY2(placement.contents().height() >= kSmallest.height(), qPrintable(where));
    }
}

QTEST_MAIN(TestSideWindowPlacement)
#include "tst_sidewindowplacement.moc"
