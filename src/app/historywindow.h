#pragma once
// "Run History": the runs kept in the bench's history (filtered by unit), the
// per-loop table of the run chosen (the statistics window's columns), and each
// loop's error rate over the last runs, so a fixture or cable wearing out
// shows as a rising line. Its "Unit under test" box, and "Part" beside it,
// name the unit and part number the window's next runs record.
//
// It opens the history when shown and closes it when hidden: nothing is read
// while it is out of sight. Each read is bounded (the newest kMostRuns runs,
// the chart over kChartRuns), and SQLite's write-ahead log lets it read while
// the history's writer thread writes.

#include "history/historytarget.h"

#include <QWidget>
#include <functional>
#include <memory>

class HistoryStore;
class QChart;
class QLabel;
class QPushButton;
class QLineEdit;
class QTableWidget;
class QTimer;
class UnitUnderTest;

class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    using Guard = std::function<void(const std::function<void()> &)>;

    static constexpr int kMostRuns = 200;
    // What it asks of the screen: the runs' ten columns, the loops' table
    // and a chart with room for its labels.
    static constexpr QSize kPreferredSize{1240, 800};
    static constexpr int kChartRuns = 20;
    // The unit filter is applied once typing pauses this long.
    static constexpr int kFilterPauseMs = 300;

    HistoryWindow(Guard guard, HistoryTarget target, UnitUnderTest &unitUnderTest, QWidget *parent = nullptr);
    ~HistoryWindow() override;
    QSize sizeHint() const override { return kPreferredSize; }

    // Reads the runs again (and the chosen run's loops and the chart).
    void refresh();
    bool isReading() const { return m_store != nullptr; }

    QLineEdit *unitUnderTestBox() const { return m_unitUnderTest; }
    QLineEdit *partBox() const { return m_part; }
    QLineEdit *unitFilterBox() const { return m_unitFilter; }
    QTableWidget *runsTable() const { return m_runs; }
    QTableWidget *loopsTable() const { return m_loops; }
    QChart *ratesChart() const { return m_chart; }
    QLabel *status() const { return m_status; }
    QPushButton *saveCertificateButton() const { return m_saveCertificate; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool openStore();
    void fillRuns();
    void fillLoops();
    void fillChart();
    // "Save Certificate…": the chosen run's unit, to a PDF the operator names.
    void saveCertificate();
    QString chosenUnit() const;

    Guard m_guard;
    HistoryTarget m_target;
    UnitUnderTest &m_unit;
    std::unique_ptr<HistoryStore> m_store;
    QLineEdit *m_unitUnderTest = nullptr;
    QLineEdit *m_part = nullptr;
    QLineEdit *m_unitFilter = nullptr;
    QTableWidget *m_runs = nullptr;
    QTableWidget *m_loops = nullptr;
    QChart *m_chart = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_saveCertificate = nullptr;
    QTimer *m_filterPause = nullptr;
};
