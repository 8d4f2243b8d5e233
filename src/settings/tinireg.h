#pragma once
// TIniReg: the settings store. Reads and writes named string and integer values
// either in an INI file (INI mode: file Path + Key + ".INI", section SubKey or
// "data") or under a key of the current user's registry hive (registry mode:
// key path Key + SubKey). It keeps no values of its own: every read and write
// goes straight to the file or the hive.
//
// A holder sets IsIni and Path first, then Key, then SubKey, then reads or
// writes. Setting Key or SubKey opens the store at once, with the mode and path
// set at that moment; setting IsIni or Path opens nothing.
//
// Failures reach the caller as exceptions: in INI mode the facility's
// EIniFileException "Unable to write to <file>" (reads never fail); in
// registry mode an Exception with one of the fixed messages below, or the
// conversion error of ReadInteger for stored text that is no integer.
//
// Registry mode works within fixed buffers: a key path (after its one leading
// "\" is dropped) of at most 99 characters, value names and string values of
// at most 299. A longer path fails to open, a longer name or value fails to
// write, and a longer stored value reads as the default.

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class IniFile;
class RegistryStore;

class TIniReg : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Key READ Key WRITE setKey)
    Q_PROPERTY(QString SubKey READ SubKey WRITE setSubKey)
    Q_PROPERTY(bool IsIni READ IsIni WRITE setIsIni)
    Q_PROPERTY(QString Path READ Path WRITE setPath)

public:
    // Registry mode after construction, nothing open. owner destroys the store
    // with itself.
    explicit TIniReg(QObject *owner);
    // As above, with the hive given (tests pass a settings file of their own).
    TIniReg(QObject *owner, std::unique_ptr<RegistryStore> hive);
    // Closes an open key (a failure is only logged) and releases the file object.
    ~TIniReg() override;

    // Closes an open key, letting a failure reach the caller, then destroys
    // the store. The store is not destroyed when the close fails.
    void Free();

    const QString &Key() const { return FKey; }
    const QString &SubKey() const { return FSubKey; }
    bool IsIni() const { return FIsIni; }
    const QString &Path() const { return FPath; }
    bool isKeyOpen() const { return KeyOpen; }

    // If a key is open, close it; store the value; then open FKey (INI mode)
    // or FKey + FSubKey (registry mode), even when the value is unchanged.
    void setKey(const QString &value);
    void setSubKey(const QString &value);
    // Store the value only.
    void setIsIni(bool value);
    void setPath(const QString &value);

    void Open(const QString &key);
    void Close();

    void WriteString(const QString &Name, const QString &Value);
    void WriteInteger(const QString &Name, std::int32_t Value);
    QString ReadString(const QString &Name, const QString &Default);
    std::int32_t ReadInteger(const QString &Name, std::int32_t Default);

    static constexpr qsizetype kKeyPathBuffer = 100; // characters, with the terminating null
    static constexpr qsizetype kValueBuffer = 300; // value names and string values, likewise

private:
    QString section() const;
    const RegistryStore &hive();
    void registryWrite(const QString &Name, const QString &Value, const QString &failure);
    std::optional<QString> registryRead(const QString &Name);

    bool KeyOpen = false;
    QString KeyHandle; // registry mode: the path of the open key
    QString FKey;
    QString FSubKey;
    std::unique_ptr<IniFile> FIniFile;
    bool FIsIni = false;
    QString FPath;
    std::unique_ptr<RegistryStore> FHive; // made on first use unless given
};
