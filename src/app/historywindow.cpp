/*
 * Lists stored runs, shows the per-loop figures of the current one, charts error rates and saves a
 * unit's certificate. Showing the window, changing the filter or pressing Refresh leads to
 * refresh(), which opens the store if needed and fills the runs and the chart; moving to another
 * run leads to fillLoops(). Hiding the window releases m_store, and a certificate chosen after
 * that opens it again just for the write. Database reads run inside m_guard. The unit and part
 * fields and m_unit keep each other up to date.
 */
#include "app/historywindow.h"

#include "history/historycertificate.h"
#include "history/historyquery.h"
#include "history/historystore.h"
#include "history/loopcolours.h"
#include "stats/statisticstable.h"
#include "stats/unitundertest.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// The order is tied to the cells built in fillRuns(), and chosenUnit() reads the unit from column
// 1, so moving a column means changing all three.
const QStringList kRunHeaders{QStringLiteral("Start"),   QStringLiteral("Unit"),      QStringLiteral("Operator"),
                              QStringLiteral("Mode"),    QStringLiteral("Baud"),      QStringLiteral("Ending"),
                              QStringLiteral("Verdict"), QStringLiteral("Exchanges"), QStringLiteral("Errors"),
                              QStringLiteral("Host")};

QString shownTime(const QString &isoText)
{
    // A stored time with an offset is converted to this machine's zone: 12:00 at +02:00 shows as
    // 10:00 on a machine set to UTC. Text that does not parse is shown as stored.
    const QDateTime t = QDateTime::fromString(isoText, Qt::ISODateWithMs);
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : isoText;
}

QString grouped(qint64 n)
{
    QLocale locale;
    // Clears the flag that suppresses separators, so 1234567 reads 1,234,567 in an English locale
    // even if the default locale was set to omit them.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

// A null or missing value gives an empty cell, which keeps "not recorded" apart from a real 0.
QString count(const QJsonValue &v) { return v.isNull() || v.isUndefined() ? QString() : grouped(v.toInteger()); }

QString instant(const QJsonValue &v)
{
    return v.isObject() ? shownTime(v.toObject().value(QLatin1String("local")).toString()) : QString();
}

// A loop row of a stored record in the statistics table's columns.
QStringList loopCells(const QString &label, const QJsonObject &row)
{
    // Cells are placed by position under StatisticsTable::headers(), so this order has to follow
    // the column order there. A missing sub-object reads as an empty one, and its counts then come
    // out blank.
    QStringList cells;
    cells.reserve(StatisticsTable::ColumnCount);
    const QJsonObject kinds = row.value(QLatin1String("errorKinds")).toObject();
    const QJsonObject rt = row.value(QLatin1String("roundTripUs")).toObject();
    const QJsonValue line = row.value(QLatin1String("lineErrors"));
    const QJsonObject selected = row.value(QLatin1String("selected")).toObject();
    const QJsonValue rate = row.value(QLatin1String("errorRatePercent"));
    // Without a lineErrors object the five line error columns say so in words; with one, a single
    // missing counter is just blank.
    const auto lineCount = [&line](const char *name) {
        return line.isObject() ? count(line.toObject().value(QLatin1String(name))) : QStringLiteral("not available");
    };
    cells << label << count(row.value(QLatin1String("exchanges"))) << count(row.value(QLatin1String("passes")))
          << count(row.value(QLatin1String("errors")))
          << (rate.isNull() ? QString() : QLocale().toString(rate.toDouble(), 'f', 2) + QStringLiteral(" %"))
          << count(kinds.value(QLatin1String("timeOut"))) << count(kinds.value(QLatin1String("mismatch")))
          << count(kinds.value(QLatin1String("shortReply"))) << count(kinds.value(QLatin1String("notSent")))
          << count(row.value(QLatin1String("abandoned"))) << count(rt.value(QLatin1String("min")))
          << count(rt.value(QLatin1String("median"))) << count(rt.value(QLatin1String("p99")))
          << count(rt.value(QLatin1String("max"))) << lineCount("frame") << lineCount("parity") << lineCount("overrun")
          << lineCount("break") << lineCount("bufferOverrun") << count(row.value(QLatin1String("bytesSent")))
          << count(row.value(QLatin1String("bytesReceived"))) << instant(row.value(QLatin1String("firstError")))
          << instant(row.value(QLatin1String("lastError"))) << instant(selected.value(QLatin1String("first")))
          << instant(selected.value(QLatin1String("last"))) << count(selected.value(QLatin1String("times")));
    return cells;
}

QTableWidget *readOnlyTable(int columns, const QStringList &headers, const QString &name, QWidget *parent)
{
    auto *table = new QTableWidget(0, columns, parent);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // In this mode Qt sizes the columns itself and the user cannot drag them.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return table;
}

// The row must already exist, so callers set the row count first. The table takes ownership of the
// items.
void setRow(QTableWidget *table, int row, const QStringList &cells, const QString &key = QString())
{
    for (int column = 0; column < cells.size(); ++column) {
        auto *item = new QTableWidgetItem(cells.at(column));
        // The key travels unseen with the first cell; fillLoops() reads it back to find the record
        // of the current run.
        if (column == 0 && !key.isEmpty())
            item->setData(Qt::UserRole, key);
        // The test looks at the first character only, so counts and rates go right, and so do
        // times and unit names that begin with a digit. Column 0 stays left.
        if (column > 0 && !cells.at(column).isEmpty() && (cells.at(column).front().isDigit()))
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, column, item);
    }
}

} // namespace

