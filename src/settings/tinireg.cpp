#include "settings/tinireg.h"

#include "core/conversions.h"
#include "core/errors.h"
#include "settings/inifile.h"
#include "settings/registrystore.h"

#include <QtDebug>

namespace {

[[noreturn]] void fail(const char *message) { throw Exception(QString::fromLatin1(message)); }

} // namespace

TIniReg::TIniReg(QObject *owner) : QObject(owner) {}

TIniReg::TIniReg(QObject *owner, std::unique_ptr<RegistryStore> hive) : QObject(owner), FHive(std::move(hive)) {}

TIniReg::~TIniReg()
{
    if (!KeyOpen)
        return;
    try {
        Close();
    } catch (const Exception &e) {
        // Nobody is left to hear it; the hive keeps what was written.
        qWarning("TIniReg: %s", e.what());
    }
}

void TIniReg::Free()
{
    if (KeyOpen)
        Close();
    delete this;
}

void TIniReg::setKey(const QString &value)
{
    if (KeyOpen)
        Close();
    FKey = value;
    Open(FIsIni ? FKey : FKey + FSubKey);
}

void TIniReg::setSubKey(const QString &value)
{
    if (KeyOpen)
        Close();
    FSubKey = value;
    Open(FIsIni ? FKey : FKey + FSubKey);
}

void TIniReg::setIsIni(bool value) { FIsIni = value; }

void TIniReg::setPath(const QString &value) { FPath = value; }

void TIniReg::Open(const QString &key)
{
    if (FIsIni) {
        // At most one file object at a time: the old one goes first.
        FIniFile.reset();
        FIniFile = std::make_unique<IniFile>(FPath + key + QStringLiteral(".INI"));
        return;
    }
    if (KeyOpen)
        Close();
    const QString path = key.startsWith(u'\\') ? key.mid(1) : key;
    if (path.size() >= kKeyPathBuffer || !hive().createKey(path)) {
        KeyOpen = false;
        fail("Cannot connect to registry");
    }
    KeyHandle = path;
    KeyOpen = true;
}

void TIniReg::Close()
{
    if (FIsIni) {
        FIniFile.reset();
        return;
    }
    if (!KeyOpen)
        return;
    if (!hive().closeKey(KeyHandle))
        fail("Error disconnecting from the Registry");
    KeyOpen = false;
    KeyHandle.clear();
}

QString TIniReg::section() const { return FSubKey.isEmpty() ? QStringLiteral("data") : FSubKey; }

const RegistryStore &TIniReg::hive()
{
    if (!FHive)
        FHive = std::make_unique<RegistryStore>();
    return *FHive;
}

void TIniReg::WriteString(const QString &Name, const QString &Value)
{
    if (FIsIni) {
        if (FIniFile) {
            FIniFile->writeString(section(), Name, Value);
            FIniFile->updateFile();
        }
        return;
    }
    registryWrite(Name, Value, QStringLiteral("Error writing string to Registry"));
}

void TIniReg::WriteInteger(const QString &Name, std::int32_t Value)
{
    if (FIsIni) {
        // Written through like a string, so nothing is lost when the store is
        // pointed at another file before a flush.
        if (FIniFile)
            FIniFile->writeInteger(section(), Name, Value);
        return;
    }
    registryWrite(Name, QString::number(Value), QStringLiteral("Error writing integer to Registry"));
}

QString TIniReg::ReadString(const QString &Name, const QString &Default)
{
    if (FIsIni)
        return FIniFile ? FIniFile->readString(section(), Name, Default) : Default;
    return registryRead(Name).value_or(Default);
}

std::int32_t TIniReg::ReadInteger(const QString &Name, std::int32_t Default)
{
    if (FIsIni)
        return FIniFile ? FIniFile->readInteger(section(), Name, Default) : Default;
    const std::optional<QString> text = registryRead(Name);
    // Registry mode raises for text that is no integer; INI mode gives Default.
    return text ? StrToInt(*text) : Default;
}

void TIniReg::registryWrite(const QString &Name, const QString &Value, const QString &failure)
{
    // Names and values longer than the buffers are refused rather than cut.
    if (!KeyOpen || Name.size() >= kValueBuffer || Value.size() >= kValueBuffer ||
        !hive().setString(KeyHandle, Name, Value))
        throw Exception(failure);
}

std::optional<QString> TIniReg::registryRead(const QString &Name)
{
    if (!KeyOpen || Name.size() >= kValueBuffer)
        return std::nullopt;
    std::optional<QString> text = hive().queryString(KeyHandle, Name);
    // A value that does not fit the buffer with its terminating null is a
    // failed query; one that fits ends at its first null.
    if (!text || text->size() >= kValueBuffer)
        return std::nullopt;
    const qsizetype nul = text->indexOf(QChar(0));
    if (nul >= 0)
        text->truncate(nul);
    return text;
}
