#pragma once
// The current user's registry hive (HKEY_CURRENT_USER) for the registry mode of
// the settings store, over Qt's native per-user settings: the registry itself
// on Windows, a per-user file elsewhere. Tests give a settings file of their
// own instead, so they never touch the user's settings.
//
// Key paths use "\" between their parts ("Software\Test\Main"); each part is a
// settings group, the empty path is the hive itself. A path with an empty part
// (a leading, doubled or trailing "\") and parts or value names holding "/" or
// "\" are refused: Qt would read them as group separators. Every operation
// opens the store afresh, so an outside change is seen at once, and a write is
// flushed before it returns. Outside Windows, names are matched with case.
// The operations are virtual so a test can watch the calls the store makes.
//
// As in the registry, a key exists without values once it was created, and
// each key has a value of its own, its default value, named by the empty
// name (the hive itself has none here). A multi-string value is a string list
// in the store and reads as its first string: its data up to the first null.

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

class RegistryStore {
public:
    // The user's own hive.
    RegistryStore();
    // A settings file of the given format standing in for the hive.
    RegistryStore(QString fileName, QSettings::Format format);
    virtual ~RegistryStore();

    // Creates the key (and those above it), or opens it when it exists; false
    // when the path is refused or the store cannot be read and written.
    virtual bool createKey(const QString &path) const;
    bool keyExists(const QString &path) const;
    // Flushes the store; false when it cannot be read or written.
    virtual bool closeKey(const QString &path) const;
    virtual bool setString(const QString &path, const QString &name, const QString &value) const;
    // The value's text, whatever its stored type; nullopt when there is none.
    virtual std::optional<QString> queryString(const QString &path, const QString &name) const;

private:
    std::unique_ptr<QSettings> openStore() const;
    QString m_fileName;
    QSettings::Format m_format = QSettings::NativeFormat;
    bool m_userHive = true;
};
