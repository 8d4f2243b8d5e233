// Writes runs into a history as a bench program would, for the tests of
// several writers at once: history_bulk_writer DATABASE PREFIX COUNT SHARED
// writes COUNT runs "PREFIX-<n>" (each twice: a periodic write, then the
// last) and SHARED runs "shared-<n>" that every writer also writes.

#include "history/historystore.h"
#include "history/historytarget.h"
#include "recordfixture.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: history_bulk_writer DATABASE PREFIX COUNT SHARED\n");
        return 64;
    }
    QString why;
    const std::optional<HistoryTarget> target = HistoryTarget::parse(args.at(1), &why);
    if (!target) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 64;
    }
    HistoryStore store(*target);
    if (const QString error = store.open(); !error.isEmpty()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 69;
    }
    const int n = args.at(3).toInt();
    const int shared = args.at(4).toInt();
    const auto put = [&store](const QString &id, int i) {
        RecordShape shape;
        shape.runId = id;
        shape.start = shape.start.addSecs(i);
        shape.unit = QStringLiteral("SN-%1").arg(i % 7);
        shape.ended = false;
        shape.exchangesPerLoop = 2;
        for (int pass = 0; pass < 2; ++pass) {
            const HistoryStore::Result r = store.write(makeRecord(shape));
            if (r.outcome == HistoryStore::Outcome::Failed) {
                std::fprintf(stderr, "write %s: %s\n", qPrintable(id), qPrintable(r.error));
                return false;
            }
            shape.ended = true;
            shape.exchangesPerLoop = 4;
        }
        return true;
    };
    for (int i = 0; i < n; ++i) {
        if (!put(args.at(2) + QLatin1Char('-') + QString::number(i), i))
            return 1;
        if (i < shared && !put(QStringLiteral("shared-%1").arg(i), i))
            return 1;
    }
    return 0;
}
