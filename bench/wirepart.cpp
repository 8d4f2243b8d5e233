// The wire lane: the tool against zqx-sim playing the line at its real speed,
// beside a bare C loop and the pyserial script on a simulated wire of their
// own, at several baud rates, in rounds that take turns. What the wire
// allows is the limit: two character times per single-character exchange,
// 101 per string exchange (the unit echoes each byte as it arrives). The
// simulator's own pacing error is reported with the figures.

#include "bareloop.h"
#include "benchclock.h"
#include "benchparts.h"
#include "pyserialloop.h"
#include "run/runengine.h"
#include "support/runengineprobe.h"
#include "spanstats.h"
#include "toolrig.h"
#include "app/paintpacer.h"
#include "app/widgets/growinglineedit.h"
#include "wiresimprocess.h"

#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Ten bit times per character, in microseconds: 10e6 / 9600 is about 1041.7 us, and at 115200 baud
// about 86.8 us.
double characterUs(int baud) { return 10.0 * 1e6 / baud; }
// A single exchange is one character out and one back. In string mode the echo runs while the
// block is still being sent, so 100 characters cost only one character time more, for the last
// echo.
int wireCharacters(bool stringMode) { return stringMode ? 101 : 2; }
double wireLimitPerSecond(int baud, bool stringMode) { return 1e6 / (wireCharacters(stringMode) * characterUs(baud)); }

// Gives an empty string where /proc/loadavg cannot be opened, so the load is then reported as
// blank and the run goes on.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// The results of one contestant at one baud rate and mode, gathered over the rounds. A non-empty
// notMeasured outranks the numbers: json() then gives the reason and leaves the figures out, even
// if earlier rounds added some.
struct Lane {
    std::int64_t exchanges = 0;
    std::int64_t errors = 0;
    double seconds = 0;
    std::vector<double> rates; // per round
    QString notMeasured;

