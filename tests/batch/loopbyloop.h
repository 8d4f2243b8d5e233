#pragma once
// Waits for a batch run to end, loop by loop: each finished loop puts a line
// on standard error, and each must come within perLoopMs of the one before
// (the first within firstMs of the start). A run that loses a loop is killed
// and its test fails by name within that bound, instead of the suite's
// time-out ending everything.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

#include <algorithm>

// Empty when the program ended by itself; otherwise why it was killed.
// What it wrote on standard error goes to *errors.
inline QString waitLoopByLoop(QProcess &p, int firstMs, int perLoopMs, QByteArray *errors)
{
    p.setReadChannel(QProcess::StandardError);
    QDeadlineTimer deadline(firstMs);
    qsizetype lines = 0;
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        *errors += p.readAllStandardError();
        if (const qsizetype now = errors->count('\n'); now > lines) {
            lines = now;
            deadline.setRemainingTime(perLoopMs);
        } else if (deadline.hasExpired() && p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
            *errors += p.readAllStandardError();
            return QStringLiteral("killed: no loop ended within %1 s after %2 progress lines")
                .arg(perLoopMs / 1000)
                .arg(lines);
        }
    }
    p.waitForFinished(5000);
    *errors += p.readAllStandardError();
    return {};
}
