/*
 * Prefixes messages and errors with the program name, converts them to the local encoding and
 * flushes each line to standard error.
 */
#include "batch/batchoperatorui.h"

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
    // "a", carriage return, "b" comes out as "a; b".
    oneLine.replace(QChar(0x0D), QLatin1String("; "));
    toStderr(QStringLiteral("vodrik2: ") + oneLine);
}

void BatchOperatorUi::reportError(const QString &text) { toStderr(QStringLiteral("vodrik2: error: ") + text); }

void BatchOperatorUi::diagnostic(const QString &line) { toStderr(line); }

void BatchOperatorUi::endProgram(int) {}
