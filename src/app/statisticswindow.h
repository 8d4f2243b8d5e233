#pragma once
// "Loop Statistics": the per-loop statistics of the run as a table (one row
// per loop, the total last, the loop under test highlighted), a bar chart of
// the error rate per loop and the round-trip distribution of the chosen row.
// A window of its own beside the main window, opened with F2 or from the
// Error Checking panel's context menu. It reads the statistics only while
// shown, at most four times a second, so the exchanges never wait for it.

#include "stats/loopkey.h"

#include <QWidget>
#include <functional>
#include <optional>

class LoopStatistics;
class QChart;
class QChartView;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

// Where the window reads from; any part left empty reads as nothing (an
// empty table, no loop under test, no record to save).
struct StatisticsSource {
    std::function<const LoopStatistics &()> statistics;
    std::function<std::optional<LoopKey>()> currentLoop;
    // Writes the run record now; the error text, empty when written.
    std::function<QString()> saveNow;
    // The last periodic or final write that failed; empty when none did.
    std::function<QString()> lastWriteError;
};

class StatisticsWindow : public QWidget {
    Q_OBJECT
public:
    // Runs a handler and reports what it raises (the main window's guarded).
    using Guard = std::function<void(const std::function<void()> &)>;

    static constexpr int kRefreshMs = 250;
    // Every column and the ten rows with the charts below them; on a smaller
    // screen the window takes what there is.
    static constexpr QSize kPreferredSize{1240, 760};
    // Below this the table and the charts are too cramped to read.
    static constexpr QSize kSmallestUsefulSize{480, 360};

    explicit StatisticsWindow(Guard guard, QWidget *parent = nullptr);

    void setSource(StatisticsSource source);
    // Reads the statistics and shows them.
    void refresh();
    // The table as tab-separated lines (header first, plain numbers), as "Copy" puts it.
    QString tableText() const;

    QTableWidget *table() const { return m_table; }
    QPushButton *copyButton() const { return m_copy; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *writeStatus() const { return m_writeStatus; }
    QTimer *refreshTimer() const { return m_timer; }
    QChart *errorRateChart() const { return m_errorRateChart; }
    QChart *roundTripChart() const { return m_roundTripChart; }

    QSize sizeHint() const override { return kPreferredSize; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const LoopStatistics &statistics() const;
    void fillTable(const LoopStatistics &statistics);
    void fillErrorRates(const LoopStatistics &statistics);
    void fillRoundTrips(const LoopStatistics &statistics);
    void copyTable();
    void saveNow();
    void showWriteStatus();

    Guard m_guard;
    StatisticsSource m_source;
    QTableWidget *m_table = nullptr;
    QChart *m_errorRateChart = nullptr;
    QChart *m_roundTripChart = nullptr;
    QChartView *m_errorRateView = nullptr;
    QChartView *m_roundTripView = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_writeStatus = nullptr;
    QTimer *m_timer = nullptr;
    // The outcome of the last "Save…" (empty before any).
    QString m_saveOutcome;
    // The row keys shown, then the total (std::nullopt).
    std::vector<std::optional<LoopKey>> m_rowKeys;
    // What the round-trip chart shows, so it is redrawn only when it changes.
    QString m_roundTripShown;
    QString m_errorRatesShown;
};
