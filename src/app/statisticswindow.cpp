/*
 * Shows the loop statistics of a run as a table, two bar charts and a status line, and copies them
 * as text. refresh() pulls everything from the functions in m_source; it fills the table first,
 * because that rebuilds m_rowKeys, through which the round-trip chart turns the current row into a
 * loop. Each chart keeps a text of what it last drew and is rebuilt only when that text changes.
 * The timer runs from showEvent() to hideEvent(), and its ticks, the buttons and a change of the
 * current cell go through the guard.
 */
#include "app/statisticswindow.h"

#include "app/widgets/tableleaveontab.h"
#include "stats/loopstatistics.h"
#include "stats/statisticstable.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// The round-trip chart stays readable: neighbouring buckets share a bar
// beyond this many, so every bar keeps a label the chart has room for.
constexpr int kMostRoundTripBars = 16;

// The loop under test: pale yellow, with dark text of its own, whatever the
// palette's text colour (light on a dark palette).
const QColor kUnderTest(255, 236, 153);
const QColor kUnderTestText(0, 0, 0);

// The operator's locale, its digits grouped even where it would leave them
// bare (the C locale): a count of millions must read at a glance.
QLocale groupingLocale()
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

bool isLineErrorColumn(int column)
{
    // Holds only while the line error columns stay next to each other in StatisticsTable, with
    // FrameErrors first and BufferOverruns last.
    return column >= StatisticsTable::FrameErrors && column <= StatisticsTable::BufferOverruns;
}

// A value for reading: digits grouped, rates as percentages, local times.
QString shownText(int column, const QVariant &value)
{
    const QLocale locale = groupingLocale();
    // The type of the value picks the format, not its column: any double gets a percent sign, and
    // a count is grouped only if it comes as a long long. An invalid QVariant means there is no
    // value.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return isLineErrorColumn(column) ? QStringLiteral("not available") : QString();
    case QMetaType::Double:
        // The value is already in percent and is not multiplied: 12.5 reads "12.50 %" where the
        // decimal sign is a point.
        return locale.toString(value.toDouble(), 'f', 2) + QStringLiteral(" %");
    case QMetaType::QDateTime:
        return locale.toString(value.toDateTime().toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::LongLong:
        return locale.toString(value.toLongLong());
    default:
        return value.toString();
    }
}

QChart *emptyChart(const QString &title)
{
    // Made without a parent; the QChartView it is handed to takes ownership.
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    return chart;
}

// Replaces the chart's bars with one set over the given categories.
// A round trip's lower bound as the axis shows it: "40", "1.5k", "156k",
// "3.3M" (µs), short enough to stand level under its bar.
QString compactMicroseconds(qulonglong us)
{
    // One decimal below 10, whole numbers from there on: 1500 µs becomes 1.5 and "1.5k", 156000 µs
    // becomes "156k". The limit is tested before rounding, so 9960 µs gives "10.0k".
    const auto scaled = [](double v, const char *unit) {
        return (v < 10 ? QString::number(v, 'f', 1) : QString::number(qRound64(v))) + QLatin1String(unit);
    };
    if (us < 1000)
        return QString::number(us);
    if (us < 1'000'000)
        return scaled(double(us) / 1e3, "k");
    return scaled(double(us) / 1e6, "M");
}

// How many round-trip bars the chart has room for with their labels level
// and whole: the plot is the view less the value axis.
int roundTripBarsThatFit(const QChartView *view, const QFont &labelFont)
{
    // "8.8M" serves as the sample label, with 10 pixels added as spacing between neighbours.
    const int label = QFontMetrics(labelFont).horizontalAdvance(QStringLiteral("8.8M")) + 10;
    constexpr int kValueAxisRoom = 110;
    // With labels 50 pixels wide, a view of 610 pixels gives (610 - 110) / 50 = 10 bars. The floor
    // of 2 covers views narrower than the axis room and keeps the caller's division away from
    // zero.
    return std::max(2, (view->width() - kValueAxisRoom) / label);
}

