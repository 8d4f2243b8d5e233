#pragma once
// Bytes on the wire <-> text in the single-byte code page that stands in for
// the system's ANSI code page: ISO 8859-1, so every byte is one character and
// back, and nothing is lost.

#include <QByteArray>
#include <QString>

inline QString bytesToText(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

// Characters above U+00FF have no byte in the code page and become "?".
inline QByteArray textToBytes(const QString &text) { return text.toLatin1(); }