// Qt::Window makes this a window of its own even with a parent, which still owns it. The unit is
// kept by reference and must outlive the window.
HistoryWindow::HistoryWindow(Guard guard, HistoryTarget target, UnitUnderTest &unitUnderTest, QWidget *parent)
      : QWidget(parent, Qt::Window), m_guard(std::move(guard)), m_target(std::move(target)), m_unit(unitUnderTest)
{
    setObjectName(QStringLiteral("frmRunHistory"));
    setWindowTitle(QStringLiteral("Run History"));
    resize(kPreferredSize);

    m_unitUnderTest = new QLineEdit(m_unit.unit(), this);
    m_unitUnderTest->setObjectName(QStringLiteral("edtUnitUnderTest"));
    m_unitUnderTest->setPlaceholderText(QStringLiteral("serial number of the unit on the bench"));
    m_unitFilter = new QLineEdit(this);
    m_unitFilter->setObjectName(QStringLiteral("edtUnitFilter"));
    m_unitFilter->setPlaceholderText(QStringLiteral("all units"));
    m_unitFilter->setClearButtonEnabled(true);
    auto *refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("btnRefresh"));

    // The part number sits beside the unit, a narrow box: part numbers are short.
    m_part = new QLineEdit(m_unit.part(), this);
    m_part->setObjectName(QStringLiteral("edtPart"));
    m_part->setPlaceholderText(QStringLiteral("part number"));
    m_part->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 16);
    auto *partLabel = new QLabel(QStringLiteral("Part"), this);
    partLabel->setBuddy(m_part);
    auto *unitRow = new QHBoxLayout;
    unitRow->addWidget(m_unitUnderTest, 1);
    unitRow->addWidget(partLabel);
    unitRow->addWidget(m_part);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Unit under test"), unitRow);
    // Tab order otherwise follows creation order, which would visit the filter before the part
    // field.
    setTabOrder(m_unitUnderTest, m_part);
    setTabOrder(m_part, m_unitFilter);
    m_saveCertificate = new QPushButton(QStringLiteral("Save Certificate\u2026"), this);
    m_saveCertificate->setObjectName(QStringLiteral("btnSaveCertificate"));
    // Stays off until fillLoops() finds a unit in the current row.
    m_saveCertificate->setEnabled(false);
    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(m_unitFilter, 1);
    filterRow->addWidget(refreshButton);
    filterRow->addWidget(m_saveCertificate);
    form->addRow(QStringLiteral("Show runs of unit"), filterRow);

    m_runs = readOnlyTable(int(kRunHeaders.size()), kRunHeaders, QStringLiteral("tblRuns"), this);
    m_loops =
        readOnlyTable(StatisticsTable::ColumnCount, StatisticsTable::headers(), QStringLiteral("tblRunLoops"), this);

    m_chart = new QChart;
    m_chart->setTitle(QStringLiteral("Error rate per loop over the last runs"));
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_chart->legend()->setVisible(true);
    // The view takes ownership of the chart, so m_chart lives as long as the view does.
    auto *chartView = new QChartView(m_chart, this);
    chartView->setObjectName(QStringLiteral("chtLoopRates"));
    chartView->setRenderHint(QPainter::Antialiasing);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblHistoryStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setWordWrap(true);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_runs);
    split->addWidget(m_loops);
    split->addWidget(chartView);
    split->setSizes({260, 240, 300});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);

    m_filterPause = new QTimer(this);
    m_filterPause->setSingleShot(true);
    m_filterPause->setInterval(kFilterPauseMs);
    connect(m_filterPause, &QTimer::timeout, this, [this] { m_guard([this] { refresh(); }); });
    // Each change restarts the single-shot timer, so a burst of typing costs one query,
    // kFilterPauseMs after the last key. The overload is picked to call start() without an
    // interval.
    connect(m_unitFilter, &QLineEdit::textChanged, m_filterPause, qOverload<>(&QTimer::start));
    connect(m_unitFilter, &QLineEdit::returnPressed, this, [this] {
        // Return searches at once; the pending timer is stopped so the same query does not run a
        // second time.
        m_filterPause->stop();
        m_guard([this] { refresh(); });
    });
    connect(refreshButton, &QPushButton::clicked, this, [this] { m_guard([this] { refresh(); }); });
    // textEdited fires for the user's typing but not for setText(), so a value coming from m_unit
    // is not sent back to it.
    connect(m_unitUnderTest, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_guard([this, text] { m_unit.setUnit(text); }); });
    connect(m_part, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_guard([this, text] { m_unit.setPart(text); }); });
    // The comparison matters while typing: setText() moves the cursor to the end, so an edit in
    // the middle of the text would lose its place when its own change comes back.
    connect(&m_unit, &UnitUnderTest::partChanged, this, [this](const QString &part) {
        if (m_part->text() != part)
            m_part->setText(part);
    });
    connect(&m_unit, &UnitUnderTest::unitChanged, this, [this](const QString &unit) {
        if (m_unitUnderTest->text() != unit)
            m_unitUnderTest->setText(unit);
    });
    connect(m_runs, &QTableWidget::currentCellChanged, this, [this] { m_guard([this] { fillLoops(); }); });
    connect(m_saveCertificate, &QPushButton::clicked, this, [this] { m_guard([this] { saveCertificate(); }); });
    // A plain QWidget does not close on Escape the way a dialog does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

