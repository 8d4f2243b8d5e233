#pragma once
// The loop-select frame is written as hexadecimal digit pairs ("02" "33" "03")
// and turned into the characters of those codes before it goes on the wire.

#include <QString>

// Each pair of hexadecimal digits (either case) becomes the character of that
// code; a last odd character is ignored. A pair that is not hexadecimal raises
// EConvertError "'<pair>' is not a valid integer value" and nothing is returned.
QString HexToString(const QString &Hexy);
