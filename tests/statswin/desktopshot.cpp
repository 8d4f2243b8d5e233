// The main window with "Loop Statistics" open over a known run, on a real
// screen under a window manager, taken from the screen itself (title bars,
// borders and all):
//   desktop-shot <program dir> <output file> [light|dark]
// Run by scripts/desktop-shots on Xvfb with openbox, at several screen sizes
// and scale factors.

#include "statisticsfixture.h"

#include "app/desktopidentity.h"
#include "app/qtoperatorui.h"
#include "app/statisticswindow.h"
#include "app/ttestform.h"
#include "support/darkpalette.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QScreen>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTest>
#include <QWindow>
#include <cstdio>

namespace {

void settle(int ms)
{
    const QDeadlineTimer until(ms);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop-shot <program dir> <output file> [light|dark]\n");
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("vodrik2"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (argc > 3 && qstrcmp(argv[3], "dark") == 0)
        QApplication::setPalette(darkPalette());
    DesktopIdentity::apply();

    QtOperatorUi ui;
    QString dir = QString::fromLocal8Bit(argv[1]);
    if (!dir.endsWith(u'/'))
        dir += u'/';
    TTestForm form(ui, dir);
    LoopStatistics statistics;
    KnownRun::fill(statistics);
    form.setStatisticsSource(
        {[&]() -> const LoopStatistics & { return statistics; }, [&] { return statistics.currentLoop(); }, {}, {}});
    form.showCounters(500, 12001);
    form.log(QStringLiteral("Loop Port Set to 5"));
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "desktop-shot: the main window never showed\n");
        return 1;
    }
    settle(500);
    // F2, as the operator opens it.
    QTest::keyClick(form.windowHandle(), Qt::Key_F2);
    StatisticsWindow *stats = form.statisticsWindow();
    if (!stats || !QTest::qWaitForWindowExposed(stats)) {
        std::fprintf(stderr, "desktop-shot: the statistics window never showed\n");
        return 1;
    }
    settle(1000);
    const QRect frame = stats->frameGeometry();
    const QRect room = stats->screen()->availableGeometry();
    std::printf("%s: screen %dx%d, main frame %d,%d %dx%d, statistics frame %d,%d %dx%d%s\n", argv[2], room.width(),
                room.height(), form.frameGeometry().x(), form.frameGeometry().y(), form.frameGeometry().width(),
                form.frameGeometry().height(), frame.x(), frame.y(), frame.width(), frame.height(),
                room.contains(frame) ? "" : " (off the screen)");
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "desktop-shot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
