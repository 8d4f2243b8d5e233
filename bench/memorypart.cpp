// Resident memory: after start-up, after 10^4 and after 10^6 single-character
// exchanges (as many as the time budget allows, the rest extrapolated), and
// after one simulated hour of pump polling.
//
// The hour: real polls against a pump that answers at once give the pacing
// (each poll ends with its 200 ms pause, so about five polls a second) and the
// log lines one poll writes; the rest of the hour's polls are stood in for by
// appending the same lines to the log, which is what an hour of polling leaves
// behind in the window.

#include "benchclock.h"
#include "run/runengine.h"
#include "benchparts.h"
#include "echopeerprocess.h"
#include "toolrig.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

namespace {

QJsonObject sample(std::int64_t exchanges, double seconds)
{
    QJsonObject o;
    o.insert(QLatin1String("rss_kb"), double(bench::residentKb()));
    o.insert(QLatin1String("exchanges"), double(exchanges));
    o.insert(QLatin1String("seconds"), seconds);
    return o;
}

QStringList linesFrom(const QPlainTextEdit *log, int firstBlock)
{
    QStringList lines;
    const QTextDocument *document = log->document();
    for (QTextBlock b = document->findBlockByNumber(firstBlock); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

} // namespace

QJsonObject runMemoryPart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer)
{
    peer.setMode(EchoPeerProcess::Mode::Echo);
    ToolRig rig(slavePath);
    QJsonObject o;
    o.insert(QLatin1String("startup"), sample(0, 0));

    const std::int64_t first = std::min<std::int64_t>(10000, options.memoryExchanges);
    const std::int64_t t0 = bench::monotonicNs();
    rig.start(false);
    rig.runUntil([&] { return rig.exchanges() >= first; }, options.memoryBudgetSeconds);
    const std::int64_t firstDone = rig.exchanges();
    const long rssFirst = bench::residentKb();
    o.insert(QLatin1String("after_1e4"), sample(firstDone, double(bench::monotonicNs() - t0) / 1e9));

    const std::int64_t t1 = bench::monotonicNs();
    rig.runUntil([&] { return rig.exchanges() >= options.memoryExchanges; }, options.memoryBudgetSeconds);
    const std::int64_t longDone = rig.exchanges();
    const long rssLong = bench::residentKb();
    QJsonObject longRun = sample(longDone, double(bench::monotonicNs() - t1) / 1e9);
    const double growthPer1e5 =
        longDone > firstDone ? double(rssLong - rssFirst) / double(longDone - firstDone) * 1e5 : 0.0;
    longRun.insert(QLatin1String("reached_target"), longDone >= options.memoryExchanges);
    longRun.insert(QLatin1String("growth_kb_per_1e5"), growthPer1e5);
    longRun.insert(QLatin1String("projected_rss_kb_at_1e6"),
                   double(rssFirst) + growthPer1e5 * double(1000000 - firstDone) / 1e5);
    longRun.insert(QLatin1String("errors"), rig.form().engine().snapshot().errors);
    o.insert(QLatin1String("long_run"), longRun);
    rig.stop();

    // Pump polling: a few real polls, then the rest of the hour in log lines.
    peer.setMode(EchoPeerProcess::Mode::Pump);
    rig.startPumpPoll();
    const std::int64_t bytes0 = peer.bytesReceived();
    rig.runUntil([&] { return peer.bytesReceived() - bytes0 >= 2; }, 10);
    const int block0 = rig.form().mmo1->blockCount();
    const std::int64_t polls0 = peer.bytesReceived();
    const std::int64_t p0 = bench::monotonicNs();
    rig.runUntil([&] { return peer.bytesReceived() - polls0 >= options.pumpPolls; }, 10.0 + options.pumpPolls);
    const double pollSeconds = double(bench::monotonicNs() - p0) / 1e9;
    const std::int64_t polls = peer.bytesReceived() - polls0;
    rig.stop();
    const QStringList pollLines = linesFrom(rig.form().mmo1, block0);
    const long rssPolled = bench::residentKb();

    const double pollsPerSecond = pollSeconds > 0 ? double(polls) / pollSeconds : 0.0;
    const double linesPerPoll = polls > 0 ? double(pollLines.size()) / double(polls) : 0.0;
    const std::int64_t hourPolls = std::int64_t(3600 * pollsPerSecond);
    const std::int64_t hourLines = std::int64_t(double(hourPolls) * linesPerPoll);
    std::int64_t appended = 0;
    for (std::int64_t i = pollLines.size(); !pollLines.isEmpty() && i < hourLines; ++i, ++appended)
        rig.form().log(pollLines.at(int(i % pollLines.size())));
    rig.runFor(0.3);

    QJsonObject pump;
    pump.insert(QLatin1String("real_polls"), double(polls));
    pump.insert(QLatin1String("polls_per_second"), pollsPerSecond);
    pump.insert(QLatin1String("log_lines_per_poll"), linesPerPoll);
    pump.insert(QLatin1String("rss_kb_after_real_polls"), double(rssPolled));
    pump.insert(QLatin1String("hour_polls"), double(hourPolls));
    pump.insert(QLatin1String("hour_log_lines"), double(hourLines));
    pump.insert(QLatin1String("lines_appended"), double(appended));
    pump.insert(QLatin1String("log_blocks"), rig.form().mmo1->blockCount());
    const long rssHour = bench::residentKb();
    pump.insert(QLatin1String("rss_kb"), double(rssHour));
    pump.insert(QLatin1String("bytes_per_log_line"),
                appended > 0 ? double(rssHour - rssPolled) * 1024.0 / double(appended) : 0.0);
    o.insert(QLatin1String("pump_hour"), pump);
    o.insert(QLatin1String("tool"), rig.diagnostics());
    return o;
}
