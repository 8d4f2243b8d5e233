#include "history.h"

#include <QFile>
#include <QJsonDocument>

namespace {

void flatten(const QJsonObject &o, const QString &prefix, QJsonObject &into)
{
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
    for (const auto &row : rows) {
        const QJsonObject r = row.toObject();
        table.append(QJsonArray{r.value(QLatin1String("figure")), r.value(QLatin1String("measured")),
                                r.value(QLatin1String("met"))});
    }
    QJsonObject entry;
    entry.insert(QLatin1String("commit"), machine.value(QLatin1String("commit")));
    entry.insert(QLatin1String("date"), machine.value(QLatin1String("date")));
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
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    return file.write(line) == line.size() && file.flush();
}
