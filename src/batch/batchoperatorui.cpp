#include "batch/batchoperatorui.h"

#include "ports/deviceadvice.h"

#include <cstdio>

namespace {
void toStderr(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}
} // namespace

void BatchOperatorUi::showMessage(const QString &text)
{
    QString oneLine = text;
    oneLine.replace(QChar(0x0D), QLatin1String("; "));
    toStderr(QStringLiteral("vodrik2: ") + oneLine);
    notify(Event::Message, oneLine);
}

void BatchOperatorUi::reportError(const QString &text)
{
    toStderr(QStringLiteral("vodrik2: error: ") + text);
    notify(Event::Error, text);
}

void BatchOperatorUi::diagnostic(const QString &line)
{
    // The engine's open failure carries the group to join when the system
    // refused the device for lack of permission. A device another program
    // holds (Qt calls a taken lock a permission error) carries none: it is
    // in use, not refused.
    if (carriesPermissionAdvice(line))
        m_permissionRefused = true;
    toStderr(line);
}

void BatchOperatorUi::endProgram(int) { notify(Event::EndProgram, {}); }

void BatchOperatorUi::notify(Event event, const QString &text)
{
    if (m_listener)
        m_listener(event, text);
}
