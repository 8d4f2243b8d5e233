/*
 * Shows messages and errors in modal boxes and writes diagnostics to standard error. An ending is
 * written there first, and also shown in a box when standard error was not a terminal at
 * construction.
 */
#include "app/qtoperatorui.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>
#include <unistd.h>

namespace {
void centredBox(QMessageBox::Icon icon, const QString &text)
{
    // No parent: the box centres on the screen rather than on the window.
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok);
    // Gives the box its laid-out size before it is shown; the centring below reads that size.
    box.adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}
} // namespace

QtOperatorUi::QtOperatorUi() : QtOperatorUi(::isatty(STDERR_FILENO) == 1) {}

void QtOperatorUi::showMessage(const QString &text) { centredBox(QMessageBox::NoIcon, text); }

void QtOperatorUi::reportError(const QString &text) { centredBox(QMessageBox::Critical, text); }

void QtOperatorUi::diagnostic(const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stderr);
    // Pushes the line out before a box can block in reportEnding.
    std::fflush(stderr);
}

void QtOperatorUi::reportEnding(const QString &line)
{
    diagnostic(line);
    if (!m_stderrIsTerminal)
        centredBox(QMessageBox::Critical, line);
}

void QtOperatorUi::endProgram(int exitCode) { QCoreApplication::exit(exitCode); }
