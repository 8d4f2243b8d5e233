// Renders the "Loop Statistics" window over a known run into a PNG file:
//   statistics-shot <output file>

#include "statisticsfixture.h"

#include "app/statisticswindow.h"

#include <QApplication>
#include <QTableWidget>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: statistics-shot <output file>\n");
        return 2;
    }
    LoopStatistics statistics;
    KnownRun::fill(statistics);
    // The handler runs whatever it is given at once, on the calling thread.
    StatisticsWindow window([](const std::function<void()> &h) { h(); });
    // The lambdas refer to statistics, which is declared before the window and so outlives it.
    window.setSource(
        {[&]() -> const LoopStatistics & { return statistics; }, [&] { return statistics.currentLoop(); }, {}, {}});
    window.resize(1280, 760);
    window.show();
    // Rows count from zero, so loop 5 is row 4.
    window.table()->selectRow(KnownRun::kFaultyLoop - 1);
    window.refresh();
    // Posted events are delivered first, so that pending layout work is done before the grab.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "statistics-shot: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