// Destroying m_store needs the complete HistoryStore type, which is known here.
HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt marks the widget visible before it delivers this event, so refresh() passes its
    // visibility check.
    m_guard([this] { refresh(); });
}

void HistoryWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stops a filter query still waiting, then lets go of the database so that it is not held open
    // behind a closed window.
    m_filterPause->stop();
    m_store.reset();
}

bool HistoryWindow::openStore()
{
    if (m_store)
        return true;
    // Checked before opening because SQLite by default creates a file that is missing. A server
    // target has no file to look for.
    if (!m_target.isServer() && !QFileInfo::exists(m_target.sqlitePath)) {
        m_status->setText(QStringLiteral("No run history yet (%1).").arg(m_target.displayName()));
        return false;
    }
    auto store = std::make_unique<HistoryStore>(m_target);
    if (const QString error = store->open(); !error.isEmpty()) {
        m_status->setText(QStringLiteral("Run history not readable: %1 (%2)").arg(error, m_target.displayName()));
        return false;
    }
    // Stored only after open() succeeded, so a non-null m_store means an opened database to the
    // other methods.
    m_store = std::move(store);
    return true;
}

void HistoryWindow::refresh()
{
    if (!isVisible())
        return;
    // Everything is emptied before the store is tried, so that a failure message does not stand
    // beside rows from an earlier query.
    m_runs->setRowCount(0);
    m_loops->setRowCount(0);
    m_chart->removeAllSeries();
    if (!openStore())
        return;
    fillRuns();
    fillChart();
}

