#pragma once
// "Serial Ports": the machine's serial devices and the COM numbers section
// PORTS of Vodrik2.INI gives them, refreshed every second while open (read
// from sysfs, never by opening a port), so an adapter plugged in shows up. The
// technician picks a device, a COM number and Assign; the assignment is
// written at once. Opened with F3 or from the Setup panel's context menu; it
// does not stop a run.

#include "ports/serialportcatalog.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

class SerialPortsDialog : public QDialog {
    Q_OBJECT
public:
    // Runs a handler and reports what it raises (the window's guarded).
    using Guard = std::function<void(const std::function<void()> &)>;

    static constexpr int kRefreshMs = 1000;

    SerialPortsDialog(SerialPortCatalog catalog, Guard guard, QWidget *parent = nullptr);

    QTableWidget *table() const { return m_table; }
    QLabel *note() const { return m_note; }
    QSpinBox *comNumber() const { return m_comNumber; }
    QPushButton *assignButton() const { return m_assign; }
    // The entries shown, row by row.
    const QList<SerialPortEntry> &entries() const { return m_entries; }

    // Reads the devices again and shows them, keeping the chosen row.
    void refresh();

private:
    void showEntries();
    void rowChosen();
    void assignChosen();
    int chosenRow() const;

    SerialPortCatalog m_catalog;
    Guard m_guard;
    QList<SerialPortEntry> m_entries;
    QTableWidget *m_table = nullptr;
    QSpinBox *m_comNumber = nullptr;
    QPushButton *m_assign = nullptr;
    QLabel *m_note = nullptr;
    QTimer *m_refresh = nullptr;
};
