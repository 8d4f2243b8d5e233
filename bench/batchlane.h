#pragma once
// The batch lane: the built program run as the production line runs it,
// `vodrik2 --batch`, on the window's line against the window's echo peer,
// one loop without switching for one segment, while the window is stopped
// and has let go of the line. Its rate comes from the run record the batch
// run writes; each segment is set against the window's segment of the same
// round and mode.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

class ToolRig;

class BatchLane {
public:
    // Off: the lane measures nothing and says so in its figures.
    explicit BatchLane(bool on, const QString &notOnReason = {});

    // One segment in this mode. The window's test port closes first (Start
    // opens it again); windowPerSecond is the window's rate in the same round.
    void measure(ToolRig &rig, bool stringMode, double seconds, double windowPerSecond);

    // batch_single, batch_string, ratio_single_batch, ratio_string_batch.
    void addTo(QJsonObject &rate) const;

private:
    struct Mode {
        std::int64_t exchanges = 0;
        std::int64_t errors = 0;
        double seconds = 0; // from the loop's selection to the run's end, as the record gives them
        double processSeconds = 0; // the whole process, start-up and reports included
        double cpuUser = 0; // the whole process
        double cpuSys = 0;
        int runs = 0;
        std::vector<double> ratios; // batch / window, round by round
        QString notMeasured;
    };
    QJsonObject modeJson(const Mode &m) const;

    Mode m_modes[2];
};
