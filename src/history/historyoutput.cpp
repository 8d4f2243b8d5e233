#include "history/historyoutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

using Rows = std::vector<QStringList>;

// A spreadsheet takes a cell that begins with one of these as a formula:
// a leading quote makes it text (and is not shown).
bool looksLikeFormula(const QString &text)
{
    return !text.isEmpty() && (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' ||
                               text.front() == u'@' || text.front() == u'\t' || text.front() == u'\r');
}

QString csvCell(const QString &given)
{
    const QString text = looksLikeFormula(given) ? QLatin1Char('\'') + given : given;
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Columns a character takes on a terminal: 0 for combining marks, 2 for
// East Asian wide and full-width characters and emoji, else 1.
int columnsOf(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B)
        return 0;
    const auto in = [c](char32_t from, char32_t to) { return c >= from && c <= to; };
    if (in(0x1100, 0x115F) || in(0x2E80, 0x303E) || in(0x3041, 0x33FF) || in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) ||
        in(0xA000, 0xA4CF) || in(0xAC00, 0xD7A3) || in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) ||
        in(0xFFE0, 0xFFE6) || in(0x1F300, 0x1F64F) || in(0x1F900, 0x1F9FF) || in(0x1F680, 0x1F6FF) ||
        in(0x20000, 0x3FFFD))
        return 2;
    return 1;
}

int displayWidth(const QString &text)
{
    int width = 0;
    for (char32_t c : QStringView(text).toUcs4())
        width += columnsOf(c);
    return width;
}

// What a terminal would act on rather than show (ESC, BEL, a right-to-left
// override) is shown escaped, "\x1B", "\u202E"; a cell longer than a table
// column should be is cut with "…" (CSV and JSON keep it whole).
constexpr int kMaxCellColumns = 48;

QString visible(const QString &text)
{
    QString out;
    int width = 0;
    for (char32_t c : QStringView(text).toUcs4()) {
        QString piece;
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control)
            piece = QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
        else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                 category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate ||
                 category == QChar::Other_NotAssigned)
            piece = QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper().replace(u'U', u'u');
        else
            piece = QString::fromUcs4(&c, 1);
        const int w = displayWidth(piece);
        if (width + w > kMaxCellColumns - 1) {
            out += QChar(0x2026);
            return out;
        }
        out += piece;
        width += w;
    }
    return out;
}

QByteArray table(const QStringList &header, const Rows &rows, const std::vector<bool> &rightAligned)
{
    std::vector<int> widths(std::size_t(header.size()), 0);
    const auto measure = [&widths](const QStringList &row) {
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[std::size_t(i)] = qMax(widths[std::size_t(i)], displayWidth(visible(row.at(i))));
    };
    measure(header);
    for (const QStringList &row : rows)
        measure(row);
    QString out;
    const auto line = [&](const QStringList &row) {
        QStringList cells;
        for (qsizetype i = 0; i < row.size(); ++i) {
            const QString text = visible(row.at(i));
            const QString pad(qMax(0, widths[std::size_t(i)] - displayWidth(text)), u' ');
            cells.append(rightAligned[std::size_t(i)] ? pad + text : text + pad);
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
    const QStringList header{QStringLiteral("Start"),    QStringLiteral("Host"),    QStringLiteral("Unit"),
                             QStringLiteral("Operator"), QStringLiteral("Mode"),    QStringLiteral("Baud"),
                             QStringLiteral("Ending"),   QStringLiteral("Verdict"), QStringLiteral("Exchanges"),
                             QStringLiteral("Errors"),   QStringLiteral("Run id")};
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
