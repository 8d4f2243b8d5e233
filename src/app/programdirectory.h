#pragma once

#include <QCoreApplication>
#include <QDir>

// The directory of the program's own executable, with its trailing separator.
inline QString programDirectory() { return QDir::cleanPath(QCoreApplication::applicationDirPath()) + QLatin1Char('/'); }