    void add(std::int64_t e, std::int64_t err, double s)
    {
        exchanges += e;
        errors += err;
        seconds += s;
        // A round without measured time still counts towards the totals but gives no rate, which
        // keeps a division by zero out of the median.
        if (s > 0)
            rates.push_back(double(e) / s);
    }
    double median() const
    {
        if (rates.empty())
            return 0;
        // Sorts a copy, so rates keeps the order of the rounds. With an even count the upper of
        // the two middle values is taken: of four rates, the third smallest.
        std::vector<double> v = rates;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    QJsonObject json() const
    {
        QJsonObject o;
        // The reason stands alone in the object. Readers such as wireRows test for this key before
        // they look for a rate.
        if (!notMeasured.isEmpty()) {
            o.insert(QLatin1String("not_measured"), notMeasured);
            return o;
        }
        o.insert(QLatin1String("exchanges"), double(exchanges));
        o.insert(QLatin1String("errors"), double(errors));
        o.insert(QLatin1String("per_second_median"), median());
        o.insert(QLatin1String("per_second"), spanStats(rates));
        return o;
    }
};

// Turnaround beyond the wire, µs per exchange.
double beyondWireUs(double perSecond, int baud, bool stringMode)
{
    // At 9600 baud, 450 single exchanges per second take 2222.2 us each; less the 2083.3 us on the
    // wire, 138.9 us remain. A lane without a rate gives 0 here, not an infinite time. The result
    // can be negative if the line ran faster than its nominal speed.
    return perSecond > 0 ? 1e6 / perSecond - wireCharacters(stringMode) * characterUs(baud) : 0;
}

// Runs the tool for one round and adds the outcome to the lane as one rate. The run is started and
// stopped within the call, so the line is free again for the next segment, which may use another
// baud rate or mode.
void toolSegment(ToolRig &rig, int baud, bool stringMode, double seconds, Lane &lane)
{
    // The baud rate has to be in the form before start(), since the run is started from that form.
    rig.form().cmbBAUD->setEditText(QString::number(baud));
    rig.start(stringMode);
    // Warm-up: the first exchange, and a little more.
    const std::int64_t e0 = rig.exchanges();
    // Waits for the count to move past its value at the start, so the time the run needs to get
    // going stays out of the measured segment.
    rig.runUntil([&] { return rig.exchanges() > e0; }, 30);
    rig.runFor(0.2);
    const ToolRig::Timed t = rig.measureFor(seconds);
    lane.add(t.exchanges, t.errors, t.seconds);
    rig.stop();
}

// The three contestants at one baud rate and mode, ready for figuresJson.
struct Figures {
    Lane tool, bare, script;
};

// Turns the three lanes into one entry of the result: their own figures, then the medians set
// against the wire limit and against each other. wireRows reads these keys back by name, so a key
// changed here has to be changed there too.
QJsonObject figuresJson(const Figures &f, int baud, bool stringMode)
{
    const double limit = wireLimitPerSecond(baud, stringMode);
    QJsonObject o;
    o.insert(QLatin1String("baud"), baud);
    o.insert(QLatin1String("wire_limit_per_second"), limit);
    // Not "tool": the history keeps no key of that name (it is the window's check elsewhere).
    o.insert(QLatin1String("tool_lane"), f.tool.json());
    o.insert(QLatin1String("bare"), f.bare.json());
    o.insert(QLatin1String("pyserial"), f.script.json());
    // A lane with no rates has a median of 0 and so a share of 0; the limit itself is above zero
    // for the baud rates used here.
    o.insert(QLatin1String("tool_of_limit"), f.tool.median() / limit);
    o.insert(QLatin1String("bare_of_limit"), f.bare.median() / limit);
    // The key is left out when the script was not measured. wireRows takes its absence as no
    // comparison to fail, whereas a 0 would count against the tool.
    if (f.script.notMeasured.isEmpty())
        o.insert(QLatin1String("tool_over_pyserial"), f.script.median() > 0 ? f.tool.median() / f.script.median() : 0);
    o.insert(QLatin1String("tool_beyond_wire_us"), beyondWireUs(f.tool.median(), baud, stringMode));
    o.insert(QLatin1String("bare_beyond_wire_us"), beyondWireUs(f.bare.median(), baud, stringMode));
    return o;
}

// Drawing a received block: clear the receive edit, append and repaint it
// once per byte, 100 times, and compare; per block and per step. Rounds of
// 40 blocks; the figures are the medians of the rounds.
QJsonObject drawingJson(ToolRig &rig, int rounds)
{
    // Puts the form in string mode and takes the block that the engine last sent. A string run
    // must have gone before on the same rig, which is why runWirePart either warms up or calls
    // this after the lanes.
    rig.setStringMode(true);
    const QByteArray block = rig.form().engine().snapshot().sent;
    // The per-step figures and the repaint floor below count on 100 steps per block, so a block of
    // another size would make them wrong.
    if (block.size() != 100)
        return QJsonObject{{QLatin1String("not_measured"), QStringLiteral("failed: no block was sent")}};
    const int calls = 40;
    std::vector<double> wallMs, cpuMs;
    for (int round = 0; round < rounds; ++round) {
        const bench::CpuTime c0 = bench::processCpu();
        const std::int64_t t0 = bench::monotonicNs();
        // Calls the engine's drawing step directly through the probe, with no wait for the line,
        // so the time measured is that of the drawing alone.
        for (int i = 0; i < calls; ++i)
            RunEngineProbe::DataSetup(rig.form().engine(), block);
        const std::int64_t t1 = bench::monotonicNs();
        const bench::CpuTime c1 = bench::processCpu();
        // Nanoseconds to milliseconds, then per block: a round of 80 ms over 40 blocks gives 2 ms.
        wallMs.push_back(double(t1 - t0) / 1e6 / calls);
        cpuMs.push_back((c1.total() - c0.total()) * 1e3 / calls);
        // Between rounds the window gets its frames, as between blocks on a line.
        rig.runFor(0.05);
    }
    // The window system's own share: the same number of repaints of one
    // small unchanging part of the receive line, nothing laid out or moved.
    GrowingLineEdit *edit = rig.form().edtSRX;
    // Puts the edit in its growing state, paints it once in full, and lets one added character
    // tell which rectangle changes. That rectangle is then used for every repaint of the floor
    // measurement.
    edit->startGrowth();
    edit->repaint();
    const QRect part = edit->grow(QStringLiteral("x"));
    PaintPacer *pacer = rig.form().findChild<PaintPacer *>();
    std::vector<double> floorMs, floorCpuMs;
    for (int round = 0; round < rounds; ++round) {
        const bench::CpuTime c0 = bench::processCpu();
        const std::int64_t t0 = bench::monotonicNs();
        // 4000 repaints per round, 100 for each of the 40 blocks. Dividing by calls therefore
        // gives a time per 100 repaints, which can be set beside the time per block above.
        for (int i = 0; i < calls * 100; ++i)
            pacer->repaintNow(edit, part);
        floorMs.push_back(double(bench::monotonicNs() - t0) / 1e6 / calls);
        floorCpuMs.push_back((bench::processCpu().total() - c0.total()) * 1e3 / calls);
        rig.runFor(0.05);
    }
    // Closes the growth begun above, once the last repaint of the part is done.
    edit->endGrowth();
    const QJsonObject wall = spanStats(wallMs);
    const QJsonObject cpu = spanStats(cpuMs);
    const double perBlock = wall.value(QLatin1String("median")).toDouble();
    QJsonObject draw;
    draw.insert(QLatin1String("blocks"), calls * rounds);
    draw.insert(QLatin1String("wall_ms_per_block"), perBlock);
    // Milliseconds per block to microseconds per step: 2 ms over 100 steps is 20 us.
    draw.insert(QLatin1String("wall_us_per_step"), perBlock * 1e3 / 100);
    draw.insert(QLatin1String("cpu_ms_per_block"), cpu.value(QLatin1String("median")).toDouble());
    draw.insert(QLatin1String("wall_ms_per_block_rounds"), wall);
    draw.insert(QLatin1String("repaint_floor_ms_per_block"),
                spanStats(floorMs).value(QLatin1String("median")).toDouble());
    draw.insert(QLatin1String("repaint_floor_cpu_ms_per_block"),
                spanStats(floorCpuMs).value(QLatin1String("median")).toDouble());
    // Half the time a block spends on the wire at 115200 baud: 101 * 86.8 us is about 8.77 ms, so
    // the goal is about 4.38 ms.
    draw.insert(QLatin1String("goal_ms_per_block"), 101 * characterUs(115200) / 2 / 1e3);
    return draw;
}

} // namespace

