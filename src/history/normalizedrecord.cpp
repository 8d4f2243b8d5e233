/*
 * Turns a run record into the one form the history works with, or refuses it with a reason. Zero
 * characters are replaced first, so the checks, the run id and the hash all see the same text.
 * Then the setup names and values are mapped, and a progress number and a content hash are worked
 * out. The hash covers the mapped record, so two records that differ only in ways the mapping
 * evens out get the same one.
 */
#include "history/normalizedrecord.h"

#include "history/recordformat.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A zero character is text no PostgreSQL server stores (and no operator
// typed): it becomes U+FFFD wherever a record holds it, keys included, so a
// record that reaches one history reaches every other.
QString cleanText(const QString &text)
{
    if (!text.contains(QChar(0)))
        return text;
    QString clean = text;
    clean.replace(QChar(0), QChar(0xFFFD));
    return clean;
}

// Declared ahead because objects and values clean each other in turn, down to the deepest level.
QJsonValue cleanValue(const QJsonValue &value);

QJsonObject cleanObject(const QJsonObject &object)
{
    QJsonObject clean;
    for (auto it = object.begin(); it != object.end(); ++it)
        clean.insert(cleanText(it.key()), cleanValue(it.value()));
    return clean;
}

QJsonValue cleanValue(const QJsonValue &value)
{
    if (value.isString())
        return cleanText(value.toString());
    if (value.isObject())
        return cleanObject(value.toObject());
    if (value.isArray()) {
        QJsonArray clean;
        for (const QJsonValue &v : value.toArray())
            clean.append(cleanValue(v));
        return clean;
    }
    return value;
}

// The value's mapping depends on the mapped key, so the key comes first. If two keys map to the
// same name, the later one in the object's order replaces the earlier.
QJsonObject mappedSetup(const QJsonObject &setup)
{
    QJsonObject mapped;
    for (auto it = setup.begin(); it != setup.end(); ++it) {
        const QString key = RecordFormat::setupKey(it.key());
        mapped.insert(key, RecordFormat::setupValue(key, it.value().toString()));
    }
    return mapped;
}

// Uses the same mapping as the setup itself, so a change names its field as the setup does. The
// other members of a change are kept as they are.
QJsonArray mappedChanges(const QJsonArray &changes)
{
    QJsonArray mapped;
    for (const QJsonValue &v : changes) {
        QJsonObject change = v.toObject();
        const QString key = RecordFormat::setupKey(change.value(QLatin1String("field")).toString());
        change.insert(QStringLiteral("field"), key);
        change.insert(QStringLiteral("value"),
                      RecordFormat::setupValue(key, change.value(QLatin1String("value")).toString()));
        mapped.append(change);
    }
    return mapped;
}

// Packs how far a run has got into one number that compares as an integer: an ended run ranks
// above one still going, then more steps win, then more setup changes. A run still going with 5
// exchanges, none abandoned, and 2 changes gives 5 * 1048576 + 2 = 5242882.
std::int64_t progressOf(const QJsonObject &record)
{
    const bool ended = !record.value(QLatin1String("end")).isNull();
    const QJsonObject total = record.value(QLatin1String("total")).toObject();
    const std::int64_t steps =
        total.value(QLatin1String("exchanges")).toInteger() + total.value(QLatin1String("abandoned")).toInteger();
    const std::int64_t changes = record.value(QLatin1String("setupChanges")).toArray().size() +
                                 record.value(QLatin1String("setupChangesNotKept")).toInteger();
    // ended | 40 bits of exchanges | 20 bits of setup changes
    constexpr std::int64_t kStepLimit = (std::int64_t(1) << 40) - 1;
    // The limits keep a count from spilling into the bits above it: 2000000 changes count as
    // 1048575, and a negative number as 0.
    constexpr std::int64_t kChangeLimit = (std::int64_t(1) << 20) - 1;
    return (std::int64_t(ended) << 61) | (qBound<std::int64_t>(0, steps, kStepLimit) << 20) |
           qBound<std::int64_t>(0, changes, kChangeLimit);
}

} // namespace

std::optional<NormalizedRecord> NormalizedRecord::from(const QJsonObject &given, QString *error)
{
    const QJsonObject record = cleanObject(given);
    const QJsonValue format = record.value(QLatin1String("format"));
    // toInteger() gives 0 for a number with a fraction, so a format of 1.5 is refused here too.
    if (!format.isDouble() || format.toInteger() < 1) {
        *error = QStringLiteral("not a run record (no format number)");
        return std::nullopt;
    }
    if (format.toInteger() > RecordFormat::kNewestFormat) {
        *error = QStringLiteral("run record of format %1, newer than this program reads (%2)")
                     .arg(format.toInteger())
                     .arg(RecordFormat::kNewestFormat);
        return std::nullopt;
    }
    // Checked here because toObject() and toArray() turn a missing part into an empty one without
    // complaint, and the record would pass for a run without loops.
    if (record.value(QLatin1String("start")).toObject().value(QLatin1String("utc")).toString().isEmpty() ||
        !record.value(QLatin1String("loops")).isArray() || !record.value(QLatin1String("total")).isObject()) {
        *error = QStringLiteral("run record without start, loops or total");
        return std::nullopt;
    }
    NormalizedRecord n;
    n.runId = RecordFormat::runIdOf(record);
    n.record = record;
    n.record.insert(QLatin1String(RecordFormat::kRunIdField), n.runId);
    // A record without setup or setupChanges gets an empty object or array here, so both fields
    // are present in the stored form.
    n.record.insert(QStringLiteral("setup"), mappedSetup(record.value(QLatin1String("setup")).toObject()));
    n.record.insert(QStringLiteral("setupChanges"),
                    mappedChanges(record.value(QLatin1String("setupChanges")).toArray()));
    n.mode = RecordFormat::modeOf(record);
    // Read from the mapped setup, where the key has its final name.
    n.baud = n.record.value(QLatin1String("setup")).toObject().value(QLatin1String("Baud")).toString();
    n.progress = progressOf(record);
    // Must follow the last change to n.record. QJsonObject keeps its keys sorted and the compact
    // form adds no spaces, so equal content gives equal bytes and an equal hash.
    n.contentHash = QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(n.record).toJson(QJsonDocument::Compact), QCryptographicHash::Sha256)
            .toHex());
    return n;
}
