/*
 * Lists the parports found under a given proc root and tells who holds one of them. Both lookups
 * read small text files afresh at each call and keep no port data between calls. Failure comes
 * back as an empty value, not as an exception.
 */
#include "ports/kernelparallelports.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The first number of the file: "888\t1912\n" gives 888.
std::optional<qint64> firstNumber(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // simplified() turns the tab into a blank and trims the newline, so the text becomes "888
    // 1912" and its first piece 888. An empty file gives an empty piece, which toLongLong refuses.
    const QByteArray text = file.read(256).simplified();
    bool ok = false;
    const qint64 value = text.split(' ').constFirst().toLongLong(&ok, 10);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QList<KernelParallelPort>> kernelParallelPorts(const QString &procRoot)
{
    const QDir dir(procRoot + QStringLiteral("/sys/dev/parport"));
    if (!dir.exists())
        return std::nullopt;
    static const QRegularExpression name(QStringLiteral("^parport(\\d{1,4})$"));
    QList<KernelParallelPort> ports;
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue; // "default" and the like
        const std::optional<qint64> base = firstNumber(dir.filePath(entry) + QStringLiteral("/base-addr"));
        if (base)
            ports.append({m.captured(1).toInt(), *base});
    }
    // Listed by name, parport10 comes before parport2; callers are promised the order of the
    // numbers.
    std::sort(ports.begin(), ports.end(),
              [](const KernelParallelPort &a, const KernelParallelPort &b) { return a.number < b.number; });
    return ports;
}

QString parallelPortHolder(const QString &procRoot, int number)
{
    QFile file(procRoot + QStringLiteral("/sys/dev/parport/parport%1/devices/active").arg(number));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString holder = QString::fromLatin1(file.read(64)).trimmed();
    // The kernel writes "none" for a free port, which becomes the same empty answer as an
    // unreadable file.
    return holder == u"none" ? QString() : holder;
}
