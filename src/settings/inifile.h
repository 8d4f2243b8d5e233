#pragma once
// The INI-file facility the settings store writes through: named string and
// integer values in sections of a text file
//
//   [SECTION]
//   Name=Value
//
// The object only names the file. Every read reads the file as it is on disk,
// so an edit made by another program (the simulator writes section "PORTS" of
// the same file) is seen at once; its parse is kept while the bytes stay the
// same. Every write is on disk when it returns, so updateFile() has nothing
// left to do. A write changes the one line it writes and keeps every other
// line as it stands (IniText says how lines are read); a value that the file
// already holds is not written again.
//
// Concurrent writers: a write holds the settings file's lock
// (SettingsFileLock, docs/settings-file.md) from its read to its rename, so
// writers that take it never lose each other's values. A program that takes
// no lock and writes the file meanwhile is noticed before the rename: the
// write reads the file again and redoes the change, up to maxWriteAttempts()
// times, then raises.
//
// The file name (settingsFileTarget): when no file of that exact name exists,
// one whose name differs only in case is read and written instead (as the
// original platform would find it); a symbolic link is followed to its
// target, which a write creates when it is missing.
//
// Text is stored byte for byte in ISO 8859-1 (UTF-8 in a file that starts with
// the UTF-8 signature). Section and value names are matched without regard to
// case. Names and values are trimmed of blanks when read; a value with leading
// or trailing blanks, or in double quotes of its own, is written in double
// quotes so it reads back unchanged, and a value in double quotes reads
// without them.
//
// Reads never fail: a missing or unusable file, section or name gives the
// caller's default. A write that cannot be carried out raises
// EIniFileException "Unable to write to <file>".
//
// Odd files (each reads and rewrites without losing a line):
// - empty file: every read gives the default; a write fills it.
// - no section headers: the lines before the first header belong to no
//   section, so no read finds them; a write adds its section after them.
// - a line without "=", a line "=value" without a name, a "[" line without
//   "]": never read, kept as they are. The lines after such a broken header
//   belong to no section up to the next good header.
// - NUL bytes (binary garbage): read as blanks, so the lines after them stay
//   readable; a line that is not written keeps them, like any other byte.
// - duplicate names in a section: the first one counts and is the one a
//   write changes. A section header that appears twice: both parts read as
//   one section; a new name goes to the first part.
// - CRLF, LF, CR or CR CR LF line ends, mixed or not: all read alike; each
//   line keeps its own end, a new line takes the end of the line above it.
// - a very long line (1 MB): read and kept like any other. A file above
//   maxFileSize() is not parsed at all: reads give defaults, writes raise.
// - a file starting with a UTF-16 byte order mark cannot be carried: reads
//   give defaults, writes raise and never rewrite it.
// - the file name is a directory, a FIFO, a device or an unreadable file:
//   reads give defaults without waiting on it, writes raise and change
//   nothing.
// Names and sections that could not be read back as themselves (empty, control
// characters, characters above U+00FF, "=" in a name, "]" in a section, a
// leading ";", "#" or "[", surrounding blanks) are never written: the write
// raises. A value with a line break or NUL raises as well. Characters above
// U+00FF in a value are written as "?" (in a UTF-8 file, as themselves).

#include "settings/fileidentity.h"
#include "settings/initext.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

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

    // Runs inside every write just before the file is replaced: where a test
    // lets a second writer in.
    void setBeforeReplace(std::function<void()> hook) { m_beforeReplace = std::move(hook); }

    static constexpr qint64 maxFileSize() { return 16 * 1024 * 1024; }
    static constexpr int maxWriteAttempts() { return 5; }

private:
    enum class Load { Missing, Loaded, Unusable };
    // The file as read: its text, where it came from and in which state.
    struct Snapshot {
        QString source;
        QByteArray raw;
        IniText text;
    };

    Load load() const;
    // Makes raw, read from source, the text last read; false when it cannot
    // be carried.
    bool take(const QString &source, const QByteArray &raw) const;
    [[noreturn]] void raiseUnableToWrite() const;

    QString m_fileName;
    std::function<void()> m_beforeReplace;
    mutable std::optional<Snapshot> m_last;
};