// Rebuilds the chart from nothing: old series and axes go, then one bar set with fresh axes is
// added. categories and values run in parallel, one bar per pair. levelLabels is for callers that
// have already limited the bars to those whose labels fit.
void showBars(QChart *chart, const QStringList &categories, const QList<qreal> &values, const QString &axisTitle,
              bool levelLabels = false)
{
    chart->removeAllSeries();
    // removeAllSeries() deletes the series, but removeAxis() hands the axis back to the caller, so
    // it must be deleted here or each redraw would leak two.
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis), delete axis;
    auto *set = new QBarSet(axisTitle);
    set->append(values);
    auto *series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    // Up to nine labels stand level; from the tenth on they are turned upright unless the caller
    // asked for level ones.
    x->setLabelsAngle(!levelLabels && categories.size() > 9 ? -90 : 0);
    // Series and axis must both belong to the chart before they are attached to each other.
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    qreal top = 0;
    for (qreal v : values)
        top = std::max(top, v);
    // Leaves a tenth of headroom: a tallest bar of 40 gives 0 to 44. With no bars or only zeros
    // the range is 0 to 1, as it must not be empty.
    y->setRange(0, top > 0 ? top * 1.1 : 1);
    // Round steps (0, 5, 10, ...) rather than a fifth of the tallest bar.
    y->setTickCount(5);
    // Works from the range and tick count set above and adjusts both, so it has to come after
    // them.
    y->applyNiceNumbers();
    y->setTitleText(axisTitle);
    y->setLabelFormat(QStringLiteral("%g"));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

} // namespace

StatisticsWindow::StatisticsWindow(Guard guard, QWidget *parent)
      : QWidget(parent, Qt::Window), m_guard(std::move(guard))
{
    setObjectName(QStringLiteral("frmStatistics"));
    setWindowTitle(QStringLiteral("Loop Statistics"));
    resize(kPreferredSize);

    m_table = new QTableWidget(0, StatisticsTable::ColumnCount, this);
    m_table->setObjectName(QStringLiteral("tblStatistics"));
    m_table->setHorizontalHeaderLabels(StatisticsTable::headers());
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    letTabLeaveTable(m_table);

    m_errorRateChart = emptyChart(QStringLiteral("Error rate per loop"));
    m_roundTripChart = emptyChart(QStringLiteral("Round trip"));
    // The view owns its chart from here on, and the window owns the view.
    m_errorRateView = new QChartView(m_errorRateChart, this);
    m_roundTripView = new QChartView(m_roundTripChart, this);
    m_errorRateView->setRenderHint(QPainter::Antialiasing);
    m_roundTripView->setRenderHint(QPainter::Antialiasing);

    m_copy = new QPushButton(QStringLiteral("&Copy"), this);
    m_copy->setObjectName(QStringLiteral("btnCopy"));
    m_save = new QPushButton(QStringLiteral("&Save\u2026"), this);
    m_save->setObjectName(QStringLiteral("btnSave"));
    m_writeStatus = new QLabel(this);
    m_writeStatus->setObjectName(QStringLiteral("lblWriteStatus"));
    m_writeStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_writeStatus->setWordWrap(true);

    auto *charts = new QHBoxLayout;
    charts->addWidget(m_errorRateView);
    charts->addWidget(m_roundTripView);
    auto *chartsBox = new QWidget(this);
    chartsBox->setLayout(charts);
    charts->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(chartsBox);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({400, 320}); // ten rows, and charts tall enough to read

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_writeStatus, 1);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(kRefreshMs);
    connect(m_timer, &QTimer::timeout, this, [this] { m_guard([this] { refresh(); }); });
    // Escape closes it, as it would a dialog: on a small screen it covers
    // part of the main window.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(m_copy, &QPushButton::clicked, this, [this] { m_guard([this] { copyTable(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_guard([this] { saveNow(); }); });
    // Also fires when refresh() sets the current cell, and for a move within the same row; the
    // comparison in fillRoundTrips() then spares the redraw.
    connect(m_table, &QTableWidget::currentCellChanged, this,
            [this] { m_guard([this] { fillRoundTrips(statistics()); }); });
    // No source is set yet, so this shows empty statistics. It comes last because it uses the
    // table, charts and status label made above.
    refresh();
}

void StatisticsWindow::setSource(StatisticsSource source)
{
    // Replaces all four functions at once. Passing an empty source cuts the window off from the
    // old one, which TTestForm's destructor does before it destroys the recorder those functions
    // point to.
    m_source = std::move(source);
    refresh();
}

const LoopStatistics &StatisticsWindow::statistics() const
{
    // A static object, because the function returns a reference that must stay valid after the
    // call.
    static const LoopStatistics none;
    return m_source.statistics ? m_source.statistics() : none;
}

