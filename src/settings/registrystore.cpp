#include "settings/registrystore.h"

#include <QStringList>

namespace {

// "Software\Test" -> "Software/Test"; nullopt for a refused path.
std::optional<QString> groupOf(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QStringList parts = path.split(u'\\');
    for (const QString &part : parts) {
        if (part.isEmpty() || part.contains(u'/'))
            return std::nullopt;
    }
    return parts.join(u'/');
}

bool isValueName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\');
}

// The settings key of value name in the key at path.
std::optional<QString> settingsKey(const QString &path, const QString &name)
{
    const std::optional<QString> group = groupOf(path);
    if (!group || !isValueName(name))
        return std::nullopt;
    return group->isEmpty() ? name : *group + u'/' + name;
}

} // namespace

RegistryStore::RegistryStore() = default;

RegistryStore::~RegistryStore() = default;

RegistryStore::RegistryStore(QString fileName, QSettings::Format format)
    : m_fileName(std::move(fileName)), m_format(format), m_userHive(false)
{
}

std::unique_ptr<QSettings> RegistryStore::openStore() const
{
    if (!m_userHive)
        return std::make_unique<QSettings>(m_fileName, m_format);
#ifdef Q_OS_WIN
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER"), QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("vodrik2"), QStringLiteral("registry"));
#endif
}

bool RegistryStore::createKey(const QString &path) const
{
    if (!groupOf(path))
        return false;
    // A group exists once it holds a value; opening it only needs a store that
    // can be read and written.
    const auto store = openStore();
    store->sync();
    return store->status() == QSettings::NoError && store->isWritable();
}

bool RegistryStore::closeKey(const QString &path) const
{
    if (!groupOf(path))
        return false;
    const auto store = openStore();
    store->sync();
    return store->status() == QSettings::NoError;
}

bool RegistryStore::setString(const QString &path, const QString &name, const QString &value) const
{
    const std::optional<QString> key = settingsKey(path, name);
    if (!key)
        return false;
    const auto store = openStore();
    if (!store->isWritable())
        return false;
    store->setValue(*key, value);
    store->sync();
    return store->status() == QSettings::NoError;
}

std::optional<QString> RegistryStore::queryString(const QString &path, const QString &name) const
{
    const std::optional<QString> key = settingsKey(path, name);
    if (!key)
        return std::nullopt;
    const auto store = openStore();
    if (store->status() != QSettings::NoError || !store->contains(*key))
        return std::nullopt;
    const QVariant value = store->value(*key);
    // A list (text with commas written by hand into a settings file) reads
    // back as the text it came from.
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}