// Runs the lanes in turn on two simulated lines, then the USB lanes on lines of their own, then
// the drawing, and returns everything in one object for wireRows. If a main simulator fails to
// start, the object holds not_measured in place of lane results. With drawOnly just the drawing is
// measured, on a single line.
QJsonObject runWirePart(const BenchOptions &options)
{
    // Read before any simulator starts, so the figure shows what the machine was doing beforehand
    // and not the benchmark's own load.
    const QString loadBefore = loadAverage();
    // At least one round, so a count of zero or less in the options still yields figures.
    const int rounds = std::max(1, options.wireRounds);
    const QList<int> bauds{1200, 9600, 57600, 115200};
    QJsonObject o;
    o.insert(QLatin1String("platform"), QGuiApplication::platformName());
    o.insert(QLatin1String("rounds"), rounds);

    // Declared before the rig that uses its line. Locals are destroyed in reverse order, so the
    // rig goes first and the simulator outlives it.
    WireSimProcess toolSim;
    if (options.drawOnly) {
        if (!toolSim.running()) {
            o.insert(QLatin1String("not_measured"), QStringLiteral("failed: ") + toolSim.failure());
            return o;
        }
        ToolRig rig(toolSim.slavePath());
        // A short string run gives the engine its block, as in the full lane.
        Lane warmUp;
        // The lane filled here is thrown away; the call is made for the block it leaves in the
        // engine.
        toolSegment(rig, 115200, true, 0.2, warmUp);
        o.insert(QLatin1String("draw_only"), true);
        o.insert(QLatin1String("string_draw"), drawingJson(rig, rounds));
        o.insert(QLatin1String("loadavg_before"), loadBefore);
        o.insert(QLatin1String("loadavg_after"), loadAverage());
        return o;
    }
    WireSimProcess laneSim; // the bare loop's and the script's own line
    // A simulator that runs has an empty failure text, so joining the two names whichever failed,
    // or both.
    if (!toolSim.running() || !laneSim.running()) {
        o.insert(QLatin1String("not_measured"), QStringLiteral("failed: ") + toolSim.failure() + laneSim.failure());
        return o;
    }
    ToolRig rig(toolSim.slavePath());
    // A block takes 101 character times: at least a few blocks per segment.
    const auto segmentSeconds = [&](int baud, bool stringMode) {
        // At 1200 baud a block takes about 0.84 s, so four need 3.37 s even if wireSeconds asks
        // for less. At 115200 baud four blocks take only about 35 ms, and wireSeconds decides
        // unless it is shorter still.
        return std::max(options.wireSeconds, 4.0 * wireCharacters(stringMode) * characterUs(baud) / 1e6);
    };
    for (const int baud : bauds) {
        for (const bool stringMode : {false, true}) {
            Figures f;
            // Setting the reason beforehand also keeps the script from being started, as the round
            // loop runs it only while the reason is empty.
            if (!options.pyserialLane)
                f.script.notMeasured = QStringLiteral("skipped: not asked for in this run");
            const double seconds = segmentSeconds(baud, stringMode);
            // The lanes take turns within each round, so a slow spell of the machine falls on all
            // of them and not on one lane's whole measurement.
            for (int round = 0; round < rounds; ++round) {
                const BareLoopResult bare = runBareLoop(laneSim.slavePath(), stringMode ? 100 : 1, seconds, baud);
                // A failed loop counts as one error, however many exchanges it got through.
                f.bare.add(bare.exchanges, bare.ok ? 0 : 1, bare.seconds);
                // After the first skip or failure the script is left out of the remaining rounds
                // of this baud rate and mode. The next combination starts with fresh figures and
                // tries it again.
                if (f.script.notMeasured.isEmpty()) {
                    const PyserialLoopResult r = runPyserialLoop(laneSim.slavePath(), stringMode, seconds, baud);
                    if (!r.skipped.isEmpty())
                        f.script.notMeasured = QStringLiteral("skipped: ") + r.skipped;
                    else if (!r.failed.isEmpty())
                        f.script.notMeasured = QStringLiteral("failed: ") + r.failed;
                    else
                        f.script.add(r.exchanges, r.errors, r.seconds);
                }
                toolSegment(rig, baud, stringMode, seconds, f.tool);
            }
            // Gives keys such as single_9600 and string_115200, which wireRows builds again from
            // the same pattern.
            o.insert(QStringLiteral("%1_%2").arg(QLatin1String(stringMode ? "string" : "single")).arg(baud),
                     figuresJson(f, baud, stringMode));
        }
    }
    // Asked for after the last round of the main lanes, so the figures cover the bytes of all baud
    // rates and both modes together.
    o.insert(QLatin1String("pacing_tool_line"), toolSim.pacing());
    o.insert(QLatin1String("pacing_lane_line"), laneSim.pacing());

    // USB adapters: the latency timer on the simulated wire at 115200 baud.
    for (const int latency : {16, 1}) {
        // Both simulators get the same latency, so the tool and the bare loop face the same delay.
        const QStringList extra{QStringLiteral("--usb-latency"), QString::number(latency)};
        WireSimProcess usbTool(extra);
        WireSimProcess usbLane(extra);
        // Without both lines there is nothing to compare, so this latency gets no entry. wireRows
        // passes over a missing entry, and the other results stand.
        if (!usbTool.running() || !usbLane.running())
            continue;
        ToolRig usbRig(usbTool.slavePath());
        for (const bool stringMode : {false, true}) {
            Figures f;
            f.script.notMeasured = QStringLiteral("skipped: the USB lanes compare with the bare loop");
            // At least one second per segment, whatever the options ask for.
            const double seconds = std::max(options.wireSeconds, 1.0);
            for (int round = 0; round < rounds; ++round) {
                const BareLoopResult bare = runBareLoop(usbLane.slavePath(), stringMode ? 100 : 1, seconds, 115200);
                f.bare.add(bare.exchanges, bare.ok ? 0 : 1, bare.seconds);
                toolSegment(usbRig, 115200, stringMode, seconds, f.tool);
            }
            o.insert(
                QStringLiteral("usb%1ms_%2_115200").arg(latency).arg(QLatin1String(stringMode ? "string" : "single")),
                figuresJson(f, 115200, stringMode));
        }
    }

    // Uses the first rig again: its last lane segment was a string run, so the engine holds the
    // block that the drawing needs.
    o.insert(QLatin1String("string_draw"), drawingJson(rig, rounds));
    o.insert(QLatin1String("loadavg_before"), loadBefore);
    o.insert(QLatin1String("loadavg_after"), loadAverage());
    return o;
}

