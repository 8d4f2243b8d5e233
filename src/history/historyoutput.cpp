#include "history/historyoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

using Rows = std::vector<QStringList>;

QString csvCell(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Control characters in a unit text would break the table's lines.
QString visible(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return text;
}

QByteArray table(const QStringList &header, const Rows &rows, const std::vector<bool> &rightAligned)
{
    std::vector<qsizetype> widths(std::size_t(header.size()), 0);
    const auto measure = [&widths](const QStringList &row) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[std::size_t(i)] = qMax(widths[std::size_t(i)], visible(row.at(i)).size());
    };
    measure(header);
    for (const QStringList &row : rows)
        measure(row);
    QString out;
    const auto line = [&](const QStringList &row) {
        QStringList cells;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QString text = visible(row.at(i));
            const int w = int(widths[std::size_t(i)]);
            cells.append(rightAligned[std::size_t(i)] ? text.rightJustified(w) : text.leftJustified(w));
        }
        QString l = cells.join(QStringLiteral("  "));
        while (l.endsWith(u' '))
            l.chop(1);
        out += l + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out.toUtf8();
}

QByteArray csv(const QStringList &header, const Rows &rows)
{
    QString out;
    const auto line = [&out](const QStringList &row) {
        QStringList cells;
        for (const QString &cell : row)
            cells.append(csvCell(cell));
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out.toUtf8();
}

QString rateText(const std::optional<double> &rate) { return rate ? QString::number(*rate, 'f', 2) : QString(); }
QJsonValue rateJson(const std::optional<double> &rate) { return rate ? QJsonValue(*rate) : QJsonValue(); }

QString verdictText(const std::optional<bool> &passed)
{
    if (!passed)
        return QString();
    return *passed ? QStringLiteral("passed") : QStringLiteral("failed");
}

} // namespace

namespace HistoryOutput {

QByteArray runs(const std::vector<RunSummary> &runs, Format format)
{
    if (format == Format::Json) {
        QJsonArray array;
        for (const RunSummary &r : runs) {
            array.append(QJsonObject{
                {QStringLiteral("runId"), r.runId},
                {QStringLiteral("start"), r.startLocal},
                {QStringLiteral("end"), r.endLocal.isEmpty() ? QJsonValue() : QJsonValue(r.endLocal)},
                {QStringLiteral("host"), r.host},
                {QStringLiteral("unit"), r.unit.isNull() ? QJsonValue() : QJsonValue(r.unit)},
                {QStringLiteral("operator"), r.operatorName.isNull() ? QJsonValue() : QJsonValue(r.operatorName)},
                {QStringLiteral("mode"), r.mode},
                {QStringLiteral("baud"), r.baud},
                {QStringLiteral("ending"), r.ending},
                {QStringLiteral("passed"), r.passed ? QJsonValue(*r.passed) : QJsonValue()},
                {QStringLiteral("exchanges"), r.exchanges},
                {QStringLiteral("errors"), r.errors},
            });
        }
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    const QStringList header{QStringLiteral("Start"), QStringLiteral("Host"),     QStringLiteral("Unit"),
                             QStringLiteral("Operator"), QStringLiteral("Mode"),  QStringLiteral("Baud"),
                             QStringLiteral("Ending"), QStringLiteral("Verdict"), QStringLiteral("Exchanges"),
                             QStringLiteral("Errors"), QStringLiteral("Run id")};
    Rows rows;
    for (const RunSummary &r : runs)
        rows.push_back({r.startLocal, r.host, r.unit, r.operatorName, r.mode, r.baud, r.ending, verdictText(r.passed),
                        QString::number(r.exchanges), QString::number(r.errors), r.runId});
    if (format == Format::Csv)
        return csv(header, rows);
    return table(header, rows, {false, false, false, false, false, true, false, false, true, true, false});
}

QByteArray byLoop(const std::vector<LoopSummary> &loops, Format format)
{
    if (format == Format::Json) {
        QJsonArray array;
        for (const LoopSummary &l : loops) {
            array.append(QJsonObject{
                {QStringLiteral("loop"), l.label},
                {QStringLiteral("runs"), l.runs},
                {QStringLiteral("exchanges"), l.exchanges},
                {QStringLiteral("errors"), l.errors},
                {QStringLiteral("errorRatePercent"), rateJson(l.errorRatePercent)},
                {QStringLiteral("unitsFailed"), l.unitsFailed},
            });
        }
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    const QStringList header{QStringLiteral("Loop"),   QStringLiteral("Runs"),         QStringLiteral("Exchanges"),
                             QStringLiteral("Errors"), QStringLiteral("Error rate %"), QStringLiteral("Units failed")};
    Rows rows;
    for (const LoopSummary &l : loops)
        rows.push_back({l.label, QString::number(l.runs), QString::number(l.exchanges), QString::number(l.errors),
                        rateText(l.errorRatePercent), QString::number(l.unitsFailed)});
    if (format == Format::Csv)
        return csv(header, rows);
    return table(header, rows, {false, true, true, true, true, true});
}

} // namespace HistoryOutput
