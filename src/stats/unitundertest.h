#pragma once
// The unit under test and its part number that the window's next runs
// record: set in the Run History window's "Unit under test" and "Part"
// boxes, read by whoever starts a record.
// Empty: no unit named. Kept for the program's life only, so a unit typed
// yesterday is never recorded against today's runs.

#include <QObject>
#include <QString>

class UnitUnderTest : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &unit() const { return m_unit; }
    // Kept exactly as typed: the history matches units character for character.
    void setUnit(const QString &unit);
    // The unit's part number, kept the same way; empty: none named.
    const QString &part() const { return m_part; }
    void setPart(const QString &part);

Q_SIGNALS:
    void unitChanged(const QString &unit);
    void partChanged(const QString &part);

private:
    QString m_unit;
    QString m_part;
};
