// vodrik-bench-history: what the run history costs.
//
//   vodrik-bench-history [--runs N | --reuse FILE] [--repeat K] [--seconds S] [--dir DIR]
//     questions: N runs (default 100000) of 8 loops each, on 5000 units of
//       4 parts at 3 stations, written into a fresh SQLite history under DIR
//       (its size on disk said), then "--history --by-loop", "--units",
//       "--yield" (and the plain run list) asked K times (default 5): each
//       answer's time.
//     exchange: one-byte exchanges on a pseudo-terminal against an echoing
//       process for S seconds (default 5) each, with no history and with a
//       history writer taking a whole run record every 100 ms (600 times the
//       recorder's periodic rate) from the exchanging thread: the cost per
//       exchange both ways.
//   --reuse FILE asks the history in FILE instead of a fresh one; when FILE
//     does not exist yet, the N runs are written there first and kept.
//   vodrik-bench-history --smoke
//     a few runs and exchanges: shows that it builds and runs; times nothing.

#include "bareloop.h"
#include "benchclock.h"
#include "echopeerprocess.h"
#include "history/historycommand.h"
#include "history/historystore.h"
#include "history/historywriter.h"
#include "history/normalizedrecord.h"
#include "recordfixture.h"
#include "support/ptypair.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Options {
    QString reuse; // an existing history to ask instead of a new one
    int runs = 100'000;
    int repeat = 5;
    double seconds = 5;
    QString dir;
    bool smoke = false;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Records of a few shapes (units, faulty loops), each written under many run
