/*
 * Checks a JSON value against a subset of JSON Schema and collects readable errors, each naming
 * the path where it arose. One recursive function applies a schema to a value and calls itself for
 * references, allOf parts, object members and array items, with all levels appending to the same
 * list. References are looked up from the root schema, which is why it is kept. An empty list
 * means that nothing was found wrong; problems in the schema itself land in the same list.
 */
#include "schemavalidator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace {

bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    // The finite test is needed because infinity equals its own floor.
    return std::isfinite(d) && std::floor(d) == d;
}

// A type name outside this list matches no value, so a misspelt type in the schema shows up as a
// type error.
bool hasType(const QJsonValue &value, const QString &type)
{
    if (type == u"object")
        return value.isObject();
    if (type == u"array")
        return value.isArray();
    if (type == u"string")
        return value.isString();
    if (type == u"boolean")
        return value.isBool();
    if (type == u"null")
        return value.isNull();
    if (type == u"number")
        return value.isDouble();
    if (type == u"integer")
        return isInteger(value);
    return false;
}

// Keywords that check() accepts without complaint. Some, such as title and $id, are mere
// annotations and have no effect there. Add a constraint here only together with its code in
// check(), or schemas using it would pass unchecked.
const QSet<QString> &knownKeywords()
{
    static const QSet<QString> known{
        QStringLiteral("$schema"),  QStringLiteral("$id"),
        QStringLiteral("$defs"),    QStringLiteral("$ref"),
        QStringLiteral("title"),    QStringLiteral("description"),
        QStringLiteral("type"),     QStringLiteral("properties"),
        QStringLiteral("required"), QStringLiteral("additionalProperties"),
        QStringLiteral("items"),    QStringLiteral("const"),
        QStringLiteral("enum"),     QStringLiteral("minimum"),
        QStringLiteral("maximum"),  QStringLiteral("pattern"),
        QStringLiteral("allOf"),
    };
    return known;
}

} // namespace

SchemaValidator::SchemaValidator(QJsonObject root) : m_root(std::move(root)) {}

QStringList SchemaValidator::validate(const QJsonValue &document) const
{
    QStringList errors;
    check(m_root, document, QStringLiteral(""), errors);
    return errors;
}

// Walks from the root one key at a time: "#/$defs/run" looks up "$defs", then "run". A missing key
// gives an undefined value, whose toObject() is empty, so the walk goes on and the failure is
// reported once at the end. The empty object returned then constrains nothing, so no further
// errors follow from it.
QJsonObject SchemaValidator::resolve(const QString &ref, QStringList &errors) const
{
    if (!ref.startsWith(QStringLiteral("#/"))) {
        errors << QStringLiteral("schema: only local references are supported: %1").arg(ref);
        return {};
    }
    QJsonValue node = m_root;
    for (const QString &part : ref.mid(2).split(u'/'))
        node = node.toObject().value(part);
    if (!node.isObject())
        errors << QStringLiteral("schema: unresolved reference %1").arg(ref);
    return node.toObject();
}

void SchemaValidator::check(const QJsonObject &schema, const QJsonValue &value, const QString &where,
                            QStringList &errors) const
{
    // Only the displayed path turns the empty root into "/"; child paths are built from where,
    // which gives "/name" and not "//name".
    const QString at = where.isEmpty() ? QStringLiteral("/") : where;
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (!knownKeywords().contains(it.key()))
            errors << QStringLiteral("schema at %1: keyword %2 not checked by this validator").arg(at, it.key());
    }

    // Keywords beside $ref still apply, as the function carries on after this call.
    if (schema.contains(QStringLiteral("$ref")))
        check(resolve(schema.value(QStringLiteral("$ref")).toString(), errors), value, where, errors);
    for (const QJsonValue &part : schema.value(QStringLiteral("allOf")).toArray())
        check(part.toObject(), value, where, errors);

    if (schema.contains(QStringLiteral("type"))) {
        const QJsonValue type = schema.value(QStringLiteral("type"));
        // A single type name is wrapped in an array, so "string" and ["string", "null"] take the
        // same route; one match is enough.
        const QJsonArray types = type.isArray() ? type.toArray() : QJsonArray{type};
        bool matched = false;
        for (const QJsonValue &t : types)
            matched = matched || hasType(value, t.toString());
        if (!matched) {
            errors << QStringLiteral("%1: not of type %2")
                          .arg(at, QString::fromUtf8(QJsonDocument(types).toJson(QJsonDocument::Compact)));
            // Stops here to avoid follow-up errors on a value of the wrong kind. Errors already
            // added through $ref or allOf stay.
            return;
        }
    }
    // The contains() test matters: an absent const would read as undefined and differ from every
    // real value.
    if (schema.contains(QStringLiteral("const")) && schema.value(QStringLiteral("const")) != value)
        errors << QStringLiteral("%1: not the constant value").arg(at);
    if (schema.contains(QStringLiteral("enum")) && !schema.value(QStringLiteral("enum")).toArray().contains(value))
        errors << QStringLiteral("%1: not one of the listed values").arg(at);

    // Bounds apply to numbers only and are inclusive: with a minimum of 0, the value 0 passes and
    // -1 is reported.
    if (value.isDouble()) {
        if (schema.contains(QStringLiteral("minimum")) &&
            value.toDouble() < schema.value(QStringLiteral("minimum")).toDouble())
            errors << QStringLiteral("%1: below the minimum").arg(at);
        if (schema.contains(QStringLiteral("maximum")) &&
            value.toDouble() > schema.value(QStringLiteral("maximum")).toDouble())
            errors << QStringLiteral("%1: above the maximum").arg(at);
    }
    if (value.isString() && schema.contains(QStringLiteral("pattern"))) {
        const QRegularExpression pattern(schema.value(QStringLiteral("pattern")).toString());
        // The match may lie anywhere in the string: "[0-9]+" accepts "a1", so a schema must write
        // ^ and $ to cover the whole text.
        if (!pattern.match(value.toString()).hasMatch())
            errors << QStringLiteral("%1: \"%2\" does not match %3").arg(at, value.toString(), pattern.pattern());
    }

    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const QJsonValue &name : schema.value(QStringLiteral("required")).toArray()) {
            if (!object.contains(name.toString()))
                errors << QStringLiteral("%1: %2 missing").arg(at, name.toString());
        }
        const QJsonObject properties = schema.value(QStringLiteral("properties")).toObject();
        // When absent, this is neither a bool nor an object, so unlisted members pass unchecked,
        // just as with true. False rejects them, and an object serves as the schema for each of
        // them.
        const QJsonValue additional = schema.value(QStringLiteral("additionalProperties"));
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QString path = where + u'/' + it.key();
            if (properties.contains(it.key()))
                check(properties.value(it.key()).toObject(), it.value(), path, errors);
            else if (additional.isBool() && !additional.toBool())
                errors << QStringLiteral("%1: not allowed").arg(path);
            else if (additional.isObject())
                check(additional.toObject(), it.value(), path, errors);
        }
    }
    if (value.isArray() && schema.contains(QStringLiteral("items"))) {
        const QJsonArray array = value.toArray();
        // One schema serves all items, and the zero-based index joins the path, as in "/loops/0".
        // An empty array passes.
        for (qsizetype i = 0; i < array.size(); ++i)
            check(schema.value(QStringLiteral("items")).toObject(), array.at(i), where + u'/' + QString::number(i),
                  errors);
    }
}
