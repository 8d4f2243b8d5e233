#pragma once
// The machine's serial devices for a technician picking the right one: as
// lines (one device each) or as JSON.

#include "ports/serialportentry.h"

#include <QByteArray>
#include <QList>

QByteArray portListingText(const QList<SerialPortEntry> &ports);
QByteArray portListingJson(const QList<SerialPortEntry> &ports);
