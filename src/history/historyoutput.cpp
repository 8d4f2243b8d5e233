/*
 * Turns the summaries that HistoryQuery returns into UTF-8 bytes in the format the caller asks
 * for. The four answer functions work alike: for JSON they build an array of objects with typed
 * values, otherwise they lay the same records out as a header and rows of text, which go to csv or
 * table. An absent optional value becomes null in JSON and an empty cell elsewhere. The helpers
 * keep no state between calls. Header, row and alignment list are matched by position alone, so a
 * new column needs the same place in each.
 */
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
    // The empty test has to come first, since front() must not be called on an empty string.
    return !text.isEmpty() && (text.front() == u'=' || text.front() == u'+' || text.front() == u'-' ||
                               text.front() == u'@' || text.front() == u'\t' || text.front() == u'\r');
}

// Writes one CSV field. The formula quote goes on before the CSV quoting, so it ends up inside the
// field: =A1,"x" becomes '=A1,"x" and then "'=A1,""x""". A negative number given as text, such as
// -5, gets the leading quote too.
QString csvCell(const QString &given)
{
    const QString text = looksLikeFormula(given) ? QLatin1Char('\'') + given : given;
    // Only a comma, a double quote or a line break forces quoting; other text, the empty string
    // included, goes out bare.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added; the other way round the outer pair
    // would be doubled as well.
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Columns a character takes on a terminal: 0 for combining marks, 2 for
// East Asian wide and full-width characters and emoji, else 1.
int columnsOf(char32_t c)
{
    // Marks are tested before the wide ranges because some lie inside them: U+3099, a combining
    // voiced sound mark, falls in 0x3041 to 0x33FF but takes no column of its own.
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B)
        return 0;
    // Both ends of a range belong to it.
    const auto in = [c](char32_t from, char32_t to) { return c >= from && c <= to; };
    if (in(0x1100, 0x115F) || in(0x2E80, 0x303E) || in(0x3041, 0x33FF) || in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) ||
        in(0xA000, 0xA4CF) || in(0xAC00, 0xD7A3) || in(0xF900, 0xFAFF) || in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) ||
        in(0xFFE0, 0xFFE6) || in(0x1F300, 0x1F64F) || in(0x1F900, 0x1F9FF) || in(0x1F680, 0x1F6FF) ||
        in(0x20000, 0x3FFFD))
        return 2;
    return 1;
}

// Counts code points, not UTF-16 units, so a character stored as a surrogate pair is measured
// once. An "e" followed by U+0301 is two units but one column; two Chinese characters are two
// units but four columns.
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

// Builds the cell piece by piece, where a piece is one character or its whole escape, so a cut
// never leaves half an escape. The table relies on it twice, for measuring and for printing, and
// both must see the same text.
QString visible(const QString &text)
{
    QString out;
    int width = 0;
    for (char32_t c : QStringView(text).toUcs4()) {
        QString piece;
        const QChar::Category category = QChar::category(c);
        // The hex digits are wanted in capitals but the prefix letter small: ESC gives \x1b, then
        // \X1B, then \x1B. Hex digits hold neither X nor U, so the replace touches the prefix
        // alone. A line feed becomes \x0A, which keeps a table row on one line.
        if (category == QChar::Other_Control)
            piece = QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper().replace(u'X', u'x');
        else if (category == QChar::Other_Format || category == QChar::Separator_Line ||
                 category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate ||
                 category == QChar::Other_NotAssigned)
            piece = QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper().replace(u'U', u'u');
        else
            piece = QString::fromUcs4(&c, 1);
        // The piece is measured after escaping, so ESC costs four columns and U+202E six.
        const int w = displayWidth(piece);
        // One column is held back for the ellipsis. Text of 47 columns passes whole; at 48 the
        // last character gives way to the ellipsis. With 46 columns used, a wide character no
        // longer fits (46 + 2 > 47), and the cell ends at 47 columns.
        if (width + w > kMaxCellColumns - 1) {
            out += QChar(0x2026);
            return out;
        }
        out += piece;
        width += w;
    }
    return out;
}

// Works in two passes, since a column's width is known only once the header and the rows have been
// measured. No row may have more cells than the header, and rightAligned needs an entry for each
// column: the indexes are not checked.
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
            // Padding goes by display width rather than string length, or rows with wide or
            // combining characters would fall out of line.
            const QString pad(qMax(0, widths[std::size_t(i)] - displayWidth(text)), u' ');
            cells.append(rightAligned[std::size_t(i)] ? pad + text : text + pad);
        }
        QString l = cells.join(QStringLiteral("  "));
        // Padding after the last filled cell is dropped, so lines carry no trailing blanks.
        while (l.endsWith(u' '))
            l.chop(1);
        out += l + QLatin1Char('\n');
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out.toUtf8();
}