// Turns the object from runWirePart into table rows of figure, measured, goal and met. The met
// column holds yes or NO where a goal is judged and a dash where there is none. The text in where
// is added to the figure names, and it also decides whether the drawing is judged.
QJsonArray wireRows(const QJsonObject &wire, const QString &where)
{
    QJsonArray rows;
    const auto row = [&](const QString &figure, const QString &measured, const QString &goal, const QString &met) {
        QJsonObject r;
        r.insert(QLatin1String("figure"), figure);
        r.insert(QLatin1String("measured"), measured);
        r.insert(QLatin1String("goal"), goal);
        r.insert(QLatin1String("met"), met);
        rows.append(r);
    };
    // A part that did not run gives a single row with the reason and no verdict.
    if (wire.contains(QLatin1String("not_measured"))) {
        row(QStringLiteral("7 wire lane") + where, wire.value(QLatin1String("not_measured")).toString(), {},
            QStringLiteral("-"));
        return rows;
    }
    // Shows a lane's median rate, or its reason if it was not measured, so a skipped lane does not
    // read as a rate of 0.0.
    const auto perSecond = [](const QJsonObject &lane) {
        return lane.contains(QLatin1String("not_measured"))
                   ? lane.value(QLatin1String("not_measured")).toString()
                   : QString::number(lane.value(QLatin1String("per_second_median")).toDouble(), 'f', 1);
    };
    // A run of the drawing alone has no lanes to show.
    const bool lanes = !wire.value(QLatin1String("draw_only")).toBool();
    // The same baud rates as in runWirePart. A rate added in one place only would be measured but
    // not shown, or shown as zeros.
    for (const int baud : lanes ? QList<int>{1200, 9600, 57600, 115200} : QList<int>{}) {
        for (const char *mode : {"single", "string"}) {
            const QJsonObject f = wire.value(QStringLiteral("%1_%2").arg(QLatin1String(mode)).arg(baud)).toObject();
            const QJsonObject tool = f.value(QLatin1String("tool_lane")).toObject();
            const double ofLimit = f.value(QLatin1String("tool_of_limit")).toDouble();
            QString goal = QStringLiteral(">= pyserial");
            // Without a pyserial figure this part of the goal counts as met, and the other
            // conditions alone decide.
            bool met = !f.contains(QLatin1String("tool_over_pyserial")) ||
                       f.value(QLatin1String("tool_over_pyserial")).toDouble() >= 1.0;
            // At this baud rate the limit is 480 per second, so the tool has to reach 465.6.
            if (QLatin1String(mode) == QLatin1String("single") && baud == 9600) {
                goal += QStringLiteral(", >= 0.97 of the wire");
                met = met && ofLimit >= 0.97;
            }
            // Both terms have the same wire time taken off, so their difference is the tool's
            // extra time per exchange over the bare loop. With 30 us for the tool and 24 us for
            // the loop it is +6.0 us, within the 10 allowed.
            if (QLatin1String(mode) == QLatin1String("single") && baud == 115200) {
                const double extra = f.value(QLatin1String("tool_beyond_wire_us")).toDouble() -
                                     f.value(QLatin1String("bare_beyond_wire_us")).toDouble();
                // A negative number brings its own minus sign, so only zero and above are given a
                // plus.
                goal += QStringLiteral(", beyond the wire <= bare + 10 us (%1%2 us)")
                            .arg(QLatin1String(extra < 0 ? "" : "+"))
                            .arg(extra, 0, 'f', 1);
                met = met && extra <= 10;
            }
            // A single error fails the row, however good the rate.
            if (tool.value(QLatin1String("errors")).toDouble() > 0)
                met = false;
            row(QStringLiteral("7 wire %1 @%2%3: tool / bare / pyserial /s, limit")
                    .arg(QLatin1String(mode))
                    .arg(baud)
                    .arg(where),
                QStringLiteral("%1 / %2 / %3, limit %4 (tool %5 of it, %6 errors)")
                    .arg(perSecond(tool), perSecond(f.value(QLatin1String("bare")).toObject()),
                         perSecond(f.value(QLatin1String("pyserial")).toObject()))
                    .arg(f.value(QLatin1String("wire_limit_per_second")).toDouble(), 0, 'f', 1)
                    .arg(ofLimit, 0, 'f', 3)
                    .arg(tool.value(QLatin1String("errors")).toDouble()),
                goal, QLatin1String(met ? "yes" : "NO"));
        }
    }
    // The USB rows carry no goal; they show the two rates side by side with the tool's errors.
    for (const int latency : lanes ? QList<int>{16, 1} : QList<int>{}) {
        for (const char *mode : {"single", "string"}) {
            const QJsonObject f =
                wire.value(QStringLiteral("usb%1ms_%2_115200").arg(latency).arg(QLatin1String(mode))).toObject();
            if (f.isEmpty())
                continue;
            row(QStringLiteral("7 wire USB %1 ms, %2 @115200: tool / bare /s%3")
                    .arg(latency)
                    .arg(QLatin1String(mode), where),
                QStringLiteral("%1 / %2 (%3 errors)")
                    .arg(perSecond(f.value(QLatin1String("tool_lane")).toObject()),
                         perSecond(f.value(QLatin1String("bare")).toObject()))
                    .arg(f.value(QLatin1String("tool_lane")).toObject().value(QLatin1String("errors")).toDouble()),
                {}, QStringLiteral("-"));
        }
    }
    const QJsonObject draw = wire.value(QLatin1String("string_draw")).toObject();
    const double perBlock = draw.value(QLatin1String("wall_ms_per_block")).toDouble();
    const double goal = draw.value(QLatin1String("goal_ms_per_block")).toDouble();
    // The verdict is given only if where names xcb, since the goal is set for a real X server. On
    // other platforms the time is shown with a dash. The value in brackets is the floor from
    // drawingJson, the part of the time that 100 plain repaints need.
    row(QStringLiteral("7 wire string drawing per block / per step (100 bare repaints)") + where,
        QStringLiteral("%1 ms / %2 us (%3 ms)")
            .arg(perBlock, 0, 'f', 2)
            .arg(draw.value(QLatin1String("wall_us_per_step")).toDouble(), 0, 'f', 1)
            .arg(draw.value(QLatin1String("repaint_floor_ms_per_block")).toDouble(), 0, 'f', 2),
        QStringLiteral("<= %1 ms on Xvfb").arg(goal, 0, 'f', 2),
        where.contains(QLatin1String("xcb")) ? QLatin1String(perBlock <= goal ? "yes" : "NO") : QStringLiteral("-"));
    // If the simulator gave no pacing figures this object is empty, and the row shows zeros over 0
    // bytes.
    const QJsonObject pacing = wire.value(QLatin1String("pacing_tool_line")).toObject();
    if (lanes)
        row(QStringLiteral("7 wire simulator pacing error (late) p50 / p99 / max") + where,
            QStringLiteral("%1 / %2 / %3 us over %4 bytes")
                .arg(pacing.value(QLatin1String("p50_us")).toDouble())
                .arg(pacing.value(QLatin1String("p99_us")).toDouble())
                .arg(pacing.value(QLatin1String("max_us")).toDouble())
                .arg(pacing.value(QLatin1String("bytes")).toDouble()),
            {}, QStringLiteral("-"));
    // Written for a run of the drawing alone as well, as both kinds of run record the load.
    row(QStringLiteral("7 wire load average before / after") + where,
        wire.value(QLatin1String("loadavg_before")).toString() + QStringLiteral(" / ") +
            wire.value(QLatin1String("loadavg_after")).toString(),
        {}, QStringLiteral("-"));
    return rows;
}
