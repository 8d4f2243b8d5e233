// Idle cost: CPU while stopped, and while polling a pump that never answers
// (each poll waits for its time-out, then pauses 200 ms).

#include "benchclock.h"
#include "run/runengine.h"
#include "benchparts.h"
#include "echopeerprocess.h"
#include "toolrig.h"

namespace {

// Compares the processor time the process uses in two states: stopped after a short run, and
// polling a peer that gives no answer. A measurement is the difference of two clock readings
// around a timed run of the rig, later turned into a percentage. The peer's mode has to be set
// before each phase, and a half-second run before each reading keeps the change of state out of
// the figures.
struct Cost {
    double seconds = 0;
    double cpu = 0;
};

Cost measure(ToolRig &rig, double seconds)
{
    const bench::CpuTime c0 = bench::processCpu();
    const std::int64_t t0 = bench::monotonicNs();
    rig.runFor(seconds);
    const std::int64_t t1 = bench::monotonicNs();
    return {double(t1 - t0) / 1e9, bench::processCpu().total() - c0.total()};
}

QJsonObject toJson(const Cost &c)
{
    QJsonObject o;
    o.insert(QLatin1String("seconds"), c.seconds);
    o.insert(QLatin1String("cpu_s"), c.cpu);
    // 0.25 s of CPU in 10 s gives 2.5 percent; a measurement of zero length gives 0, not a
    // division by zero.
    o.insert(QLatin1String("cpu_percent"), c.seconds > 0 ? 100.0 * c.cpu / c.seconds : 0.0);
    return o;
}

} // namespace

QJsonObject runIdlePart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer)
{
    peer.setMode(EchoPeerProcess::Mode::Echo);
    ToolRig rig(slavePath);
    rig.start(false);
    rig.runFor(1.0);
    rig.stop();
    rig.runFor(0.5);
    const Cost stopped = measure(rig, options.idleSeconds);

    peer.setMode(EchoPeerProcess::Mode::Silent);
    rig.startPumpPoll();
    rig.runFor(0.5);
    const QString request = QStringLiteral("Sending Request > ");
    // Both counters are read after the settling run and again after the measurement, and
    // subtracted. The polls and errors reported therefore belong to the same interval as the CPU
    // cost.
    const int polls0 = rig.logLinesStartingWith(request);
    const std::int32_t timeouts0 = rig.form().engine().snapshot().errors;
    const Cost polling = measure(rig, options.idleSeconds);
    const int polls = rig.logLinesStartingWith(request) - polls0;
    const std::int32_t timeouts = rig.form().engine().snapshot().errors - timeouts0;
    rig.stop();

    QJsonObject o;
    o.insert(QLatin1String("stopped"), toJson(stopped));
    QJsonObject pump = toJson(polling);
    pump.insert(QLatin1String("polls"), polls);
    pump.insert(QLatin1String("timeouts"), timeouts);
    o.insert(QLatin1String("pump_silent"), pump);
    o.insert(QLatin1String("tool"), rig.diagnostics());
    return o;
}
