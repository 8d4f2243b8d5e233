/*
 * Draws the certificate in one pass. The runs and the latest run's loops are read first, so a
 * failed query or an unknown unit returns its reason before a file is opened. The drawing then
 * goes down the page through one cursor, which turns the page when the next piece would not fit.
 * The current font sets the line height, so a font is chosen before the text or gap that depends
 * on it. The PDF is finished before the temporary file is committed, and an earlier return leaves
 * whatever stood at path as it was.
 */
#include "history/historycertificate.h"

#include "core/buildinfo.h"
#include "history/historyoutput.h"
#include "history/historyquery.h"
#include "history/historystore.h"
#include "history/loopcolours.h"
#include "history/sqlerror.h"

#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSqlQuery>
#include <vector>

namespace {

// A text that does not parse as an ISO time is shown unchanged, so an odd record still prints
// something. A time with an offset is converted before the UTC suffix is added.
QString shownTime(const QString &utcText)
{
    const QDateTime t = QDateTime::fromString(utcText, Qt::ISODateWithMs);
    return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC") : utcText;
}

// A stored result wins. Without one the ending decides: "running" is shown as such, any other
// ending as "no verdict".
QString resultText(const RunSummary &r)
{
    if (!r.result.isEmpty())
        return r.result;
    return r.ending == QLatin1String("running") ? QStringLiteral("running") : QStringLiteral("no verdict");
}

// Lays text out down the page, column by column, and starts a new page when
// the next line would not fit.
class Sheet {
public:
    Sheet(QPdfWriter &writer, QPainter &painter) : m_writer(writer), m_p(painter)
    {
        // Read once, so page layout and resolution must be set on the writer before a Sheet is
        // made; the pages that follow keep the same size.
        m_width = writer.width();
        m_height = writer.height();
        m_y = 0;
    }
    qreal width() const { return m_width; }
    QPainter &painter() { return m_p; }

