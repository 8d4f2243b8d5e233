#include "app/qtoperatorui.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>

namespace {
void centredBox(QMessageBox::Icon icon, const QString &text)
{
    // No parent: the box centres on the screen rather than on the window.
    QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok);
    box.adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        box.move(screen->availableGeometry().center() - box.rect().center());
    box.exec();
}
} // namespace

void QtOperatorUi::showMessage(const QString &text) { centredBox(QMessageBox::NoIcon, text); }

void QtOperatorUi::reportError(const QString &text) { centredBox(QMessageBox::Critical, text); }

void QtOperatorUi::diagnostic(const QString &line)
{
    std::fputs((line + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void QtOperatorUi::endProgram(int exitCode) { QCoreApplication::exit(exitCode); }
