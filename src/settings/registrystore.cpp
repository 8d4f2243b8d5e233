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

bool isValueName(const QString &name) { return !name.contains(u'/') && !name.contains(u'\\'); }

// The settings key of value name in the key at path. The empty name is the
// key's default value: the settings key of the key's group itself, which the
// store keeps apart from the values inside the group (Qt's registry access
// names it "." instead).
std::optional<QString> settingsKey(const QString &path, const QString &name)
{
    const std::optional<QString> group = groupOf(path);
    if (!group || !isValueName(name))
        return std::nullopt;
    if (name.isEmpty()) {
        if (group->isEmpty())
            return std::nullopt;
#ifdef Q_OS_WIN
        return *group + QStringLiteral("/.");
#else
        return *group;
#endif
    }
    return group->isEmpty() ? name : *group + u'/' + name;
}

bool hasKey(QSettings &store, const QString &group)
{
    if (group.isEmpty() || store.contains(group))
        return true;
    store.beginGroup(group);
    const bool any = !store.childKeys().isEmpty() || !store.childGroups().isEmpty();
    store.endGroup();
    return any;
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
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vodrik2"),
                                       QStringLiteral("registry"));
#endif
}

bool RegistryStore::createKey(const QString &path) const
{
    const std::optional<QString> group = groupOf(path);
    if (!group)
        return false;
#ifdef Q_OS_WIN
    if (m_userHive) {
        // Opening a registry path for writing creates the key.
        QSettings key(QStringLiteral("HKEY_CURRENT_USER\\") + path, QSettings::NativeFormat);
        key.sync();
        return key.status() == QSettings::NoError && key.isWritable();
    }
#endif
    const auto store = openStore();
    if (store->status() != QSettings::NoError || !store->isWritable())
        return false;
    // A group exists once it holds something: a new key holds its default
    // value, not set (an invalid value, which reads as none).
    if (!hasKey(*store, *group))
        store->setValue(*group, QVariant());
    store->sync();
    return store->status() == QSettings::NoError;
}

bool RegistryStore::keyExists(const QString &path) const
{
    const std::optional<QString> group = groupOf(path);
    if (!group)
        return false;
    const auto store = openStore();
    return store->status() == QSettings::NoError && hasKey(*store, *group);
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
    if (!value.isValid()) // a key's default value, never set
        return std::nullopt;
    // A multi-string value: its data up to the first null is its first string.
    if (value.metaType().id() == QMetaType::QStringList) {
        const QStringList strings = value.toStringList();
        return strings.isEmpty() ? QString() : strings.first();
    }
    return value.toString();
}
