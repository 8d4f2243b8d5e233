/*
 * Turns the benchmark's result object into rows of text, and those rows into a plain table.
 * reportRows goes through the parts in a fixed order; a helper per part reads figures by key and
 * adds rows through Rows, with the goal and the verdict already worked out. formatTable knows
 * nothing of the figures and just pads the cells into columns. A missing key reads as zero or as
 * an empty object, so the checks on counts and on "not_measured" are what keep absent data from
 * being shown as a figure.
 */
#include "report.h"

#include <QList>
#include <algorithm>
#include <QStringList>

namespace {

// One exchange's bytes on a real line: 10 bits per byte, both directions.
double wireSeconds(int bytesBothWays, int baud) { return bytesBothWays * 10.0 / baud; }

QString num(double v, int decimals = 0) { return QString::number(v, 'f', decimals); }

QString verdict(bool met) { return met ? QStringLiteral("yes") : QStringLiteral("NO"); }

// Collects the rows in the order they are added, which is the order of the final table. Every cell
// is stored as ready text, and a row without a goal keeps "-" in both the goal and the met column.
class Rows {
public:
    void add(const QString &figure, const QString &measured, const QString &goal = QStringLiteral("-"),
             const QString &met = QStringLiteral("-"))
    {
        QJsonObject row;
        row.insert(QLatin1String("figure"), figure);
        row.insert(QLatin1String("measured"), measured);
        row.insert(QLatin1String("goal"), goal);
        row.insert(QLatin1String("met"), met);
        m_rows.append(row);
    }
    QJsonArray rows() const { return m_rows; }

private:
    QJsonArray m_rows;
};

// A key that is missing or holds something else gives an empty object, and val gives 0 in the same
// case, so nested lookups need no checks of their own but cannot tell "absent" from "zero".
QJsonObject sub(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toObject(); }
double val(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toDouble(); }

QString ratioText(const QJsonObject &r)
{
    // Without rounds there is no median, and the zeros that val would return must not be printed
    // as a ratio.
    if (r.value(QLatin1String("count")).toInt() == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1 (rounds: %2 to %3)")
        .arg(num(val(r, "median"), 3), num(val(r, "min"), 3), num(val(r, "max"), 3));
}

QString rateText(const QJsonObject &lane)
{
    // A lane that did not run carries its reason instead of figures, and that reason takes the
    // place of the rate in the cell.
    if (lane.contains(QLatin1String("not_measured")))
        return lane.value(QLatin1String("not_measured")).toString();
    return num(val(lane, "per_second")) + QStringLiteral(" (%1 errors)").arg(num(val(lane, "errors")));
}

// The pyserial script on the tool's line: its rate and the tool's against it.
void scriptRows(Rows &rows, const QJsonObject &rate, const char *mode, const QString &modeText, const QString &goal)
{
    // The key is put together from the mode, so "single" reads "pyserial_single" and
    // "ratio_single_pyserial". The temporary byte array lives until the end of the statement,
    // which keeps the constData() pointer valid during the lookup.
    const QJsonObject script = sub(rate, QByteArray("pyserial_").append(mode).constData());
    const QJsonObject ratio = sub(rate, QByteArray("ratio_").append(mode).append("_pyserial").constData());
    rows.add(QStringLiteral("1 pyserial script, %1: exchanges/s").arg(modeText), rateText(script));
    // With no rounds the median reads as 0 and would come out as "NO"; a script that could not run
    // must leave the met column at "-" instead.
    const bool measured = ratio.value(QLatin1String("count")).toInt() > 0;
    rows.add(QStringLiteral("1 tool / pyserial, %1, median").arg(modeText), ratioText(ratio), goal,
             goal == QLatin1String("-") || !measured ? QStringLiteral("-") : verdict(val(ratio, "median") >= 1.0));
}

// vodrik2 --batch on the window's line: its rate and its rate against the window's.
void batchRows(Rows &rows, const QJsonObject &rate, const char *mode, const QString &modeText)
{
    // The single-mode key decides for both modes, so the string rows are left out as well when it
    // is absent.
    if (!rate.contains(QLatin1String("batch_single")))
        return; // figures from before the batch lane
    rows.add(QStringLiteral("1 vodrik2 --batch, %1: exchanges/s").arg(modeText),
             rateText(sub(rate, QByteArray("batch_").append(mode).constData())));
    rows.add(QStringLiteral("1 batch / window, %1, median").arg(modeText),
             ratioText(sub(rate, QByteArray("ratio_").append(mode).append("_batch").constData())));
}

void rateRows(Rows &rows, const QJsonObject &rate)
{
    const QJsonObject bareSingle = sub(rate, "bare_single"), bareString = sub(rate, "bare_string");
    const QJsonObject toolSingle = sub(rate, "tool_single"), toolString = sub(rate, "tool_string");
    const QJsonObject ratioSingle = sub(rate, "ratio_single"), ratioString = sub(rate, "ratio_string");
    rows.add(QStringLiteral("1 bare loop, 1 byte: exchanges/s"), num(val(bareSingle, "per_second")));
    rows.add(QStringLiteral("1 tool, single char: exchanges/s"), rateText(toolSingle));
    rows.add(QStringLiteral("1 tool / bare, single char, median"), ratioText(ratioSingle), QStringLiteral(">= 0.6"),
             verdict(val(ratioSingle, "median") >= 0.6));
    scriptRows(rows, rate, "single", QStringLiteral("single char"), QStringLiteral(">= 1"));
    batchRows(rows, rate, "single", QStringLiteral("single char"));
    rows.add(QStringLiteral("1 bare loop, 100 bytes: exchanges/s"), num(val(bareString, "per_second")));
    rows.add(QStringLiteral("1 tool, string: exchanges/s"), rateText(toolString));
    rows.add(QStringLiteral("1 tool / bare, string, median"), ratioText(ratioString));
    // Passing "-" as the goal makes scriptRows skip the verdict: in string mode the ratio is shown
    // but not judged.
    scriptRows(rows, rate, "string", QStringLiteral("string"), QStringLiteral("-"));
    batchRows(rows, rate, "string", QStringLiteral("string"));

    // Microseconds become seconds here to match wireSeconds, and are scaled back to us or ms when
    // printed.
    const double singleCpu = val(toolSingle, "cpu_us_per_exchange") / 1e6;
    const double stringCpu = val(toolString, "cpu_us_per_exchange") / 1e6;
    // Two bytes are one out and one back: 2 * 10 / 115200 is 173.6 us, so the goal of 0.1 below
    // allows about 17.4 us of CPU per exchange. At 57600 the wire time doubles and the same CPU
    // cost gives half the ratio.
    const double single115 = singleCpu / wireSeconds(2, 115200), single57 = singleCpu / wireSeconds(2, 57600);
    // A string exchange is 100 bytes each way: 200 * 10 / 115200 is 17.36 ms, so the goal of 0.5
    // leaves about 8.7 ms of CPU.
    const double string115 = stringCpu / wireSeconds(200, 115200), string57 = stringCpu / wireSeconds(200, 57600);
    rows.add(QStringLiteral("2 bare loop CPU/exchange, 1 byte"),
             num(val(bareSingle, "cpu_us_per_exchange"), 1) + QStringLiteral(" us"));
    rows.add(QStringLiteral("2 single: CPU/exchange"), num(singleCpu * 1e6, 1) + QStringLiteral(" us"));
    rows.add(QStringLiteral("2 single: CPU / wire time @115200"),
             num(single115, 3) + QStringLiteral(" (wire %1 us)").arg(num(wireSeconds(2, 115200) * 1e6, 1)),
             QStringLiteral("<= 0.1"), verdict(single115 <= 0.1));
    rows.add(QStringLiteral("2 single: CPU / wire time @57600"),
             num(single57, 3) + QStringLiteral(" (wire %1 us)").arg(num(wireSeconds(2, 57600) * 1e6, 1)));
    const QJsonObject receive = sub(rate, "string_receive_display");
    // The repaint share comes from the separate receive loop in the rate part, not from splitting
    // up the CPU time of the exchange, so the two numbers are independent measurements.
    rows.add(QStringLiteral("2 string: CPU/exchange"),
             num(stringCpu * 1e3, 2) +
                 QStringLiteral(" ms, of which 100 repaints %1 ms").arg(num(val(receive, "cpu_us_per_call") / 1e3, 2)));
    rows.add(QStringLiteral("2 string: CPU / wire time @115200"),
             num(string115, 3) + QStringLiteral(" (wire %1 ms)").arg(num(wireSeconds(200, 115200) * 1e3, 2)),
             QStringLiteral("<= 0.5 (half the wire)"), verdict(string115 <= 0.5));
    rows.add(QStringLiteral("2 string: CPU / wire time @57600"),
             num(string57, 3) + QStringLiteral(" (wire %1 ms)").arg(num(wireSeconds(200, 57600) * 1e3, 2)));
}

// The tool on a real X server beside the offscreen figures above.
void xcbRows(Rows &rows, const QJsonObject &xcb)
{
    const QString why = xcb.value(QLatin1String("not_measured")).toString();
    // This part reports its own failure: one row with the reason and no verdict, whereas
    // measuredPart marks a failed part as "NO".
    if (!why.isEmpty()) {
        rows.add(QStringLiteral("1 tool on Xvfb (xcb)"), why);
        return;
    }
    const QJsonObject single = sub(xcb, "tool_single"), string = sub(xcb, "tool_string");
    rows.add(QStringLiteral("1 tool on Xvfb (xcb), single char: exchanges/s"), rateText(single));
    const QJsonObject ratio = sub(xcb, "ratio_single");
    rows.add(QStringLiteral("1 tool / bare on Xvfb (xcb), single char, median"), ratioText(ratio),
             QStringLiteral(">= 0.6"), verdict(val(ratio, "median") >= 0.6));
    rows.add(QStringLiteral("1 tool on Xvfb (xcb), string: exchanges/s"), rateText(string));
    const double singleCpu = val(single, "cpu_us_per_exchange") / 1e6,
                 stringCpu = val(string, "cpu_us_per_exchange") / 1e6;
    rows.add(QStringLiteral("2 single on Xvfb (xcb): CPU/exchange"), num(singleCpu * 1e6, 1) + QStringLiteral(" us"));
    rows.add(QStringLiteral("2 string on Xvfb (xcb): CPU/exchange"),
             num(stringCpu * 1e3, 2) +
                 QStringLiteral(" ms, of which 100 repaints %1 ms")
                     .arg(num(val(sub(xcb, "string_receive_display"), "cpu_us_per_call") / 1e3, 2)));
    const double string115 = stringCpu / wireSeconds(200, 115200);
    rows.add(QStringLiteral("2 string on Xvfb (xcb): CPU / wire time @115200"), num(string115, 3),
             QStringLiteral("<= 0.5 (half the wire)"), verdict(string115 <= 0.5));
}

// The extremes decide and the median is only shown: with the range 275 to 330, a single sample of
// 331 ms turns the whole row to "NO". An empty set of samples also gives "NO".
void timeoutRow(Rows &rows, const QJsonObject &stats, const QString &figure, double low, double high)
{
    const int count = stats.value(QLatin1String("count")).toInt();
    const double min = val(stats, "min"), median = val(stats, "median"), max = val(stats, "max");
    // The first arg() fills %1; the call with three strings then fills the lowest markers left, %2
    // to %4, so the order of the two calls matters.
    rows.add(
        figure,
        QStringLiteral("n=%1 min %2 / med %3 / max %4 ms").arg(count).arg(num(min, 1), num(median, 1), num(max, 1)),
        QStringLiteral("all in %1-%2 ms").arg(num(low), num(high)), verdict(count > 0 && min >= low && max <= high));
}

void memoryRows(Rows &rows, const QJsonObject &memory)
{
    // Resident sizes arrive in KB; 51200 is shown as "50.0 MB".
    const auto mb = [](double kb) { return num(kb / 1024.0, 1) + QStringLiteral(" MB"); };
    rows.add(QStringLiteral("5 RSS after start-up"), mb(val(sub(memory, "startup"), "rss_kb")));
    const QJsonObject first = sub(memory, "after_1e4");
    rows.add(QStringLiteral("5 RSS after %1 exchanges").arg(num(val(first, "exchanges"))), mb(val(first, "rss_kb")));
    const QJsonObject longRun = sub(memory, "long_run");
    const bool reached = longRun.value(QLatin1String("reached_target")).toBool();
    rows.add(QStringLiteral("5 RSS after %1 exchanges (%2 s)")
                 .arg(num(val(longRun, "exchanges")), num(val(longRun, "seconds"))),
             mb(val(longRun, "rss_kb")));
    // The projection is needed only when the time budget ran out before the target. It extends the
    // growth measured after the first sample: 50000 KB at 10000 exchanges and 50 KB per 10^5 give
    // 50000 + 50 * 9.9 = 50495 KB.
    if (!reached)
        rows.add(QStringLiteral("5 RSS at 10^6 exchanges, extrapolated"), mb(val(longRun, "projected_rss_kb_at_1e6")));
    // 1 MB per 10^6 exchanges is 1024 / 10 = 102.4 KB per 10^5. The check uses that value while
    // the goal text rounds it, so 102.3 still passes.
    const double growth = val(longRun, "growth_kb_per_1e5");
    rows.add(QStringLiteral("5 growth per 10^5 exchanges"), num(growth, 1) + QStringLiteral(" KB"),
             QStringLiteral("<= 102 KB (1 MB/10^6)"), verdict(growth <= 102.4));
    const QJsonObject pump = sub(memory, "pump_hour");
    // The log lines shown are the blocks held by the log widget at the end, not the computed
    // "hour_log_lines". Bytes per line is the growth in resident memory divided by the number of
    // lines appended.
    rows.add(QStringLiteral("5 RSS after 1 h pump polling (simulated)"),
             mb(val(pump, "rss_kb")) + QStringLiteral(" (%1 polls, %2 log lines, %3 bytes/line)")
                                           .arg(num(val(pump, "hour_polls")), num(val(pump, "log_blocks")),
                                                num(val(pump, "bytes_per_log_line"))));
}

// A part that failed (or left no figures) gives one row saying so, never
// zeros that would read as figures.
bool measuredPart(Rows &rows, const QJsonObject &results, const char *key, const QString &figure)
{
    // A part whose key is absent adds no row at all. A key that is present but holds an empty
    // object is different: it gets the "no figures" row below.
    if (!results.contains(QLatin1String(key)))
        return false;
    const QJsonObject part = sub(results, key);
    const QString why = part.value(QLatin1String("not_measured")).toString();
    if (!part.isEmpty() && why.isEmpty())
        return true;
    rows.add(figure, why.isEmpty() ? QStringLiteral("not measured: no figures") : why, QStringLiteral("-"),
             verdict(false));
    return false;
}

} // namespace

QJsonArray reportRows(const QJsonObject &results)
{
    Rows rows;
    if (measuredPart(rows, results, "rate", QStringLiteral("1-2 exchange rate and CPU")))
        rateRows(rows, sub(results, "rate"));
    // No measuredPart here, since xcbRows handles "not_measured" itself and an absent key simply
    // means no rows.
    if (results.contains(QLatin1String("rate_xcb")))
        xcbRows(rows, sub(results, "rate_xcb"));
    if (measuredPart(rows, results, "timeouts", QStringLiteral("3 time-outs"))) {
        const QJsonObject t = sub(results, "timeouts");
        // Both ranges run from the named number of 55 ms ticks to one tick more: 5 * 55 = 275 to 6
        // * 55 = 330 here, and 12 * 55 = 660 to 13 * 55 = 715 for the string.
        timeoutRow(rows, sub(t, "single_ms"), QStringLiteral("3 time-out, single char (5 ticks)"), 275, 330);
        timeoutRow(rows, sub(t, "string_ms"), QStringLiteral("3 time-out, string (12 ticks)"), 660, 715);
    }
    if (measuredPart(rows, results, "idle", QStringLiteral("4 CPU stopped and pump polling"))) {
        const QJsonObject idle = sub(results, "idle");
        const double stopped = val(sub(idle, "stopped"), "cpu_percent");
        rows.add(QStringLiteral("4 CPU stopped, 10 s"), num(stopped, 2) + QStringLiteral(" %"),
                 QStringLiteral("<= 1 %"), verdict(stopped <= 1.0));
        const QJsonObject pump = sub(idle, "pump_silent");
        rows.add(QStringLiteral("4 CPU pump polling, silent pump, 10 s"),
                 num(val(pump, "cpu_percent"), 2) + QStringLiteral(" % (%1 polls)").arg(num(val(pump, "polls"))));
    }
    if (measuredPart(rows, results, "memory", QStringLiteral("5 memory")))
        memoryRows(rows, sub(results, "memory"));
    if (measuredPart(rows, results, "startup", QStringLiteral("6 start-up"))) {
        const QJsonObject s = sub(results, "startup");
        const QJsonObject idle = sub(s, "first_idle_ms");
        const double median = val(idle, "median");
        const int count = idle.value(QLatin1String("count")).toInt();
        // The median is held against the goal, so one slow start does not fail the row: 300 / 480
        // / 900 ms passes. The count is tested as well because an empty set has a median of 0,
        // which would pass.
        rows.add(QStringLiteral("6 start-up to first idle (n=%1)").arg(count),
                 count == 0 ? QStringLiteral("not measured: no start-up finished")
                            : QStringLiteral("min %1 / med %2 / max %3 ms")
                                  .arg(num(val(idle, "min")), num(median), num(val(idle, "max"))),
                 QStringLiteral("<= 500 ms"), verdict(count > 0 && median <= 500));
    }
    return rows.rows();
}

// Works in two passes, since a column's width is known only after every row has been seen: first
// the widest cell per column, heading included, then the lines.
QString formatTable(const QJsonArray &rows)
{
    const QStringList heads{QStringLiteral("figure"), QStringLiteral("measured"), QStringLiteral("goal"),
                            QStringLiteral("met")};
    // These keys, the headings above and the cells passed to line() below must stay in the same
    // order, as they are matched by index.
    const char *keys[] = {"figure", "measured", "goal", "met"};
    QList<qsizetype> widths;
    for (int c = 0; c < 4; ++c) {
        qsizetype w = heads[c].size();
        for (const auto &row : rows)
            w = std::max(w, row.toObject().value(QLatin1String(keys[c])).toString().size());
        widths << w;
    }
    QString out;
    const auto line = [&](const QStringList &cells) {
        QStringList padded;
        // leftJustified pads a short cell and does not cut a long one. The trimming afterwards
        // removes the padding behind the last column.
        for (int c = 0; c < 4; ++c)
            padded << cells[c].leftJustified(widths[c]);
        out += padded.join(QStringLiteral(" | ")).trimmed() + QLatin1Char('\n');
    };
    line(heads);
    QStringList rule;
    for (qsizetype w : widths)
        rule << QString(w, QLatin1Char('-'));
    // "-+-" is as wide as the " | " between cells, which puts each plus sign under a bar.
    out += rule.join(QStringLiteral("-+-")) + QLatin1Char('\n');
    for (const auto &row : rows) {
        const QJsonObject o = row.toObject();
        line({o.value(QLatin1String("figure")).toString(), o.value(QLatin1String("measured")).toString(),
              o.value(QLatin1String("goal")).toString(), o.value(QLatin1String("met")).toString()});
    }
    return out;
}
