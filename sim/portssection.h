#pragma once
// Section "PORTS" of the tool's settings file tells it which device stands
// behind each COM number and behind the I/O ports. The tool never writes that
// section; the simulator fills it in for the pseudo-terminals it made.

#include <QList>
#include <QPair>
#include <QString>

using PortsKeys = QList<QPair<QString, QString>>;

// Sets `keys` in section PORTS of the INI file at `path` (created when missing),
// keeping every other section, key, their order and comments. The new contents
// go to a temporary file beside it that is renamed over the old one.
bool writePortsSection(const QString &path, const PortsKeys &keys, QString *error);

// The section as text to paste into the file by hand.
QString portsSectionText(const PortsKeys &keys);