void StatisticsWindow::refresh()
{
    const LoopStatistics &s = statistics();
    // Must come first: the search below needs the new m_rowKeys, and setCurrentCell() needs the
    // rows to exist.
    fillTable(s);
    // The round trips shown at first are the loop under test's.
    if (m_table->currentRow() < 0 && m_source.currentLoop) {
        // Runs only while no row is current, so a row the operator picked is not taken away. If
        // the loop has no row yet, nothing is set and the next refresh tries again. The total's
        // empty key cannot match, since current holds a loop here.
        const std::optional<LoopKey> current = m_source.currentLoop();
        for (size_t row = 0; current && row < m_rowKeys.size(); ++row)
            if (m_rowKeys[row] == current)
                m_table->setCurrentCell(int(row), StatisticsTable::Loop);
    }
    fillErrorRates(s);
    fillRoundTrips(s);
    showWriteStatus();
}

void StatisticsWindow::fillTable(const LoopStatistics &statistics)
{
    // Rebuilt before the table's row count changes: dropping rows can move the current cell, and
    // the handler for that already reads m_rowKeys.
    m_rowKeys.clear();
    for (const LoopKey &key : statistics.shownRows())
        m_rowKeys.emplace_back(key);
    // The empty key marks the total and is the last row, so the table has one row even without
    // loops.
    m_rowKeys.emplace_back(std::nullopt);
    const std::optional<LoopKey> current = m_source.currentLoop ? m_source.currentLoop() : std::nullopt;

    m_table->setRowCount(int(m_rowKeys.size()));
    for (int row = 0; row < int(m_rowKeys.size()); ++row) {
        const std::optional<LoopKey> &key = m_rowKeys[size_t(row)];
        const QList<QVariant> values = key ? StatisticsTable::values(key->label(), statistics.row(*key))
                                           : StatisticsTable::values(QStringLiteral("total"), statistics.total());
        // Both optionals are tested before they are compared, so the total row is not highlighted,
        // nor is any row when no loop is under test.
        const bool underTest = key && current && *key == *current;
        for (int column = 0; column < StatisticsTable::ColumnCount; ++column) {
            QTableWidgetItem *item = m_table->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, column, item);
            }
            const QString text = shownText(column, values[column]);
            // Unchanged cells are left alone, as setting a text makes the table update even if it
            // is the same.
            if (item->text() != text)
                item->setText(text);
            item->setTextAlignment(column == StatisticsTable::Loop ? Qt::AlignLeft | Qt::AlignVCenter
                                                                   : Qt::AlignRight | Qt::AlignVCenter);
            // Starts from the table's font each time, so a row loses its bold type once its loop
            // is no longer under test. The empty brushes below likewise bring back the palette's
            // colours.
            QFont font = m_table->font();
            font.setBold(underTest || !key);
            item->setFont(font);
            item->setBackground(underTest ? QBrush(kUnderTest) : QBrush());
            item->setForeground(underTest ? QBrush(kUnderTestText) : QBrush());
        }
    }
}

void StatisticsWindow::fillErrorRates(const LoopStatistics &statistics)
{
    QStringList loops;
    QList<qreal> rates;
    for (const LoopKey &key : statistics.shownRows()) {
        loops << key.label();
        // A loop without a rate gets a bar of height 0, which keeps labels and bars in step.
        rates << statistics.row(key).errorRatePercent().value_or(0.0);
    }
    // Sums up the chart in one text: labels 1 and 2 with rates 0 and 12.5 give "1,2;0;12.5".
    QString shown = loops.join(u',');
    for (qreal r : rates)
        shown += u';' + QString::number(r);
    // Without loops the text is empty, as m_errorRatesShown is at first, so no bars are built
    // before there is something to show.
    if (shown == m_errorRatesShown)
        return;
    m_errorRatesShown = shown;
    showBars(m_errorRateChart, loops, rates, QStringLiteral("%"));
}

