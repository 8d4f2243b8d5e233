#pragma once
// The INI-file facility the settings store writes through: named string and
// integer values in sections of a text file
//
//   [SECTION]
//   Name=Value
//
// The object only names the file. Every read loads the file afresh, so an edit
// made by another program (the simulator writes section "PORTS" of the same
// file) is seen at once, and every write is on disk when it returns: the file
// is loaded, changed and written whole to a temporary file beside it, which
// then replaces the old one. A crash or a full disk leaves the old file or the
// new one, never half of one. updateFile() therefore has nothing left to do.
//
// Text is stored byte for byte in ISO 8859-1. Section and value names are
// matched without regard to ASCII case. Names and values are trimmed of
// blanks when read; a value with leading or trailing blanks is written in
// double quotes so it reads back unchanged, and a value in double quotes
// reads without them.
//
// Reads never fail: a missing or unreadable file, section or name gives the
// caller's default. A write that cannot be carried out raises
// EIniFileException "Unable to write to <file>".
//
// Odd files (each reads and rewrites without losing the good lines):
// - empty file: every read gives the default; a write fills it.
// - no section headers: the lines before the first header belong to no
//   section, so no read finds them; a write keeps them at the top.
// - a line without "=", a line "=value" without a name, a "[" line without
//   "]": ignored when read, dropped when the file is next written.
// - NUL bytes (binary garbage): read as blanks, so the lines after them stay
//   readable; any other byte is kept as it is.
// - duplicate names in a section: the first one counts; writing that name
//   leaves one line, in the place of the first, with the new value. A section
//   header that appears twice: both parts read as one section and are written
//   together under the first header.
// - CRLF, LF or CR line ends: all read alike; a file whose first line ends in
//   CRLF is written with CRLF throughout, any other with LF.
// - comments (";" or "#" lines): kept with the line that follows them, or at
//   the end of the file; a comment just above a repeated section header is
//   dropped when the two parts are merged.
// - a very long line (1 MB): read and kept like any other. A file above
//   maxFileSize() is not parsed at all: reads give defaults, writes raise.
// - the file name is a directory or an unreadable file: reads give defaults,
//   writes raise and change nothing.
// Names and sections that could not be read back as themselves (empty, control
// characters, characters above U+00FF, "=" in a name, "]" in a section, a
// leading ";", "#" or "[", surrounding blanks) are never written: the write
// raises. A value with a line break or NUL raises as well. Characters above
// U+00FF in a value are written as "?".

#include <QString>
#include <cstdint>

class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString &fileName() const { return m_fileName; }

    QString readString(const QString &section, const QString &name, const QString &fallback) const;
    // Decimal, or hexadecimal after "0x"/"0X" (the text longer than two
    // characters); anything else, or nothing stored, gives fallback.
    std::int32_t readInteger(const QString &section, const QString &name, std::int32_t fallback) const;

    void writeString(const QString &section, const QString &name, const QString &value);
    // Stores the decimal text.
    void writeInteger(const QString &section, const QString &name, std::int32_t value);

    // Writes pending changes: there are none, every write is already on disk.
    void updateFile() {}

    static constexpr qint64 maxFileSize() { return 16 * 1024 * 1024; }

private:
    [[noreturn]] void raiseUnableToWrite() const;
    QString m_fileName;
};
