// Time-out accuracy: with the far end silent, each exchange ends by its timer
// trigger. The span is taken from the moment the request reached the far end
// (stamped by the peer process) to the moment the tool judged the exchange a
// time-out.

#include "benchclock.h"
#include "run/runengine.h"
#include "benchparts.h"
#include "echopeerprocess.h"
#include "spanstats.h"
#include "toolrig.h"

#include <QCheckBox>

#include <algorithm>

QJsonObject runTimeoutPart(const BenchOptions &options, const QString &slavePath, EchoPeerProcess &peer)
{
    peer.setMode(EchoPeerProcess::Mode::Silent);
    ToolRig rig(slavePath);
    std::vector<double> single;
    std::vector<double> string;
    QObject::connect(&rig.form().engine(), &RunEngine::exchangeFinished, &rig.form(), [&](const ExchangeRecord &r) {
        if (r.outcome != ExchangeOutcome::TimeOut)
            return;
        const std::int64_t now = bench::monotonicNs();
        const std::int64_t sent = peer.takeFirstArrivalNs();
        if (sent > 0)
            (rig.form().Str->isChecked() ? string : single).push_back(double(now - sent) / 1e6);
    });

    const int wantSingle = options.singleTimeouts;
    const int wantString = options.stringTimeouts;
    rig.start(false);
    rig.runUntil([&] { return int(single.size()) >= wantSingle; }, 2.0 + wantSingle * 1.0);
    // The display mode changes between exchanges only, so every time-out
    // below belongs to a string exchange.
    rig.setStringMode(true);
    rig.runUntil([&] { return int(string.size()) >= wantString; }, 2.0 + wantString * 2.0);
    rig.stop();
    single.resize(std::min<size_t>(single.size(), size_t(wantSingle)));
    string.resize(std::min<size_t>(string.size(), size_t(wantString)));

    QJsonObject o;
    o.insert(QLatin1String("single_ms"), spanStats(single));
    o.insert(QLatin1String("string_ms"), spanStats(string));
    o.insert(QLatin1String("passes"), rig.form().engine().snapshot().passes);
    o.insert(QLatin1String("tool"), rig.diagnostics());
    return o;
}
