/*
 * Shows the serial devices in a table and writes a COM number for the chosen one. The timer, the
 * end of the constructor and a finished assignment lead to the same refresh, which asks the
 * catalog for its list and rebuilds the table when that list differs from m_entries. Table row i
 * stands for m_entries[i]; the selection and Assign handlers rely on this to get from a row to its
 * entry. The timer and Assign run through the guard.
 */
#include "app/serialportsdialog.h"

#include "app/widgets/tableleaveontab.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The order is shared by three places: these values, the list in cells() and the header labels in
// the constructor. Columns stays last, since it serves as the column count.
enum Column { Device, ById, ByPath, Description, Manufacturer, Serial, VendorProduct, State, Com, Columns };

QStringList cells(const SerialPortEntry &e)
{
    // One text per Column value, in that order. showEntries() reads this list by column index, so
    // a missing text would put the index past its end.
    return {e.device,       e.byIdName,     e.byPathName,    e.description, e.manufacturer,
            e.serialNumber, e.vendorProduct, e.stateText(), e.comText()};
}

const QString kGeneralNote =
    QStringLiteral("Assigning writes the /dev/serial/by-id name where the device has one, so a USB"
                   " adapter keeps its number in any socket. The next opening of the port uses it.");

// What Assign writes for the chosen device, and why when it is not the by-id name.
QString noteFor(const SerialPortEntry &e)
{
    // The three texts go into one arg() call, which replaces all places in a single pass: a serial
    // number that contains "%3" is shown as it is, not filled in.
    if (e.writtenByPath())
        return QStringLiteral("%1 has %2, so its /dev/serial/by-id name may name another adapter: Assign"
                              " writes %3, which holds only while it stays in this USB socket.")
            .arg(e.device,
                 e.serialNumber.isEmpty() ? QStringLiteral("no serial number")
                                          : QStringLiteral("the serial number \"%1\" of another adapter of its kind")
                                                .arg(e.serialNumber),
                 e.byPathName);
    // Reached only when the by-path name is not what gets written, so nameToWrite() supplies the
    // name shown here.
    if (e.sharedIdentity)
        return QStringLiteral("%1 has no serial number of its own and no /dev/serial/by-path name: Assign writes"
                              " %2, which may name another adapter after the next plugging.")
            .arg(e.device, e.nameToWrite());
    return kGeneralNote;
}

} // namespace

SerialPortsDialog::SerialPortsDialog(SerialPortCatalog catalog, Guard guard, QWidget *parent)
      : QDialog(parent), m_catalog(std::move(catalog)), m_guard(std::move(guard))
{
    setObjectName(QStringLiteral("SerialPorts"));
    setWindowTitle(QStringLiteral("Serial Ports"));

    m_table = new QTableWidget(0, Columns, this);
    m_table->setObjectName(QStringLiteral("tblPorts"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Device"), QStringLiteral("/dev/serial/by-id"),
                                        QStringLiteral("/dev/serial/by-path"), QStringLiteral("Description"), QStringLiteral("Manufacturer"),
                                        QStringLiteral("Serial number"), QStringLiteral("Vendor:Product"),
                                        QStringLiteral("State"), QStringLiteral("COM")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    letTabLeaveTable(m_table);

    auto *comLabel = new QLabel(QStringLiteral("&COM number:"), this);
    m_comNumber = new QSpinBox(this);
    m_comNumber->setObjectName(QStringLiteral("spnCom"));
    m_comNumber->setRange(1, SerialPortCatalog::kHighestComNumber);
    m_comNumber->setPrefix(QStringLiteral("COM"));
    comLabel->setBuddy(m_comNumber);
    m_assign = new QPushButton(QStringLiteral("&Assign"), this);
    m_assign->setObjectName(QStringLiteral("btnAssign"));
    m_assign->setEnabled(false);
    // In a dialog a push button is an auto-default by default, so Enter in the number box would
    // press Assign and write an assignment.
    m_assign->setAutoDefault(false);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lblNote"));
    m_note->setWordWrap(true);
    m_note->setText(kGeneralNote);

    auto *assignRow = new QHBoxLayout;
    assignRow->addWidget(comLabel);
    assignRow->addWidget(m_comNumber);
    assignRow->addWidget(m_assign);
    assignRow->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(assignRow);
    layout->addWidget(m_note);
    layout->addWidget(buttons);
    resize(900, 320);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { rowChosen(); });
    connect(m_assign, &QPushButton::clicked, this, [this] { m_guard([this] { assignChosen(); }); });
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { m_guard([this] { refresh(); }); });
    m_refresh->start();
    // Fills the table now instead of one interval later.
    refresh();
}

void SerialPortsDialog::refresh()
{
    QList<SerialPortEntry> now = m_catalog.list();
    // Leaves an unchanged table alone, so selection and column widths stay put between ticks. With
    // no devices at the start, empty equals empty and the constructor's disabled Assign button and
    // general note stand.
    if (now == m_entries && m_table->rowCount() == m_entries.size())
        return;
    m_entries = std::move(now);
    showEntries();
}

void SerialPortsDialog::showEntries()
{
    // m_entries already holds the new list while the table still shows the old one, so the chosen
    // device must be read from the table's text before any row changes.
    const int chosen = chosenRow();
    const QString chosenDevice = chosen >= 0 ? m_table->item(chosen, Device)->text() : QString();
    // Keeps rowChosen() from running on half-filled rows. It also leaves the COM number alone, so
    // a refresh does not overwrite one the technician is setting. The button and note are
    // therefore updated by hand at the end.
    const QSignalBlocker quiet(m_table);
    m_table->clearSelection();
    m_table->setRowCount(int(m_entries.size()));
    int keep = -1;
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const QStringList texts = cells(m_entries.at(row));
        for (int column = 0; column < Columns; ++column) {
            QTableWidgetItem *item = m_table->item(row, column);
            // Rows added by setRowCount() start without items; rows that stay reuse theirs.
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(row, column, item);
            }
            item->setText(texts.at(column));
        }
        // The selection follows the device, not the row: if the device in row 0 is unplugged, the
        // chosen one from row 1 is selected again in row 0. If it is gone itself, keep stays -1
        // and nothing is selected.
        if (!chosenDevice.isEmpty() && m_entries.at(row).device == chosenDevice)
            keep = row;
    }
    if (keep >= 0)
        m_table->selectRow(keep);
    m_table->resizeColumnsToContents();
    m_assign->setEnabled(keep >= 0);
    m_note->setText(keep >= 0 ? noteFor(m_entries.at(keep)) : kGeneralNote);
}

int SerialPortsDialog::chosenRow() const
{
    // Single selection of whole rows gives at most one index here; -1 stands for none.
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SerialPortsDialog::rowChosen()
{
    const int row = chosenRow();
    m_assign->setEnabled(row >= 0);
    m_note->setText(row >= 0 ? noteFor(m_entries.at(row)) : kGeneralNote);
    // Offer the number the device has, if any, to be changed.
    if (row >= 0 && !m_entries.at(row).comNumbers.isEmpty())
        m_comNumber->setValue(m_entries.at(row).comNumbers.first());
}

void SerialPortsDialog::assignChosen()
{
    const int row = chosenRow();
    // The row is looked up at the moment of the click, and an index outside m_entries writes
    // nothing.
    if (row < 0 || row >= m_entries.size())
        return;
    m_catalog.assign(m_comNumber->value(), m_entries.at(row));
    // Shows the new number in the COM column without waiting for the timer. If assign() throws,
    // this is skipped and the exception goes to the guard.
    refresh();
}
