/*
 * Gives Qt the desktop entry name and a default window icon, both application-wide settings, so no
 * window needs its own.
 */
#include "app/desktopidentity.h"

#include <QApplication>
#include <QIcon>

namespace DesktopIdentity {

QString desktopFileName() { return QStringLiteral("vodrik2"); }

QString iconName() { return QStringLiteral("vodrik2"); }

void apply()
{
    QGuiApplication::setDesktopFileName(desktopFileName());
    QApplication::setWindowIcon(QIcon::fromTheme(iconName(), QIcon(QStringLiteral(":/vodrik2/vodrik2-48.png"))));
}

} // namespace DesktopIdentity
