#include "settings/inifile.h"

#include "core/conversions.h"
#include "settings/durablewrite.h"
#include "settings/einifileexception.h"
#include "settings/regularfile.h"
#include "settings/settingsfilelock.h"
#include "settings/settingsfiletarget.h"

#include <unistd.h>

namespace {

// Text that reads back as itself: ISO 8859-1, no control characters but
// tabs inside, no blanks around it.
bool isPlainText(const QString &text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    if (text.isEmpty() || blank(text.front()) || blank(text.back()))
        return false;
    for (QChar c : text) {
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() > 0xFF)
            return false;
    }
    return true;
}

bool isStorableSection(const QString &section) { return isPlainText(section) && !section.contains(u']'); }

bool isStorableName(const QString &name)
{
    return isPlainText(name) && !name.contains(u'=') && name.front() != u';' && name.front() != u'#' &&
           name.front() != u'[';
}

bool isStorableValue(const QString &value)
{
    return !value.contains(u'\n') && !value.contains(u'\r') && !value.contains(QChar(0));
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {}

IniFile::Load IniFile::load() const
{
    const QString source = settingsFileTarget(m_fileName);
    if (source.isEmpty())
        return Load::Unusable;
    const RegularFile file = openRegularFile(source);
    if (file.result == RegularFile::Result::Missing) {
        m_last.reset();
        return Load::Missing;
    }
    // Directories, FIFOs, unreadable and oversized files are never parsed.
    QByteArray raw;
    const bool read = file.result == RegularFile::Result::Opened && readWholeFile(file.handle, maxFileSize(), &raw);
    if (file.handle >= 0)
        ::close(file.handle);
    if (!read)
        return Load::Unusable;
    return take(source, raw) ? Load::Loaded : Load::Unusable;
}

bool IniFile::take(const QString &source, const QByteArray &raw) const
{
    // The file is read at every access (it is small): a time stamp of one
    // second would hide an edit made within the second of ours.
    if (m_last && m_last->source == source && m_last->raw == raw)
        return true;
    m_last.reset();
    std::optional<IniText> text = IniText::parse(raw);
    if (!text)
        return false;
    m_last = Snapshot{source, raw, std::move(*text)};
    return true;
}

QString IniFile::readString(const QString &section, const QString &name, const QString &fallback) const
{
    if (!isStorableSection(section) || !isStorableName(name) || load() != Load::Loaded)
        return fallback;
    return m_last->text.value(section, name).value_or(fallback);
}

std::int32_t IniFile::readInteger(const QString &section, const QString &name, std::int32_t fallback) const
{
    const QString text = readString(section, name, QString());
    if (text.size() > 2 && text.at(0) == u'0' && (text.at(1) == u'x' || text.at(1) == u'X'))
        return StrToIntDef(u'$' + text.mid(2), fallback);
    return StrToIntDef(text, fallback);
}

void IniFile::writeString(const QString &section, const QString &name, const QString &value)
{
    if (!isStorableSection(section) || !isStorableName(name) || !isStorableValue(value))
        raiseUnableToWrite();
    for (int attempt = 0; attempt < maxWriteAttempts(); ++attempt) {
        // From the read to the rename under the lock, so two writers never
        // both start from the same text.
        const SettingsFileLock lock(m_fileName);
        if (lock.state() != SettingsFileLock::State::Locked)
            raiseUnableToWrite();
        const QString &target = lock.target();
        QByteArray old;
        if (lock.fileHandle() >= 0 && !readWholeFile(lock.fileHandle(), maxFileSize(), &old))
            raiseUnableToWrite();
        // A file that exists but cannot be carried is never replaced by one
        // holding only the new value.
        if (!take(target, old))
            raiseUnableToWrite();
        IniText text = m_last->text;
        WriteOutcome outcome;
        if (!text.setValue(section, name, value)) {
            // Stored already; it only has to be on disk.
            outcome = syncToDisk(target, lock.fileHandle(), lock.identity(), old);
        } else {
            const QByteArray bytes = text.bytes();
            outcome = writeDurably(lock.directoryHandle(), lock.entryName(), target, bytes, old, lock.identity(),
                                   m_beforeReplace)
                          .outcome;
            if (outcome == WriteOutcome::Written)
                m_last = Snapshot{target, bytes, std::move(text)};
        }
        switch (outcome) {
        case WriteOutcome::Written:
            return;
        case WriteOutcome::Failed:
            raiseUnableToWrite();
        case WriteOutcome::ChangedMeanwhile:
            m_last.reset(); // a program that takes no lock wrote it: read its file and redo the change
            break;
        }
    }
    raiseUnableToWrite();
}

void IniFile::writeInteger(const QString &section, const QString &name, std::int32_t value)
{
    writeString(section, name, QString::number(value));
}

void IniFile::raiseUnableToWrite() const
{
    throw EIniFileException(QStringLiteral("Unable to write to %1").arg(m_fileName));
}
