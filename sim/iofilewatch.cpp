/*
 * Keeps a file with one byte per I/O port and turns changes in it into loop selections. start()
 * comes first: it makes or checks the file, primes the decoder with the present bytes, then begins
 * the watch. After that each change notice has the whole port image read again, and what the
 * decoder finds in it goes out as selected().
 */
#include "iofilewatch.h"

#include <QFile>
#include <QFileInfo>

IoFileWatch::IoFileWatch(QString path, const QList<int> &bases, QObject *parent)
      : QObject(parent), m_path(std::move(path)), m_decoder(bases)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &IoFileWatch::onChanged);
}

bool IoFileWatch::start(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QFile file(m_path);
    // NewOnly creates with O_EXCL: an existing name, a dangling symlink
    // included, is never followed into a new file.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Writes are buffered, so a full disk may show up at flush() and not in the count.
        if (file.write(QByteArray(kPorts, '\0') + mark()) != kPorts + mark().size() || !file.flush())
            return fail(QStringLiteral("cannot write %1: %2").arg(m_path, file.errorString()));
    } else {
        const QFileInfo info(m_path);
        // A dangling symlink does not count as existing, yet it blocks creation; it goes on to
        // standInFault(), which refuses it as not a regular file.
        if (!info.exists() && !info.isSymLink())
            return fail(QStringLiteral("cannot make %1: %2").arg(m_path, file.errorString()));
        const QString fault = standInFault();
        if (!fault.isEmpty())
            return fail(QStringLiteral("%1 is not an I/O-port stand-in made by zqx-sim (%2); name a file that does "
                                       "not exist yet and zqx-sim makes one")
                            .arg(m_path, fault));
    }
    file.close();
    m_decoder.prime(readImage());
    if (!m_watcher.addPath(m_path))
        return fail(QStringLiteral("cannot watch %1 for changes").arg(m_path));
    return true;
}

QString IoFileWatch::standInFault() const
{
    const QFileInfo info(m_path);
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    const qint64 size = kPorts + mark().size();
    if (info.size() != size)
        return QStringLiteral("%1 bytes where a stand-in has %2").arg(info.size()).arg(size);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // The mark starts at offset 65536, right after the byte for port FFFFh.
    file.seek(kPorts);
    if (file.read(mark().size()) != mark())
        return QStringLiteral("no zqx-sim mark at its end");
    return {};
}

QByteArray IoFileWatch::readImage() const
{
    QFile file(m_path);
    // A file that cannot be opened gives an empty image and a shortened one fewer than kPorts
    // bytes; both reach the decoder as they are.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kPorts);
}

void IoFileWatch::onChanged()
{
    // A file replaced by rename drops out of the watch; take the new one up.
    if (!m_watcher.files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    const QList<ParallelPortDecoder::Selection> found = m_decoder.update(readImage());
    for (const auto &s : found)
        Q_EMIT selected(s.base, s.loop, s.data);
}
