// Exchange rate against the bare loop and a pyserial script, and the CPU each
// exchange costs.
//
// The machine is shared and its speed drifts, so the lanes take turns:
// several rounds of (bare loop, script, tool) in each mode, one segment each,
// and the ratios are taken round by round. The tool is stopped while the
// bare loop runs (its event loop does not run then, and Stop removes the
// timer trigger, which would otherwise fire in the pause and count an error)
// and started again after it; only the time after a short warm-up counts.
// The bare loop runs on a line of its own, against an echo peer process of
// its own; the script runs on the tool's line against the tool's peer while
// the tool is stopped (as root it may open the line the tool holds
// exclusively; otherwise the lane reports why it failed). After the tool's
// segment, the batch lane runs the program in batch mode on the same line.

#include "bareloop.h"
#include "batchlane.h"
#include "run/runengine.h"
#include "support/runengineprobe.h"
#include "benchclock.h"
#include "benchparts.h"
#include "echopeerprocess.h"
#include "pyserialloop.h"
#include "spanstats.h"
#include "toolrig.h"

#include <QGuiApplication>
#include <QJsonArray>

#include <algorithm>

namespace {

// A lane's figures over one or more timed windows of the event loop.
using Window = ToolRig::Timed;

// Not inlined: a profiler can collect just this window (callgrind --toggle-collect).
[[gnu::noinline]] Window measure(ToolRig &rig, double seconds)
{
    return rig.measureFor(seconds);
}

Window toWindow(const BareLoopResult &r) { return {r.exchanges, r.ok ? 0 : 1, r.seconds, r.cpuSeconds, 0}; }

QJsonObject toJson(const Window &w)
{
    QJsonObject o;
    o.insert(QLatin1String("exchanges"), double(w.exchanges));
    o.insert(QLatin1String("errors"), double(w.errors));
    o.insert(QLatin1String("seconds"), w.seconds);
    o.insert(QLatin1String("per_second"), w.perSecond());
    o.insert(QLatin1String("cpu_user_s"), w.cpuUser);
    o.insert(QLatin1String("cpu_sys_s"), w.cpuSys);
    o.insert(QLatin1String("cpu_us_per_exchange"),
             w.exchanges > 0 ? (w.cpuUser + w.cpuSys) * 1e6 / double(w.exchanges) : 0.0);
    return o;
}

Window toWindow(const PyserialLoopResult &r) { return {r.exchanges, r.errors, r.seconds, r.cpuUser, r.cpuSys}; }

struct ModeResult {
    Window bare;
    Window script;
    Window tool;
    std::vector<double> ratios; // tool / bare loop
    std::vector<double> scriptRatios; // tool / script
    QString scriptNotMeasured; // "skipped: ..." or "failed: ..."
};

QJsonObject scriptJson(const ModeResult &m)
{
    if (m.scriptNotMeasured.isEmpty())
        return toJson(m.script);
    QJsonObject o;
    o.insert(QLatin1String("not_measured"), m.scriptNotMeasured);
    return o;
}

} // namespace