    void font(qreal points, bool bold = false)
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(points);
        f.setBold(bold);
        // No ligatures: "fi" in the text is found and copied as two letters.
        f.setStyleStrategy(QFont::PreferNoShaping);
        m_p.setFont(f);
    }
    // Follows the font now set on the painter, measured for the PDF device; the factor adds 15
    // percent of space between lines.
    qreal lineHeight() const { return QFontMetricsF(m_p.font(), m_p.device()).height() * 1.15; }
    // Room for `height` more, else a new page.
    void need(qreal height)
    {
        if (m_y + height > m_height) {
            m_writer.newPage();
            m_y = 0;
        }
    }
    void line(const QString &text)
    {
        need(lineHeight());
        m_p.drawText(QRectF(0, m_y, m_width, lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_y += lineHeight();
    }
    // One row of cells at the given x positions (fractions of the width);
    // numbers right-aligned in their column.
    void row(const QStringList &cells, const std::vector<qreal> &at, const std::vector<bool> &right)
    {
        // The vectors at and right are indexed without a check, so both need at least one entry
        // per cell.
        need(lineHeight());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const qreal x = at[std::size_t(i)] * m_width;
            // A column ends where the next one starts, or at the full width after the last
            // position. With starts 0.24 and 0.36 the box is 0.11 of the width, as 0.01 is kept
            // free between columns.
            const qreal next = (std::size_t(i) + 1 < at.size() ? at[std::size_t(i) + 1] : 1.0) * m_width;
            const QRectF box(x, m_y, next - x - m_width * 0.01, lineHeight());
            const QString shown =
                QFontMetricsF(m_p.font(), m_p.device()).elidedText(cells.at(i), Qt::ElideRight, box.width());
            m_p.drawText(box, (right[std::size_t(i)] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, shown);
        }
        m_y += lineHeight();
    }
    // Does not turn the page itself: a gap past the bottom is settled by the next need().
    void gap(qreal lines = 0.5) { m_y += lineHeight() * lines; }
    qreal y() const { return m_y; }
    void advance(qreal height) { m_y += height; }

private:
    QPdfWriter &m_writer;
    QPainter &m_p;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_y = 0;
};

// Bars of each loop's error rate in the latest run, 0 to the highest rate.
void drawChart(Sheet &sheet, const std::vector<std::pair<QString, std::optional<double>>> &loops)
{
    QPainter &p = sheet.painter();
    const qreal height = sheet.width() * 0.32;
    // Reserved in one piece before y() is read, since need() may start a new page and set the
    // position back to 0.
    sheet.need(height + sheet.lineHeight() * 2);
    const qreal top = sheet.y();
    const qreal left = sheet.width() * 0.10;
    const qreal plotWidth = sheet.width() * 0.88;
    // The 1.5 lines taken off hold the loop labels below the axis.
    const qreal plotHeight = height - sheet.lineHeight() * 1.5;
    double highest = 0;
    for (const auto &[label, rate] : loops)
        highest = std::max(highest, rate.value_or(0));
    // The 1.1 leaves space above the tallest bar for its figure: a highest rate of 2 gives a top
    // of 2.2, axis numbers 0, 1.1 and 2.2, and a bar of about 91 percent of the plot height. With
    // no rate above 0 the top is 1, which avoids a division by 0.
    const double scale = highest > 0 ? highest * 1.1 : 1.0;
    p.save();
    p.setPen(QPen(Qt::black, 0));
    // The axis and its numbers: 0, half and the top.
    p.drawLine(QPointF(left, top), QPointF(left, top + plotHeight));
    p.drawLine(QPointF(left, top + plotHeight), QPointF(left + plotWidth, top + plotHeight));
    for (double f : {0.0, 0.5, 1.0}) {
        const qreal y = top + plotHeight * (1 - f);
        p.drawText(QRectF(0, y - sheet.lineHeight() / 2, left * 0.9, sheet.lineHeight()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(scale * f, 'g', 3) + QStringLiteral(" %"));
    }
    const qreal slot = loops.empty() ? plotWidth : plotWidth / qreal(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const auto &[label, rate] = loops[i];
        const qreal x = left + slot * qreal(i);
        const qreal h = plotHeight * rate.value_or(0) / scale;
        // The colour comes from the number before the first blank of the label; a label that does
        // not start with a number gives 0.
        p.fillRect(QRectF(x + slot * 0.15, top + plotHeight - h, slot * 0.7, h),
                   loopColour(loops[i].first.section(u' ', 0, 0).toInt()));
        // The figure above its bar: a rate of 0 shows as a number, not as nothing.
        if (rate)
            p.drawText(QRectF(x, top + plotHeight - h - sheet.lineHeight(), slot, sheet.lineHeight()),
                       Qt::AlignHCenter | Qt::AlignBottom, QString::number(*rate, 'f', 2));
        p.drawText(QRectF(x, top + plotHeight, slot, sheet.lineHeight()), Qt::AlignHCenter | Qt::AlignTop,
                   rate ? label : label + QStringLiteral(" (not run)"));
    }
    p.restore();
    sheet.advance(height);
}

} // namespace

namespace HistoryCertificate {

QString write(QSqlDatabase db, const QString &unit, const QString &path)
{
    // Without any application object instance() is null and the cast gives null too, so that case
    // is refused here as well.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QStringLiteral("a PDF needs a QGuiApplication (fonts)");
    RunFilter filter;
    filter.unit = unit;
    QString error;
    const std::vector<RunSummary> runs = HistoryQuery::runs(db, filter, &error);
    if (!error.isEmpty())
        return error;
    if (runs.empty())
        return QStringLiteral("no runs of unit \"%1\" in the history").arg(unit);
    // Relies on HistoryQuery::runs() giving the newest run first; the heading, the loop table and
    // the chart all follow this one run.
    const RunSummary &latest = runs.front();

    // The latest run's loops, from its record.
    std::vector<QStringList> loopRows;
    std::vector<std::pair<QString, std::optional<double>>> rates;
    {
        QSqlQuery q(db);
        // Rows with a negative row_order sort last: -1, 0, 1 comes out as 0, 1, -1.
        q.prepare(QStringLiteral("SELECT label, exchanges, errors, error_rate_percent, verdict_passed, verdict_reason"
                                 " FROM loops WHERE run_id = :run_id ORDER BY CASE WHEN row_order < 0 THEN 1 ELSE 0"
                                 " END, row_order"));
        q.bindValue(QStringLiteral(":run_id"), latest.runId);
        if (!q.exec())
            return sqlErrorText(q.lastError(), q.lastQuery());
        while (q.next()) {
            const QString label = q.value(0).toString();
            // Three states: NULL leaves the cell blank, 0 is failed, another number is passed.
            const QString verdict = q.value(4).isNull()       ? QString()
                                    : q.value(4).toLongLong() ? QStringLiteral("passed")
                                                              : QStringLiteral("failed");
            const QString rate = q.value(3).isNull() ? QString() : QString::number(q.value(3).toDouble(), 'f', 2);
            loopRows.push_back(
                {label, q.value(1).toString(), q.value(2).toString(), rate, verdict, q.value(5).toString()});
            // The chart leaves out the total and the loops without an exchange. A NULL rate counts
            // as 0 here, although its table cell stays blank.
            if (label != QLatin1String("total") && q.value(1).toLongLong() > 0)
                rates.emplace_back(label, q.value(3).isNull() ? std::optional<double>(0.0)
                                                              : std::optional<double>(q.value(3).toDouble()));
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Test certificate of unit %1").arg(unit));
        writer.setCreator(QStringLiteral("vodrik2 %1").arg(toolVersion()));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        // A4 less the two 15 mm margins is 180 mm, about 1020 dots across at this resolution. Set
        // before the Sheet below reads the size.
        writer.setResolution(144);
        QPainter painter;
        if (!painter.begin(&writer))
            return QStringLiteral("%1: the PDF could not be started").arg(path);
        Sheet sheet(writer, painter);
        sheet.font(16, true);
        sheet.line(QStringLiteral("Test certificate"));
        sheet.font(10);
        sheet.gap();
        sheet.line(QStringLiteral("Unit: %1").arg(unit));
        sheet.line(
            QStringLiteral("Part: %1").arg(latest.part.isEmpty() ? QStringLiteral("(none recorded)") : latest.part));
        sheet.line(QStringLiteral("Station: %1").arg(latest.station));
        sheet.line(QStringLiteral("Latest result: %1, %2").arg(resultText(latest), shownTime(latest.startUtc)));
        sheet.gap();

        sheet.font(12, true);
        sheet.line(QStringLiteral("Runs (%1)").arg(runs.size()));
        sheet.font(9);
        // Five cells but six positions: the last, 1.0, only marks the right edge.
        const std::vector<qreal> runColumns{0.0, 0.24, 0.36, 0.50, 0.64, 1.0};
        const std::vector<bool> runRight{false, true, false, false, false};
        sheet.font(9, true);
        sheet.row({QStringLiteral("Start"), QStringLiteral("Duration s"), QStringLiteral("Result"),
                   QStringLiteral("Station"), QStringLiteral("Limits")},
                  runColumns, runRight);
        sheet.font(9);
        for (const RunSummary &r : runs)
            sheet.row({shownTime(r.startUtc),
                       r.durationSeconds ? QString::number(*r.durationSeconds, 'f', 1) : QString(), resultText(r),
                       r.station, HistoryOutput::limitsText(r.limits)},
                      runColumns, runRight);
        sheet.gap();

        sheet.font(12, true);
        sheet.line(QStringLiteral("Loops of the latest run"));
        const std::vector<qreal> loopColumns{0.0, 0.16, 0.30, 0.42, 0.56, 0.68, 1.0};
        const std::vector<bool> loopRight{false, true, true, true, false, false};
        sheet.font(9, true);
        sheet.row({QStringLiteral("Loop"), QStringLiteral("Exchanges"), QStringLiteral("Errors"),
                   QStringLiteral("Error rate %"), QStringLiteral("Verdict"), QStringLiteral("Why")},
                  loopColumns, loopRight);
        sheet.font(9);
        for (const QStringList &row : loopRows)
            sheet.row(row, loopColumns, loopRight);
        sheet.gap();
        sheet.font(12, true);
        sheet.line(QStringLiteral("Error rate per loop, latest run"));
        sheet.font(8);
        drawChart(sheet, rates);
        sheet.gap();
        sheet.font(8);
        sheet.line(QStringLiteral("vodrik2 %1, commit %2; made %3")
                       .arg(toolVersion(), toolCommit(),
                            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"))));
        // Ending the painter writes out the rest of the PDF; a commit before this would keep an
        // incomplete file.
        painter.end();
    }
    // Only now does the new file take its place at path. A write that failed during the drawing
    // shows up here, as commit() then fails.
    if (!file.commit())
        return QStringLiteral("%1: %2").arg(path, file.errorString());
    return QString();
}

} // namespace HistoryCertificate
