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
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("%1 is not a regular file; give a file to stand in for the I/O ports").arg(m_path));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("cannot open %1: %2").arg(m_path, file.errorString()));
    if (file.size() < kMinSize && !file.resize(kMinSize)) // resize fills with zeros
        return fail(QStringLiteral("cannot size %1: %2").arg(m_path, file.errorString()));
    file.close();
    m_decoder.prime(readImage());
    if (!m_watcher.addPath(m_path))
        return fail(QStringLiteral("cannot watch %1 for changes").arg(m_path));
    return true;
}

QByteArray IoFileWatch::readImage() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kMinSize);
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
