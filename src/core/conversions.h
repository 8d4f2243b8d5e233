#pragma once
// The integer and floating conversions of the operator's texts, with the error
// texts the operator sees, and overflow-checked 32-bit arithmetic.

#include <QString>
#include <cstdint>

// Decimal with optional sign, or hexadecimal after "$" or "0x"; leading blanks
// are skipped, anything else makes it fail. Raises EConvertError
// "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString &text);

// Like StrToInt but gives fallback instead of raising.
std::int32_t StrToIntDef(const QString &text, std::int32_t fallback);

// Hexadecimal digits only (either case), no prefix, sign or blank.
// Raises the same conversion error as StrToInt.
std::int32_t HexTextToInt(const QString &text);

// A decimal number with the decimal separator of the user's locale.
// Raises EConvertError "'<text>' is not a valid floating point value".
double StrToFloat(const QString &text);

// Raise EIntOverflow instead of wrapping.
std::int32_t checkedAdd(std::int32_t a, std::int32_t b);
std::int32_t checkedSub(std::int32_t a, std::int32_t b);