// The header goes through the same quoting as the data, and an empty list of rows still gives the
// header line.
QByteArray csv(const QStringList &header, const Rows &rows)
{
    QString out;
    const auto line = [&out](const QStringList &row) {
        QStringList cells;
        for (const QString &cell : row)
            cells.append(csvCell(cell));
        // CSV records end in CRLF on every platform, the last one included.
        out += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    line(header);
    for (const QStringList &row : rows)
        line(row);
    return out.toUtf8();
}

// QString::number ignores the locale, so the decimal sign is a point and cannot clash with the CSV
// comma. One error in 300 exchanges gives "0.33" here, while rateJson passes the number on
// unrounded.
QString rateText(const std::optional<double> &rate) { return rate ? QString::number(*rate, 'f', 2) : QString(); }
QJsonValue rateJson(const std::optional<double> &rate) { return rate ? QJsonValue(*rate) : QJsonValue(); }

QString verdictText(const std::optional<bool> &passed)
{
    // No verdict is a third state: the cell stays empty instead of reading as failed.
    if (!passed)
        return QString();
    return *passed ? QStringLiteral("passed") : QStringLiteral("failed");
}

QString durationText(const std::optional<double> &seconds)
{
    // One decimal is kept, so 90.52 seconds reads "90.5"; the JSON answer has the full value.
    return seconds ? QString::number(*seconds, 'f', 1) : QString();
}

} // namespace