void HistoryWindow::fillRuns()
{
    RunFilter filter;
    // An empty box leaves filter.unit untouched rather than asking for a unit with an empty name.
    if (!m_unitFilter->text().isEmpty())
        filter.unit = m_unitFilter->text();
    filter.limit = kMostRuns;
    QString error;
    const std::vector<RunSummary> runs = HistoryQuery::runs(m_store->database(), filter, &error);
    if (!error.isEmpty()) {
        m_status->setText(QStringLiteral("Run history not readable: %1").arg(error));
        return;
    }
    // Filling the table and setting the current cell would emit currentCellChanged and load a
    // record along the way. With signals blocked, the one explicit fillLoops() at the end does it
    // once.
    const QSignalBlocker quiet(m_runs);
    m_runs->setRowCount(int(runs.size()));
    for (int row = 0; row < int(runs.size()); ++row) {
        const RunSummary &r = runs[std::size_t(row)];
        // The verdict has three states: passed, failed, and none, which leaves the cell blank.
        const QString verdict =
            r.passed ? (*r.passed ? QStringLiteral("passed") : QStringLiteral("failed")) : QString();
        setRow(m_runs, row,
               {shownTime(r.startLocal), r.unit, r.operatorName, r.mode, r.baud, r.ending, verdict,
                grouped(r.exchanges), grouped(r.errors), r.host},
               r.runId);
    }
    // Reaching the limit means there may be more runs than shown, so the text then speaks of the
    // newest ones instead of giving a total.
    m_status->setText(runs.size() == std::size_t(kMostRuns)
                          ? QStringLiteral("The newest %1 runs (%2).").arg(kMostRuns).arg(m_target.displayName())
                          : QStringLiteral("%1 runs (%2).").arg(runs.size()).arg(m_target.displayName()));
    if (!runs.empty())
        m_runs->setCurrentCell(0, 0);
    // Also needed when no run was found: it clears the loop table and disables the certificate
    // button.
    fillLoops();
}

QString HistoryWindow::chosenUnit() const
{
    // Gives an empty string both when no row is current and when the run has no unit; either way
    // there is nothing to certify.
    const int row = m_runs->currentRow();
    const QTableWidgetItem *unit = row < 0 ? nullptr : m_runs->item(row, 1);
    return unit ? unit->text() : QString();
}

void HistoryWindow::saveCertificate()
{
    // Taken now and captured by value, so moving to another run while the dialog is open does not
    // change whose certificate is written.
    const QString unit = chosenUnit();
    if (unit.isEmpty() || !m_store)
        return;
    // Asked without blocking: the window and the run go on while the
    // operator picks the file.
    auto *dialog = new QFileDialog(this, QStringLiteral("Save Certificate"));
    dialog->setObjectName(QStringLiteral("dlgSaveCertificate"));
    // Each call makes a new dialog; this frees it on closing instead of leaving it to the window.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    QString name = unit;
    // Characters outside the set become underscores: unit "SN 12/7" suggests
    // certificate-SN_12_7.pdf. Only the file name changes; the query uses the unit as it is.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    dialog->selectFile(QStringLiteral("certificate-%1.pdf").arg(name));
    connect(dialog, &QFileDialog::fileSelected, this, [this, unit](const QString &path) {
        m_guard([this, unit, path] {
            // The store may have been released by hideEvent() since the dialog opened, so it is
            // opened again if needed.
            if (!openStore())
                return;
            const QString error = HistoryCertificate::write(m_store->database(), unit, path);
            m_status->setText(error.isEmpty() ? QStringLiteral("Certificate of unit %1 saved to %2.").arg(unit, path)
                                              : QStringLiteral("Certificate not saved: %1").arg(error));
            // Closed meanwhile: it reads nothing while out of sight.
            if (!isVisible())
                m_store.reset();
        });
    });
    dialog->open();
}

