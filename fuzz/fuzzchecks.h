#pragma once
// The checks each fuzz target runs on one input, shared with the regression
// test that replays the stored inputs in the normal build. Each gives an empty
// text when every property held, otherwise what went wrong. An exception other
// than the documented conversion error escapes as it is (a finding as well).

#include <QByteArray>
#include <QString>

namespace FuzzChecks {

// Outside text as the tool meets it: settings files are ISO 8859-1 bytes;
// typed texts may hold any character, so both readings are tried.
QString latin1(const QByteArray &data);
QString utf8(const QByteArray &data);

// A settings file of these bytes read through IniFile and TIniReg (INI mode),
// then one value written: what read before reads the same after.
QString iniFile(const QByteArray &data);
// The INI line editor: parsed and written unchanged, the bytes come back as
// they were; after one value is set, every line it did not change is there
// as it was (text and line end), and the value reads back.
QString iniText(const QByteArray &data);
// HexToString: pairs become characters 0..FFh; the result read back as hex
// digit pairs gives itself again.
QString hexToString(const QByteArray &data);
// StrToInt, StrToIntDef, HexTextToInt, StrToFloat agree with each other.
QString conversions(const QByteArray &data);
// tmr2IntervalFor: 3000 unless the text is part of the offered values; never
// negative; only the conversion error may escape.
QString intervalRule(const QByteArray &data);
// A parallel port's base-addr text from the kernel: a port is listed only
// with a base that is a number the text holds, never negative; the override
// address text is taken only within 0 to FFFFh.
QString parallelPortBase(const QByteArray &data);
// Batch mode's command line (the input's lines are the arguments after
// "--batch"): accepted values lie within their documented ranges, and an
// accepted --io-address reads as the same address where the engine reads it.
QString batchOptions(const QByteArray &data);
// ComPortMap over a settings file of these bytes: every COM number and the
// I/O ports give a device; a mapped key gives its value.
QString comPortMap(const QByteArray &data);

} // namespace FuzzChecks
