/*
 * Turns a run's results into one flat JSON line, appends it to a file and compares a run with an
 * earlier one. The keys that flatten() builds are the ones slowerLanes() looks up, so renaming a
 * result breaks the comparison with older entries. The search returns the last match in the file,
 * so the earlier entry has to be fetched before the new one is appended, or a run is compared with
 * itself.
 */
#include "history.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

namespace {

void flatten(const QJsonObject &o, const QString &prefix, QJsonObject &into)
{
    // The skip works at every depth but on the whole key, so names such as tool_single or
    // tool_lane still pass.
    for (auto it = o.begin(); it != o.end(); ++it) {
        // "tool" is what the window showed during a part: a check, not a figure.
        if (it.key() == QLatin1String("tool") || it->isArray())
            continue;
        const QString key = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('.') + it.key();
        if (it->isObject())
            flatten(it->toObject(), key, into);
        else
            into.insert(key, *it);
    }
}

} // namespace

QJsonObject historyEntry(const QJsonObject &machine, const QJsonObject &results, const QJsonArray &rows)
{
    QJsonObject figures;
    flatten(results, QString(), figures);
    QJsonArray table;
    // The rows lose their names here, so a reader depends on the order: figure, measured, met.
    for (const auto &row : rows) {
        const QJsonObject r = row.toObject();
        table.append(QJsonArray{r.value(QLatin1String("figure")), r.value(QLatin1String("measured")),
                                r.value(QLatin1String("met"))});
    }
    QJsonObject entry;
    entry.insert(QLatin1String("commit"), machine.value(QLatin1String("commit")));
    entry.insert(QLatin1String("date"), machine.value(QLatin1String("date")));
    // Commit and date already stand at the top of the entry; without them the copy describes the
    // machine alone.
    QJsonObject m = machine;
    m.remove(QLatin1String("commit"));
    m.remove(QLatin1String("date"));
    entry.insert(QLatin1String("machine"), m);
    entry.insert(QLatin1String("figures"), figures);
    entry.insert(QLatin1String("table"), table);
    return entry;
}

bool appendHistory(const QString &path, const QJsonObject &entry)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The compact form has no line breaks of its own, which the reader needs, as it splits the
    // file at each one.
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    return file.write(line) == line.size() && file.flush();
}

QJsonObject lastEntryOnThisKindOfMachine(const QString &path, const QJsonObject &machine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject last;
    // The piece after the last line break, and a line that does not parse, give an empty object.
    // These must be skipped by name: with cores and cpu absent on both sides, the missing values
    // would compare as equal. Later matches replace earlier ones.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QJsonObject m = entry.value(QLatin1String("machine")).toObject();
        if (!entry.isEmpty() && m.value(QLatin1String("cores")) == machine.value(QLatin1String("cores")) &&
            m.value(QLatin1String("cpu")) == machine.value(QLatin1String("cpu")))
            last = entry;
    }
    return last;
}

namespace {

// A missing key reads as 0, which the comparisons below take as no figure.
double number(const QJsonObject &figures, const QString &key) { return figures.value(key).toDouble(); }

// The relative spread of a lane's rounds: (max - min) / median.
double relativeSpread(const QJsonObject &figures, const QString &lane)
{
    // Rounds from 90 to 110 around a median of 100 give 0.2; without a median the spread is 0.
    const double median = number(figures, lane + QLatin1String(".per_second.median"));
    return median > 0 ? (number(figures, lane + QLatin1String(".per_second.max")) -
                         number(figures, lane + QLatin1String(".per_second.min"))) /
                            median
                      : 0;
}

} // namespace

std::vector<SlowerLane> slowerLanes(const QJsonObject &beforeFigures, const QJsonObject &nowFigures)
{
    std::vector<SlowerLane> slower;
    // A fall from 0.90 to 0.80 is reported with a spread of 0.05 but not with 0.12. A lane that
    // has no figure in one of the runs is left out.
    const auto compare = [&](const QString &lane, double before, double now, double spread) {
        if (before > 0 && now > 0 && before - now > spread)
            slower.push_back({lane, before, now, spread});
    };
    // The rate part keeps each round's share of the bare loop.
    static const QRegularExpression ratio(QStringLiteral("^(rate|rate_xcb)\\.ratio_(single|string)\\.median$"));
    // The wire lanes keep each lane's rounds.
    static const QRegularExpression wire(QStringLiteral("^(wire|wire_xcb)\\.(\\w+)\\.tool_lane\\.per_second_median$"));
    // Each lane is picked up once, by its median's key, and its other figures are looked up from
    // the name. A lane found only in the earlier run is not mentioned.
    for (auto it = nowFigures.begin(); it != nowFigures.end(); ++it) {
        if (const QRegularExpressionMatch m = ratio.match(it.key()); m.hasMatch()) {
            // Cuts "rate.ratio_single.median" to "rate.ratio_single", to which .max and .min are
            // then added.
            const QString lane = it.key().chopped(int(qstrlen(".median")));
            compare(lane, number(beforeFigures, it.key()), it->toDouble(),
                    number(nowFigures, lane + QLatin1String(".max")) -
                        number(nowFigures, lane + QLatin1String(".min")));
            continue;
        }
        const QRegularExpressionMatch m = wire.match(it.key());
        if (!m.hasMatch())
            continue;
        const QString lane = m.captured(1) + u'.' + m.captured(2);
        // Dividing by the bare loop of the same run takes out the machine's own speed; with no
        // bare figure the share is 0 and the lane is passed over.
        const auto share = [&](const QJsonObject &figures) {
            const double bare = number(figures, lane + QLatin1String(".bare.per_second_median"));
            return bare > 0 ? number(figures, lane + QLatin1String(".tool_lane.per_second_median")) / bare : 0;
        };
        const double now = share(nowFigures);
        // The spreads are relative to each lane's own rate, so multiplying by now turns them into
        // a share: 0.8 with spreads of 0.05 and 0.03 allows a fall of 0.064.
        compare(lane, share(beforeFigures), now,
                now * (relativeSpread(nowFigures, lane + QLatin1String(".tool_lane")) +
                       relativeSpread(nowFigures, lane + QLatin1String(".bare"))));
    }
    return slower;
}

QString slowerLanesText(const QJsonObject &before, const QJsonObject &now)
{
    if (before.isEmpty())
        return QStringLiteral("slower lanes: no earlier run on this kind of machine to compare with\n");
    const QString since =
        QStringLiteral("the last run on this kind of machine (commit %1, %2)")
            .arg(before.value(QLatin1String("commit")).toString(), before.value(QLatin1String("date")).toString());
    // Both arguments are whole history entries, not bare results; without "figures" nothing would
    // match and no lane would be listed.
    const std::vector<SlowerLane> slower =
        slowerLanes(before.value(QLatin1String("figures")).toObject(), now.value(QLatin1String("figures")).toObject());
    if (slower.empty())
        return QStringLiteral("slower lanes: none against %1\n").arg(since);
    QString text =
        QStringLiteral("slower lanes against %1, share of the bare loop before -> now (spread now):\n").arg(since);
    for (const SlowerLane &s : slower)
        text += QStringLiteral("  SLOWER %1: %2 -> %3 (%4)\n")
                    .arg(s.lane)
                    .arg(s.before, 0, 'f', 3)
                    .arg(s.now, 0, 'f', 3)
                    .arg(s.spread, 0, 'f', 3);
    return text;
}
