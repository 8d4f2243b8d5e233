#pragma once
// The unit under test that the window's next runs record: set in the Run
// History window's "Unit under test" box, read by whoever starts a record.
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

Q_SIGNALS:
    void unitChanged(const QString &unit);

private:
    QString m_unit;
};