void StatisticsWindow::fillRoundTrips(const LoopStatistics &statistics)
{
    // The chosen row, else the loop under test, else the total.
    std::optional<LoopKey> key = m_source.currentLoop ? m_source.currentLoop() : std::nullopt;
    const int chosen = m_table->currentRow();
    // The current row may lie outside m_rowKeys while the table is being changed. Choosing the
    // total row sets key to empty, which overrides the loop under test and leads to total() below.
    if (chosen >= 0 && chosen < int(m_rowKeys.size()))
        key = m_rowKeys[size_t(chosen)];
    const LoopCounters &row = key ? statistics.row(*key) : statistics.total();
    const QString label = key ? QStringLiteral("loop ") + key->label() : QStringLiteral("total");

    const std::vector<RoundTripHistogram::Bucket> buckets = row.roundTrip.filledBuckets();
    // As many bars as have room for a level label: rotated labels in a
    // small window were cut to "⋮".
    const size_t most =
        size_t(std::min(kMostRoundTripBars, roundTripBarsThatFit(m_roundTripView, m_roundTripChart->font())));
    // Division rounded up, so the bars never exceed the limit: 20 buckets with room for 16 give
    // (20 + 15) / 16 = 2 per bar, hence 10 bars. The minimum of 1 keeps the step above zero when
    // there are no buckets.
    const size_t perBar = std::max<size_t>(1, (buckets.size() + most - 1) / most);
    QStringList bounds;
    QList<qreal> counts;
    for (size_t first = 0; first < buckets.size(); first += perBar) {
        // Index of the last bucket in the bar, itself included. The final bar may hold fewer: 5
        // buckets at 2 per bar are grouped as 0-1, 2-3 and 4.
        const size_t last = std::min(buckets.size(), first + perBar) - 1;
        std::uint64_t count = 0;
        for (size_t i = first; i <= last; ++i)
            count += buckets[i].count;
        // A shared bar is named after the lower bound of its first bucket.
        bounds << compactMicroseconds(qulonglong(buckets[first].lowerUs));
        counts << qreal(count);
    }
    // The label is part of the text, so choosing another row redraws the title even if both rows
    // have the same counts.
    QString shown = label + u':' + bounds.join(u',');
    for (qreal c : counts)
        shown += u';' + QString::number(c);
    if (shown == m_roundTripShown)
        return;
    m_roundTripShown = shown;
    m_roundTripChart->setTitle(QStringLiteral("Round trip (\u00b5s), ") + label);
    showBars(m_roundTripChart, bounds, counts, QStringLiteral("Exchanges"), true);
}

QString StatisticsWindow::tableText() const
{
    // Reads the source again instead of the table's cells, so the text can be newer than what is
    // on screen. Its rows come in the order fillTable() uses.
    const LoopStatistics &s = statistics();
    QStringList lines{StatisticsTable::headers().join(u'\t')};
    const auto line = [](const QString &label, const LoopCounters &row) {
        QStringList fields;
        for (const QVariant &value : StatisticsTable::values(label, row))
            fields << StatisticsTable::plainText(value);
        return fields.join(u'\t');
    };
    for (const LoopKey &key : s.shownRows())
        lines << line(key.label(), s.row(key));
    lines << line(QStringLiteral("total"), s.total());
    return lines.join(u'\n') + u'\n';
}

void StatisticsWindow::copyTable() { QApplication::clipboard()->setText(tableText()); }

void StatisticsWindow::saveNow()
{
    // A source without a save function is reported differently from a save that failed. An empty
    // string from saveNow() means success.
    if (!m_source.saveNow) {
        m_saveOutcome = QStringLiteral("Not saved: no run recorded yet.");
    } else {
        const QString error = m_source.saveNow();
        // Kept in a member because each refresh rebuilds the status text; it stays until the next
        // save.
        m_saveOutcome = error.isEmpty() ? QStringLiteral("Saved.") : QStringLiteral("Not saved: ") + error;
    }
    showWriteStatus();
}

void StatisticsWindow::showWriteStatus()
{
    // Up to two lines, the outcome of the last save above the last failed write. With neither, the
    // label is emptied.
    QStringList lines;
    if (!m_saveOutcome.isEmpty())
        lines << m_saveOutcome;
    const QString lastError = m_source.lastWriteError ? m_source.lastWriteError() : QString();
    if (!lastError.isEmpty())
        lines << QStringLiteral("Last write failed: ") + lastError;
    const QString text = lines.join(u'\n');
    // Leaves an unchanged label alone, so text selected in it with the mouse is not lost on the
    // next tick.
    if (m_writeStatus->text() != text)
        m_writeStatus->setText(text);
}

void StatisticsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Nothing was read while the window was hidden, so the contents are brought up to date before
    // the first tick.
    refresh();
    m_timer->start();
}

void StatisticsWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bars that fit change with the width.
    if (isVisible() && m_source.statistics) {
        // Clearing the text forces a redraw even if the new width leads to the same bars. A hidden
        // window skips this, since showEvent() refreshes anyway.
        m_roundTripShown.clear();
        m_guard([this] { fillRoundTrips(statistics()); });
    }
}

void StatisticsWindow::hideEvent(QHideEvent *event)
{
    // Ends the periodic reading of the statistics until the window is shown again.
    m_timer->stop();
    QWidget::hideEvent(event);
}