void HistoryWindow::fillLoops()
{
    // Done ahead of the early returns, so the button is also updated when there is no run to show.
    m_saveCertificate->setEnabled(!chosenUnit().isEmpty());
    m_loops->setRowCount(0);
    const int row = m_runs->currentRow();
    if (!m_store || row < 0 || !m_runs->item(row, 0))
        return;
    const std::optional<QJsonObject> record = m_store->record(m_runs->item(row, 0)->data(Qt::UserRole).toString());
    if (!record)
        return;
    const QJsonArray loops = record->value(QLatin1String("loops")).toArray();
    // One row more than there are loops: with 8 loops the table has 9 rows and the total goes into
    // row 8, counted from 0.
    m_loops->setRowCount(int(loops.size()) + 1);
    for (int i = 0; i < loops.size(); ++i) {
        const QJsonObject loop = loops.at(i).toObject();
        setRow(m_loops, i, loopCells(loop.value(QLatin1String("label")).toString(), loop));
    }
    setRow(m_loops, int(loops.size()),
           loopCells(QStringLiteral("total"), record->value(QLatin1String("total")).toObject()));
}

void HistoryWindow::fillChart()
{
    m_chart->removeAllSeries();
    // removeAxis() hands ownership back to the caller, hence the delete. axes() returns a list of
    // its own, so removing from the chart does not disturb the loop.
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis), delete axis;
    RunFilter filter;
    if (!m_unitFilter->text().isEmpty())
        filter.unit = m_unitFilter->text();
    filter.limit = kChartRuns;
    QString error;
    const std::vector<LoopRatePoint> points = HistoryQuery::loopRates(m_store->database(), filter, &error);
    // Leaves an empty chart and keeps the message that fillRuns() put in the status line.
    if (!error.isEmpty())
        return;
    // x: the run's place, oldest first; a loop without exchanges in a run
    // leaves a gap rather than a false zero.
    QMap<QString, QLineSeries *> series;
    QStringList order;
    QString lastRun;
    int x = 0;
    qreal top = 0;
    for (const LoopRatePoint &p : points) {
        // A new place starts whenever the run id changes, so the points of one run must come
        // together: runs A, A, B get x = 1, 1, 2.
        if (p.runId != lastRun) {
            lastRun = p.runId;
            ++x;
        }
        // x has already moved on for this run, so skipping the point does not shift the later runs
        // of any loop.
        if (!p.errorRatePercent)
            continue;
        // The first look-up of a label inserts a null pointer; as line is a reference, the
        // assignment below stores the new series in the map.
        QLineSeries *&line = series[p.label];
        if (!line) {
            line = new QLineSeries;
            line->setName(p.label);
            // A loop with a single point has no line to draw and would otherwise not be seen.
            line->setPointsVisible(true);
            // Its own colour: eight loops told apart, in the legend too.
            QPen pen(loopColour(p.label.section(u' ', 0, 0).toInt()));
            pen.setWidthF(2);
            line->setPen(pen);
            // QMap sorts by label, so the order of first appearance is kept separately and used
            // when adding the series.
            order.append(p.label);
        }
        line->append(x, *p.errorRatePercent);
        top = std::max(top, qreal(*p.errorRatePercent));
    }
    auto *xAxis = new QValueAxis;
    xAxis->setTitleText(QStringLiteral("Run (oldest to newest)"));
    // A single run would give a range from 1 to 1 with no width, so the axis reaches at least 2.
    // Ticks follow the number of runs up to 11: 5 runs give 5 ticks, 30 runs give 11.
    xAxis->setRange(1, std::max(2, x));
    xAxis->setLabelFormat(QStringLiteral("%d"));
    xAxis->setTickCount(std::min(std::max(2, x), 11));
    auto *yAxis = new QValueAxis;
    yAxis->setTitleText(QStringLiteral("Error rate %"));
    // Leaves a tenth of headroom, so a top of 20 gives 22; with no errors at all the axis runs
    // from 0 to 1. applyNiceNumbers() may then adjust both the range and the tick count.
    yAxis->setRange(0, top > 0 ? top * 1.1 : 1);
    yAxis->setTickCount(5);
    yAxis->applyNiceNumbers();
    yAxis->setLabelFormat(QStringLiteral("%g"));
    m_chart->addAxis(xAxis, Qt::AlignBottom);
    m_chart->addAxis(yAxis, Qt::AlignLeft);
    for (const QString &label : order) {
        // The chart takes ownership of the series here. Both axes and series must belong to the
        // chart before attachAxis() can join them.
        m_chart->addSeries(series[label]);
        series[label]->attachAxis(xAxis);
        series[label]->attachAxis(yAxis);
    }
}
