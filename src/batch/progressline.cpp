/*
 * Writes progress to standard error and tracks whether an unfinished live line is on screen.
 * update redraws that line in place; loopFinished and summary first erase it through clearLive,
 * then write lines that stay.
 */
#include "batch/progressline.h"

#include <cstdio>

namespace {
constexpr qint64 kRedrawMs = 100;

void put(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}
} // namespace

ProgressLine::ProgressLine(bool quiet, bool terminal) : m_quiet(quiet), m_terminal(terminal) {}

QString ProgressLine::liveText(const Now &now)
{
    // Guards the division at the very start: 25 exchanges in 2.5 s give 10.0/s.
    const double rate = now.elapsedSeconds > 0 ? double(now.done) / now.elapsedSeconds : 0;
    return QStringLiteral("loop %1 (%2 of %3): %4 of %5 exchanges, %6 errors, %7/s, %8 s")
        .arg(now.loop)
        .arg(now.loopIndex)
        .arg(now.loopCount)
        .arg(now.done)
        .arg(now.planned)
        .arg(now.errors)
        .arg(rate, 0, 'f', 1)
        .arg(now.elapsedSeconds, 0, 'f', 1);
}

void ProgressLine::update(const Now &now)
{
    if (m_quiet || !m_terminal)
        return;
    // Updates that come too soon are dropped, not queued; the next one carries newer figures
    // anyway.
    if (m_sinceDraw.isValid() && m_sinceDraw.elapsed() < kRedrawMs)
        return;
    m_sinceDraw.start();
    put(QStringLiteral("\r\x1b[K") + liveText(now));
    m_liveShown = true;
}

void ProgressLine::loopFinished(const Now &now, bool passed, const QString &reason)
{
    if (m_quiet)
        return;
    clearLive();
    put(liveText(now) + (passed ? QStringLiteral(": pass") : QStringLiteral(": FAIL (%1)").arg(reason)) +
        QLatin1Char('\n'));
}

void ProgressLine::summary(const QString &line)
{
    clearLive();
    put(line + QLatin1Char('\n'));
}

void ProgressLine::clearLive()
{
    if (m_liveShown)
        put(QStringLiteral("\r\x1b[K"));
    m_liveShown = false;
    // Lets the next update draw at once instead of waiting out the interval.
    m_sinceDraw.invalidate();
}
