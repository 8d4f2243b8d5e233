/*
 * Brings run records of differing formats to the one spelling the history stores, and fills in a
 * run id and a mode where a record names none. A single table drives both translations: a setup
 * key is mapped first, and the mapped key then decides how its value is read. Nothing here keeps
 * state between calls, so the same record gives the same answers at every write.
 */
#include "history/recordformat.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUuid>
#include <array>
#include <utility>

namespace {

struct KeyMapping {
    const char *recordKey;
    const char *storedKey;
    bool isSwitch; // "on"/"off" in the record
};

// The window's setup field names of format 1 and the saved-settings keys.
constexpr std::array kSetupKeys{
    KeyMapping{"baud", "Baud", false},
    KeyMapping{"COM port", "ComP", false},
    KeyMapping{"LPT/loop port", "LPort", false},
    KeyMapping{"override address", "PPort", false},
    KeyMapping{"loop", "Loop", false},
    KeyMapping{"string mode", "SendString", true},
    KeyMapping{"loop switching", "DoLoop", true},
    KeyMapping{"COM switching", "UseComm", true},
    KeyMapping{"automatic switching", "AutoLoop", true},
    KeyMapping{"interval", "Interval", false},
};

// Derived ids live in a namespace of their own, so they never meet a
// generated (random) run id.
const QUuid kDerivedIdNamespace(QStringLiteral("{6f1c8f0e-3b0a-4c7e-9d5a-2f4b8e71c9a3}"));

} // namespace

namespace RecordFormat {

QString setupKey(const QString &recordKey)
{
    for (const KeyMapping &m : kSetupKeys)
        if (recordKey == QLatin1String(m.recordKey))
            return QLatin1String(m.storedKey);
    return recordKey;
}

QString setupValue(const QString &storedKey, const QString &recordValue)
{
    // Matches the stored key, not the record's: "SendString" with "on" gives "Y", while "string
    // mode" with "on" would come back as "on".
    for (const KeyMapping &m : kSetupKeys) {
        if (m.isSwitch && storedKey == QLatin1String(m.storedKey)) {
            if (recordValue == QLatin1String("on"))
                return QStringLiteral("Y");
            if (recordValue == QLatin1String("off"))
                return QStringLiteral("N");
        }
    }
    // Values already spelled "Y" or "N" end here too, so translating twice changes nothing.
    return recordValue;
}

QString runIdOf(const QJsonObject &record)
{
    const QString given = record.value(QLatin1String(kRunIdField)).toString();
    if (!given.isEmpty())
        return given;
    const QString host = record.value(QLatin1String("host")).toString();
    const QString startUtc = record.value(QLatin1String("start")).toObject().value(QLatin1String("utc")).toString();
    // A version 5 id is a hash of namespace and name, so equal host and start give an equal id.
    // Changing the namespace or the joining would give a run already stored a second id.
    return QUuid::createUuidV5(kDerivedIdNamespace, host + QLatin1Char('\n') + startUtc).toString(QUuid::WithoutBraces);
}

} // namespace RecordFormat

namespace RecordFormat {

QString modeOf(const QJsonObject &record)
{
    const QString given = record.value(QLatin1String("mode")).toString();
    if (!given.isEmpty())
        return given;
    if (record.contains(QLatin1String("verdict")) || record.contains(QLatin1String("batchOptions")) ||
        record.value(QLatin1String("setup")).toObject().contains(QLatin1String("Loops")))
        return QStringLiteral("batch");
    return QStringLiteral("window");
}

QString setupText(const QJsonObject &setup)
{
    // QJsonObject keeps its keys sorted, so equal setups give equal text, and thus equal keys from
    // setupKeyOf, whatever order they were filled in.
    return QString::fromUtf8(QJsonDocument(setup).toJson(QJsonDocument::Compact));
}

QString setupKeyOf(const QString &setupText)
{
    return QString::fromLatin1(QCryptographicHash::hash(setupText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace RecordFormat