// ids and starts: the tables fill as from a plant's year.
bool fillHistory(const QString &path, int runs)
{
    HistoryStore store(HistoryTarget::sqlite(path));
    if (const QString e = store.open(); !e.isEmpty()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(e));
        return false;
    }
    // Three in four runs pass; a unit comes back after a failure.
    std::vector<QJsonObject> shapes;
    for (int s = 0; s < 16; ++s) {
        RecordShape shape;
        shape.batch = true;
        shape.faultyLoops = s % 4 != 0 ? QList<int>{} : QList<int>{1 + s % 8};
        shape.faultEvery = 2 + s % 5;
        shape.result = shape.faultyLoops.isEmpty() ? RunResult::Passed : RunResult::Failed;
        shape.station = QStringLiteral("line %1").arg(1 + s % 3);
        shapes.push_back(makeRecord(shape));
    }
    const QDateTime first(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    constexpr int kBatch = 2000;
    std::vector<NormalizedRecord> batch;
    for (int i = 0; i < runs; ++i) {
        QJsonObject record = shapes[std::size_t(i % 16)];
        record.insert(QStringLiteral("format"), 2);
        record.insert(QStringLiteral("runId"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        record.insert(QStringLiteral("unit"), QStringLiteral("SN-%1").arg(i % 5000, 5, 10, QLatin1Char('0')));
        record.insert(QStringLiteral("part"), QStringLiteral("PN-%1").arg(i % 5000 % 4));
        const QDateTime start = first.addSecs(qint64(i) * 300);
        record.insert(QStringLiteral("start"),
                      QJsonObject{{QStringLiteral("utc"), start.toString(Qt::ISODateWithMs)},
                                  {QStringLiteral("local"), start.toString(Qt::ISODateWithMs)}});
        QString why;
        batch.push_back(*NormalizedRecord::from(record, &why));
        if (int(batch.size()) == kBatch || i == runs - 1) {
            const HistoryStore::Result r = store.writeAll(batch);
            if (r.outcome == HistoryStore::Outcome::Failed) {
                std::fprintf(stderr, "write: %s\n", qPrintable(r.error));
                return false;
            }
            batch.clear();
        }
    }
    // All of it in the file itself, for its size.
    QSqlQuery checkpoint(store.database());
    checkpoint.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}

// The history's size on disk, its write-ahead log included.
double megabytes(const QString &path)
{
    return double(QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size()) / 1e6;
}

struct Timing {
    double seconds = -1;
    double cpuSeconds = 0; // the process's CPU: what a loaded machine does not inflate
};

Timing timeCommand(const QStringList &args)
{
    std::FILE *sink = std::fopen("/dev/null", "w");
    const bench::CpuTime cpu0 = bench::processCpu();
    QElapsedTimer t;
    t.start();
    const int code = HistoryCommand::run(args, sink, stderr);
    Timing timing;
    timing.seconds = code == 0 ? double(t.nsecsElapsed()) / 1e9 : -1;
    timing.cpuSeconds = bench::processCpu().total() - cpu0.total();
    std::fclose(sink);
    return timing;
}

struct ExchangeResult {
    std::int64_t exchanges = 0;
    double seconds = 0;
    int submits = 0;
};

ExchangeResult exchangeLoop(const QString &slavePath, double seconds, HistoryWriter *writer, const QJsonObject &record)
{
    ExchangeResult result;
    std::int64_t nextSubmit = 0;
    const BareLoopResult bare = runBareLoop(slavePath, 1, seconds, 0, [&](std::int64_t now) {
        if (writer && now >= nextSubmit) {
            writer->submit(record);
            ++result.submits;
            nextSubmit = now + 100'000'000;
        }
    });
    result.exchanges = bare.exchanges;
    result.seconds = bare.seconds;
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    // The echoing far end forks: before any thread.
    PtyPair pty;
    EchoPeerProcess peer(pty.masterFd());
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString next = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--smoke"))
            o.smoke = true;
        else if (a == QLatin1String("--runs"))
            o.runs = next.toInt(), ++i;
        else if (a == QLatin1String("--repeat"))
            o.repeat = next.toInt(), ++i;
        else if (a == QLatin1String("--seconds"))
            o.seconds = next.toDouble(), ++i;
        else if (a == QLatin1String("--reuse"))
            o.reuse = next, ++i;
        else if (a == QLatin1String("--dir"))
            o.dir = next, ++i;
        else {
            std::fprintf(stderr, "vodrik-bench-history: unknown argument %s\n", qPrintable(a));
            return 64;
        }
    }
    if (o.smoke) {
        o.runs = 50;
        o.repeat = 1;
        o.seconds = 0.2;
    }
    QTemporaryDir scratch(o.dir.isEmpty() ? QDir::tempPath() + QStringLiteral("/vodrik-bench-history-XXXXXX")
                                          : o.dir + QStringLiteral("/vodrik-bench-history-XXXXXX"));
    const QString path = o.reuse.isEmpty() ? scratch.filePath(QStringLiteral("history.sqlite")) : o.reuse;

    if (o.reuse.isEmpty() || !QFileInfo::exists(o.reuse)) {
        QElapsedTimer fill;
        fill.start();
        if (!fillHistory(path, o.runs))
            return 1;
        std::printf("history: %d runs written in %.1f s\n", o.runs, double(fill.elapsed()) / 1000);
        std::fflush(stdout);
    }
    std::printf("history: %.1f MB on disk (%s)\n", megabytes(path), qPrintable(path));
    std::fflush(stdout);
    const QStringList byLoop{QStringLiteral("vodrik2"), QStringLiteral("--history"), QStringLiteral("--by-loop"),
                             QStringLiteral("--database"), path};
    const QStringList list{QStringLiteral("vodrik2"), QStringLiteral("--history"), QStringLiteral("--database"), path};
    const QStringList unit{QStringLiteral("vodrik2"),
                           QStringLiteral("--history"),
                           QStringLiteral("--by-loop"),
                           QStringLiteral("--unit"),
                           QStringLiteral("SN-00042"),
                           QStringLiteral("--database"),
                           path};
    const QStringList units{QStringLiteral("vodrik2"), QStringLiteral("--history"), QStringLiteral("--units"),
                            QStringLiteral("--database"), path};
    const QStringList yield{QStringLiteral("vodrik2"), QStringLiteral("--history"), QStringLiteral("--yield"),
                            QStringLiteral("--database"), path};
    const QStringList yieldOfPart{QStringLiteral("vodrik2"),    QStringLiteral("--history"),  QStringLiteral("--yield"),
                                  QStringLiteral("--part"),     QStringLiteral("PN-2"),       QStringLiteral("--since"),
                                  QStringLiteral("2025-06-01"), QStringLiteral("--database"), path};
    for (const auto &[name, command] : {std::pair{"--history --by-loop", byLoop}, std::pair{"--history", list},
                                        std::pair{"--history --by-loop --unit SN-00042", unit},
                                        std::pair{"--history --units", units}, std::pair{"--history --yield", yield},
                                        std::pair{"--history --yield --part PN-2 --since 2025-06-01", yieldOfPart}}) {
        std::vector<double> times;
        std::vector<double> cpu;
        for (int k = 0; k < o.repeat; ++k) {
            const Timing t = timeCommand(command);
            if (t.seconds < 0) {
                std::fprintf(stderr, "%s failed\n", name);
                return 1;
            }
            times.push_back(t.seconds);
            cpu.push_back(t.cpuSeconds);
        }
        std::printf("%-40s median %.3f s (CPU %.3f s), min %.3f s, max %.3f s over %d\n", name, median(times),
                    median(cpu), *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), o.repeat);
        std::fflush(stdout);
    }

    if (!peer.running() || !pty.isValid()) {
        std::fprintf(stderr, "no echo peer: exchange part not measured\n");
        return o.smoke ? 1 : 0;
    }
    RecordShape shape;
    shape.runId = QStringLiteral("bench-run");
    shape.ended = false;
    const QJsonObject record = makeRecord(shape);
    const ExchangeResult off = exchangeLoop(pty.slavePath(), o.seconds, nullptr, record);
    ExchangeResult on;
    {
        HistoryWriter::Places places;
        places.local = HistoryTarget::sqlite(scratch.filePath(QStringLiteral("live.sqlite")));
        HistoryWriter writer(places);
        writer.waitIdle();
        on = exchangeLoop(pty.slavePath(), o.seconds, &writer, record);
    }
    const auto perExchangeUs = [](const ExchangeResult &r) {
        return r.exchanges > 0 ? r.seconds * 1e6 / double(r.exchanges) : 0.0;
    };
    std::printf("exchange, history off: %lld exchanges in %.2f s, %.2f us each\n",
                static_cast<long long>(off.exchanges), off.seconds, perExchangeUs(off));
    std::printf("exchange, history on:  %lld exchanges in %.2f s, %.2f us each (%d records submitted)\n",
                static_cast<long long>(on.exchanges), on.seconds, perExchangeUs(on), on.submits);
    if (o.smoke && (off.exchanges == 0 || on.exchanges == 0))
        return 1;
    return 0;
}