QJsonObject runRatePart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer)
{
    const double seconds = options.rateSeconds / std::max(1, options.rateRounds);
    const double warmUp = 0.3;
    peer.setMode(EchoPeerProcess::Mode::Echo);
    PtyPair bareLine;
    EchoPeerProcess barePeer(bareLine.masterFd());

    const bool withLanes = options.rateOnly.isEmpty() || options.rateLanes;
    ToolRig rig(slavePath);
    BatchLane batch(options.batchLane && withLanes, withLanes ? QStringLiteral("not asked for in this run")
                                                              : QStringLiteral("tool only (--rate-only)"));
    ModeResult modes[2];
    if (!options.pyserialLane)
        for (ModeResult &m : modes)
            m.scriptNotMeasured = QStringLiteral("skipped: not asked for in this run");
    for (int round = 0; round < std::max(1, options.rateRounds); ++round) {
        for (int mode = 0; mode < 2; ++mode) {
            const bool stringMode = mode == 1;
            if (!options.rateOnly.isEmpty() && options.rateOnly != QLatin1String(stringMode ? "string" : "single"))
                continue;
            ModeResult &m = modes[mode];
            Window bare;
            if (withLanes) {
                bare = toWindow(runBareLoop(bareLine.slavePath(), stringMode ? 100 : 1, seconds));
                m.bare.add(bare);
            }
            Window script;
            if (withLanes && m.scriptNotMeasured.isEmpty()) {
                const PyserialLoopResult r = runPyserialLoop(slavePath, stringMode, seconds);
                if (!r.skipped.isEmpty())
                    m.scriptNotMeasured = QStringLiteral("skipped: ") + r.skipped;
                else if (!r.failed.isEmpty())
                    m.scriptNotMeasured = QStringLiteral("failed: ") + r.failed;
                else
                    m.script.add(script = toWindow(r));
            }
            rig.start(stringMode);
            rig.runFor(warmUp);
            const Window tool = measure(rig, seconds);
            rig.stop();
            batch.measure(rig, stringMode, seconds, tool.perSecond());
            m.tool.add(tool);
            if (withLanes && bare.perSecond() > 0)
                m.ratios.push_back(tool.perSecond() / bare.perSecond());
            if (script.perSecond() > 0)
                m.scriptRatios.push_back(tool.perSecond() / script.perSecond());
        }
    }

    // The receive side of a string exchange on its own: clear the receive
    // edit, then append and repaint it once per byte, 100 times, and compare.
    rig.setStringMode(true);
    const QByteArray block = rig.form().engine().snapshot().sent;
    const int calls = std::max(5, int(options.rateSeconds * 4));
    const bench::CpuTime c0 = bench::processCpu();
    const std::int64_t t0 = bench::monotonicNs();
    for (int i = 0; i < calls; ++i)
        RunEngineProbe::DataSetup(rig.form().engine(), block);
    const std::int64_t t1 = bench::monotonicNs();
    const bench::CpuTime c1 = bench::processCpu();

    QJsonObject receive;
    receive.insert(QLatin1String("calls"), calls);
    receive.insert(QLatin1String("cpu_us_per_call"), (c1.total() - c0.total()) * 1e6 / calls);
    receive.insert(QLatin1String("wall_us_per_call"), double(t1 - t0) / 1e3 / calls);

    if (!withLanes)
        for (ModeResult &m : modes)
            m.scriptNotMeasured = QStringLiteral("skipped: tool only (--rate-only)");

    QJsonObject o;
    o.insert(QLatin1String("platform"), QGuiApplication::platformName());
    o.insert(QLatin1String("rounds"), options.rateRounds);
    o.insert(QLatin1String("segment_seconds"), seconds);
    o.insert(QLatin1String("bare_single"), toJson(modes[0].bare));
    o.insert(QLatin1String("tool_single"), toJson(modes[0].tool));
    o.insert(QLatin1String("ratio_single"), spanStats(modes[0].ratios));
    o.insert(QLatin1String("pyserial_single"), scriptJson(modes[0]));
    o.insert(QLatin1String("ratio_single_pyserial"), spanStats(modes[0].scriptRatios));
    o.insert(QLatin1String("bare_string"), toJson(modes[1].bare));
    o.insert(QLatin1String("tool_string"), toJson(modes[1].tool));
    o.insert(QLatin1String("ratio_string"), spanStats(modes[1].ratios));
    o.insert(QLatin1String("pyserial_string"), scriptJson(modes[1]));
    o.insert(QLatin1String("ratio_string_pyserial"), spanStats(modes[1].scriptRatios));
    batch.addTo(o);
    o.insert(QLatin1String("string_receive_display"), receive);
    o.insert(QLatin1String("tool"), rig.diagnostics());
    return o;
}
