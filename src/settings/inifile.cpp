#include "settings/inifile.h"

#include "core/conversions.h"
#include "settings/durablewrite.h"
#include "settings/einifileexception.h"
#include "settings/existingfilename.h"

#include <QFile>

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
    const QString source = existingFileName(m_fileName);
    if (source.isEmpty()) {
        m_last.reset();
        return Load::Missing;
    }
    if (m_last && m_last->source == source && FileIdentity::ofName(source) == m_last->identity)
        return Load::Loaded;
    m_last.reset();

    QFile file(source);
    // Directories, unreadable and oversized files are never parsed.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize())
        return Load::Unusable;
    // In pieces: read(n) would set aside n bytes (16 MB) for every read.
    QByteArray raw;
    while (raw.size() <= maxFileSize()) {
        const QByteArray piece = file.read(qMin<qint64>(64 * 1024, maxFileSize() + 1 - raw.size()));
        if (piece.isEmpty())
            break;
        raw += piece;
    }
    if (raw.size() > maxFileSize() || file.error() != QFileDevice::NoError)
        return Load::Unusable;
    std::optional<IniText> text = IniText::parse(raw);
    if (!text)
        return Load::Unusable;
    m_last = Snapshot{source, FileIdentity::ofOpenFile(file), std::move(*text)};
    return Load::Loaded;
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
        const Load loaded = load();
        // A file that exists but cannot be carried is never replaced by one
        // holding only the new value.
        if (loaded == Load::Unusable)
            raiseUnableToWrite();
        IniText text = loaded == Load::Loaded ? m_last->text : *IniText::parse(QByteArray());
        WriteOutcome outcome;
        if (!text.setValue(section, name, value)) {
            // Stored already; it only has to be on disk.
            outcome = syncToDisk(m_last->source, m_last->identity);
        } else {
            // The change is made to what the exact name held when read:
            // nothing, when the text came from a name differing in case or
            // from no file.
            const FileIdentity expected =
                loaded == Load::Loaded && m_last->source == m_fileName ? m_last->identity : FileIdentity();
            const WriteResult result = writeDurably(m_fileName, text.bytes(), expected, m_beforeReplace);
            outcome = result.outcome;
            if (outcome == WriteOutcome::Written)
                m_last = Snapshot{m_fileName, result.written, std::move(text)};
        }
        switch (outcome) {
        case WriteOutcome::Written:
            return;
        case WriteOutcome::Failed:
            raiseUnableToWrite();
        case WriteOutcome::ChangedMeanwhile:
            m_last.reset(); // another writer came first: read its file and redo the change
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
