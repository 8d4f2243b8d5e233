/*
 * Writes the loop rows of the selected runs to a C stream, as CSV lines or one JSON array. The
 * query puts seven fields of the run first and the loop table's columns after them, and the rows
 * are read by those positions, so the select list, the CSV header and kRunFields have to change
 * together. A statement that fails to prepare or execute is reported before the first byte is
 * written.
 */
#include "history/loopexport.h"

#include "history/historycolumns.h"
#include "history/jsoncolumns.h"
#include "history/sqlerror.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringList>

namespace {

void put(std::FILE *out, const QByteArray &bytes) { std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out); }

// The run's own fields in front of each loop row.
constexpr int kRunFields = 7;

} // namespace

namespace LoopExport {

QString write(QSqlDatabase db, const RunFilter &filter, HistoryOutput::Format format, std::FILE *out)
{
    const JsonColumns &columns = HistoryColumns::loop();
    QStringList loopColumns;
    for (const JsonColumn &c : columns)
        loopColumns.append(QStringLiteral("l.") + QLatin1String(c.column));
    // One arg() call fills all four places in a single pass, so a percent sign inside the filter's
    // SQL is not taken for a placeholder. The run id in the ORDER BY keeps the rows of a run
    // together when two runs share a start time. The join leaves out runs without loop rows.
    const QString sql = QStringLiteral("SELECT r.run_id, r.start_utc, %2, r.unit, r.part, %3, l.label, %4"
                                       " FROM runs r JOIN loops l ON l.run_id = r.run_id"
                                       " WHERE %1 ORDER BY r.start_utc, r.run_id, l.row_order")
                            .arg(HistoryQuery::runConditionSql(filter), HistoryQuery::stationSql(QStringLiteral("r.")),
                                 HistoryQuery::resultSql(QStringLiteral("r.")), loopColumns.join(QStringLiteral(", ")));
    QSqlQuery q(db);
    // Has to be set before the query runs; it spares the result from being cached for moving
    // backwards.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return sqlErrorText(q.lastError(), sql);
    HistoryQuery::bindFilter(q, filter);
    if (!q.exec())
        return sqlErrorText(q.lastError(), sql);

    const bool json = format == HistoryOutput::Format::Json;
    if (json) {
        put(out, "[");
    } else {
        // Same order as the select list, so the eighth name belongs to the first loop column.
        QStringList header{QStringLiteral("run_id"), QStringLiteral("start_utc"), QStringLiteral("station"),
                           QStringLiteral("unit"),   QStringLiteral("part"),      QStringLiteral("result"),
                           QStringLiteral("label")};
        for (const JsonColumn &c : columns)
            header.append(QLatin1String(c.column));
        put(out, HistoryOutput::csvLine(header));
    }
    bool first = true;
    while (q.next()) {
        if (json) {
            QVariantList values;
            for (std::size_t i = 0; i < columns.size(); ++i)
                values.append(q.value(kRunFields + int(i)));
            QJsonObject row = objectFromColumns(columns, values);
            // The total's row has no loop; every other row says its label.
            row.insert(QStringLiteral("label"), q.value(6).toString());
            // Keeps a NULL as JSON null; in the CSV branch toString() makes it an empty cell.
            const auto text = [&q](int i) {
                return q.value(i).isNull() ? QJsonValue() : QJsonValue(q.value(i).toString());
            };
            const QJsonObject line{{QStringLiteral("runId"), text(0)},   {QStringLiteral("startUtc"), text(1)},
                                   {QStringLiteral("station"), text(2)}, {QStringLiteral("unit"), text(3)},
                                   {QStringLiteral("part"), text(4)},    {QStringLiteral("result"), text(5)},
                                   {QStringLiteral("loop"), row}};
            // The separator goes in front of each object but the first, because while a row is
            // being written it is not yet known whether another follows.
            put(out, (first ? QByteArray("\n  ") : QByteArray(",\n  ")) +
                         QJsonDocument(line).toJson(QJsonDocument::Compact));
        } else {
            QStringList cells;
            for (int i = 0; i < kRunFields + int(columns.size()); ++i)
                cells.append(q.value(i).toString());
            put(out, HistoryOutput::csvLine(cells));
        }
        first = false;
    }
    // Without rows the output is "[]", still a valid array; otherwise the bracket closes on its
    // own line.
    if (json)
        put(out, first ? QByteArray("]\n") : QByteArray("\n]\n"));
    return QString();
}

} // namespace LoopExport