namespace HistoryOutput {

// The parts come in this fixed order whatever the object holds, and an empty object gives an empty
// string. Values are read with toString(), which yields text only for JSON strings.
QString limitsText(const QJsonObject &limits)
{
    QStringList parts;
    if (limits.contains(QLatin1String("perLoop")))
        parts.append(limits.value(QLatin1String("perLoop")).toString() + QStringLiteral(" per loop"));
    if (limits.contains(QLatin1String("maxErrors")))
        parts.append(QStringLiteral("max %1 errors").arg(limits.value(QLatin1String("maxErrors")).toString()));
    // The second percent sign has no digit after it, so arg() leaves it as it is: "1.5" gives "max
    // 1.5 %".
    if (limits.contains(QLatin1String("maxErrorRate")))
        parts.append(QStringLiteral("max %1 %").arg(limits.value(QLatin1String("maxErrorRate")).toString()));
    return parts.join(QStringLiteral(", "));
}

// For a caller that writes its own CSV line by line; the cells get the same formula and quoting
// treatment as in csv.
QByteArray csvLine(const QStringList &cells)
{
    QStringList out;
    for (const QString &cell : cells)
        out.append(csvCell(cell));
    return (out.join(QLatin1Char(',')) + QStringLiteral("\r\n")).toUtf8();
}

QByteArray units(const std::vector<UnitSummary> &units, Format format)
{
    // Keeps "not judged yet" (empty) apart from "no".
    const auto firstTime = [](const std::optional<bool> &passed) {
        return passed ? (*passed ? QStringLiteral("yes") : QStringLiteral("no")) : QString();
    };
    if (format == Format::Json) {
        QJsonArray array;
        for (const UnitSummary &u : units) {
            // QJsonObject keeps its keys sorted, so the order written here does not reach the
            // output.
            array.append(QJsonObject{
                {QStringLiteral("unit"), u.unit},
                {QStringLiteral("part"), u.part.isEmpty() ? QJsonValue() : QJsonValue(u.part)},
                {QStringLiteral("runs"), u.runs},
                {QStringLiteral("firstRunUtc"), u.firstStartUtc},
                {QStringLiteral("lastRunUtc"), u.lastStartUtc},
                {QStringLiteral("latestResult"), u.latestResult.isEmpty() ? QJsonValue() : QJsonValue(u.latestResult)},
                {QStringLiteral("passedFirstTime"), u.passedFirstTime ? QJsonValue(*u.passedFirstTime) : QJsonValue()},
            });
        }
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    const QStringList header{QStringLiteral("Unit"),
                             QStringLiteral("Part"),
                             QStringLiteral("Runs"),
                             QStringLiteral("First run (UTC)"),
                             QStringLiteral("Last run (UTC)"),
                             QStringLiteral("Latest result"),
                             QStringLiteral("Passed first time")};
    Rows rows;
    for (const UnitSummary &u : units)
        rows.push_back({u.unit, u.part, QString::number(u.runs), u.firstStartUtc, u.lastStartUtc, u.latestResult,
                        firstTime(u.passedFirstTime)});
    if (format == Format::Csv)
        return csv(header, rows);
    // Only the run count is right-aligned, as a number; the times are text of their own.
    return table(header, rows, {false, false, true, false, false, false, false});
}

QByteArray yield(const std::vector<YieldSummary> &list, Format format)
{
    // Without units there is no percentage rather than a zero or a division by zero. 37 of 40
    // gives 92.5, shown as "92.50" in the text formats.
    const auto percent = [](qint64 part, qint64 whole) {
        return whole > 0 ? std::optional<double>(double(part) * 100.0 / double(whole)) : std::nullopt;
    };
    if (format == Format::Json) {
        QJsonArray array;
        for (const YieldSummary &y : list) {
            array.append(QJsonObject{
                {QStringLiteral("station"), y.station},
                {QStringLiteral("part"), y.part.isEmpty() ? QJsonValue() : QJsonValue(y.part)},
                {QStringLiteral("units"), y.units},
                {QStringLiteral("passedFirstTime"), y.passedFirstTime},
                {QStringLiteral("firstPassYieldPercent"), rateJson(percent(y.passedFirstTime, y.units))},
                {QStringLiteral("passedFinally"), y.passedFinally},
                {QStringLiteral("finalYieldPercent"), rateJson(percent(y.passedFinally, y.units))},
            });
        }
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    const QStringList header{QStringLiteral("Station"),
                             QStringLiteral("Part"),
                             QStringLiteral("Units"),
                             QStringLiteral("Passed first time"),
                             QStringLiteral("First-pass yield %"),
                             QStringLiteral("Passed finally"),
                             QStringLiteral("Final yield %")};
    Rows rows;
    // The percentages are worked out here from the counts, by the same lambda as for JSON, so the
    // formats differ only in rounding.
    for (const YieldSummary &y : list)
        rows.push_back({y.station, y.part, QString::number(y.units), QString::number(y.passedFirstTime),
                        rateText(percent(y.passedFirstTime, y.units)), QString::number(y.passedFinally),
                        rateText(percent(y.passedFinally, y.units))});
    if (format == Format::Csv)
        return csv(header, rows);
    return table(header, rows, {false, false, true, true, true, true, true});
}

QByteArray runs(const std::vector<RunSummary> &runs, Format format)
{
    // Tests isNull, not isEmpty: a unit or operator recorded as an empty string stays "" in JSON,
    // and only a missing one becomes null. Part, result and end treat both alike.
    const auto optionalText = [](const QString &text) { return text.isNull() ? QJsonValue() : QJsonValue(text); };
    if (format == Format::Json) {
        QJsonArray array;
        for (const RunSummary &r : runs) {
            array.append(QJsonObject{
                {QStringLiteral("runId"), r.runId},
                {QStringLiteral("start"), r.startLocal},
                {QStringLiteral("startUtc"), r.startUtc},
                {QStringLiteral("end"), r.endLocal.isEmpty() ? QJsonValue() : QJsonValue(r.endLocal)},
                {QStringLiteral("durationSeconds"), r.durationSeconds ? QJsonValue(*r.durationSeconds) : QJsonValue()},
                {QStringLiteral("host"), r.host},
                {QStringLiteral("station"), r.station},
                {QStringLiteral("unit"), optionalText(r.unit)},
                {QStringLiteral("part"), r.part.isEmpty() ? QJsonValue() : QJsonValue(r.part)},
                {QStringLiteral("operator"), optionalText(r.operatorName)},
                {QStringLiteral("mode"), r.mode},
                {QStringLiteral("baud"), r.baud},
                {QStringLiteral("ending"), r.ending},
                {QStringLiteral("passed"), r.passed ? QJsonValue(*r.passed) : QJsonValue()},
                {QStringLiteral("result"), r.result.isEmpty() ? QJsonValue() : QJsonValue(r.result)},
                {QStringLiteral("limits"), r.limits.isEmpty() ? QJsonValue() : QJsonValue(r.limits)},
                {QStringLiteral("exchanges"), r.exchanges},
                {QStringLiteral("errors"), r.errors},
            });
        }
        return QJsonDocument(array).toJson(QJsonDocument::Indented);
    }
    const QStringList header{QStringLiteral("Start"),      QStringLiteral("Start (UTC)"), QStringLiteral("Station"),
                             QStringLiteral("Host"),       QStringLiteral("Unit"),        QStringLiteral("Part"),
                             QStringLiteral("Operator"),   QStringLiteral("Mode"),        QStringLiteral("Baud"),
                             QStringLiteral("Ending"),     QStringLiteral("Verdict"),     QStringLiteral("Result"),
                             QStringLiteral("Duration s"), QStringLiteral("Limits"),      QStringLiteral("Exchanges"),
                             QStringLiteral("Errors"),     QStringLiteral("Run id")};
    Rows rows;
    // The verdict and the result are separate columns: a run can have a result such as "aborted"
    // without any verdict. The limits are flattened to text here, while JSON passes the object on.
    for (const RunSummary &r : runs)
        rows.push_back({r.startLocal, r.startUtc, r.station, r.host, r.unit, r.part, r.operatorName, r.mode, r.baud,
                        r.ending, verdictText(r.passed), r.result, durationText(r.durationSeconds),
                        limitsText(r.limits), QString::number(r.exchanges), QString::number(r.errors), r.runId});
    if (format == Format::Csv)
        return csv(header, rows);
    // Seventeen flags for seventeen columns; the true ones are Baud, Duration s, Exchanges and
    // Errors.
    return table(header, rows,
                 {false, false, false, false, false, false, false, false, true, false, false, false, true, false, true,
                  true, false});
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
    // A loop without exchanges has no error rate, so its cell is empty instead of 0.00.
    for (const LoopSummary &l : loops)
        rows.push_back({l.label, QString::number(l.runs), QString::number(l.exchanges), QString::number(l.errors),
                        rateText(l.errorRatePercent), QString::number(l.unitsFailed)});
    if (format == Format::Csv)
        return csv(header, rows);
    return table(header, rows, {false, true, true, true, true, true});
}

} // namespace HistoryOutput
