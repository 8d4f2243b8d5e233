/*
 * Converts between a JSON object and a flat list of SQL values, driven by a table of columns. On
 * the way out each column's path is walked down the object and the value found becomes a typed
 * QVariant. On the way back the values are hung on a tree of nodes, which is then built into
 * nested objects. Both directions go by position, so values must stay in the table's order.
 */
#include "history/jsoncolumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QStringList>
#include <map>

namespace {

// The walk ends with Undefined as soon as a step meets something that is not an object:
// "roundTripUs/p99" in a record whose roundTripUs is null gives Undefined, which is then bound as
// NULL.
QJsonValue valueAt(const QJsonObject &object, const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QJsonValue v = object;
    for (const QString &part : parts) {
        if (!v.isObject())
            return QJsonValue(QJsonValue::Undefined);
        v = v.toObject().value(part);
    }
    return v;
}

// Bool shares the integer type because toVariant() stores it as 0 or 1.
QMetaType typeOf(JsonColumn::Kind kind)
{
    switch (kind) {
    case JsonColumn::Kind::Integer:
    case JsonColumn::Kind::Bool:
        return QMetaType::fromType<qint64>();
    case JsonColumn::Kind::Real:
        return QMetaType::fromType<double>();
    case JsonColumn::Kind::Text:
    case JsonColumn::Kind::JsonText:
        return QMetaType::fromType<QString>();
    }
    return QMetaType::fromType<QString>();
}

QVariant toVariant(const JsonColumn &c, const QJsonValue &v)
{
    // Missing and null both become NULL here, so the row no longer tells them apart; the column's
    // whenNull decides what comes back.
    if (v.isNull() || v.isUndefined())
        return QVariant(typeOf(c.kind));
    switch (c.kind) {
    case JsonColumn::Kind::Integer:
        return QVariant(qint64(v.toInteger()));
    case JsonColumn::Kind::Real:
        return QVariant(v.toDouble());
    case JsonColumn::Kind::Bool:
        return QVariant(qint64(v.toBool() ? 1 : 0));
    case JsonColumn::Kind::Text:
        return QVariant(v.toString());
    case JsonColumn::Kind::JsonText:
        // The field must hold an array or an object: toObject() turns any other value into an
        // empty object, stored as "{}".
        return QVariant(QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                                      : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)));
    }
    return QVariant(typeOf(c.kind));
}

QJsonValue toJson(const JsonColumn &c, const QVariant &v)
{
    if (v.isNull())
        return QJsonValue();
    switch (c.kind) {
    case JsonColumn::Kind::Integer:
        return QJsonValue(v.toLongLong());
    case JsonColumn::Kind::Real:
        return QJsonValue(v.toDouble());
    case JsonColumn::Kind::Bool:
        return QJsonValue(v.toLongLong() != 0);
    case JsonColumn::Kind::Text:
        return QJsonValue(v.toString());
    case JsonColumn::Kind::JsonText: {
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    }
    return QJsonValue();
}

// Builds nested objects from "a/b/c" paths, then applies what a NULL means.
struct Node {
    QJsonValue value = QJsonValue(QJsonValue::Undefined);
    std::map<QString, Node> children;
    // The map sorts by name, while this keeps the order of first use. build() follows it, so when
    // several null leaves could decide the parent's fate, the first in the table wins.
    std::vector<QString> order;
    bool nullParent = false;
    bool omitParent = false;

    Node &child(const QString &name)
    {
        if (!children.count(name))
            order.push_back(name);
        return children[name];
    }
    // Undefined: leave the field out.
    QJsonValue build() const
    {
        if (children.empty())
            return value;
        QJsonObject o;
        for (const QString &name : order) {
            const Node &n = children.at(name);
            const QJsonValue v = n.build();
            // Only a null leaf speaks for its parent; a nested object that came out null is
            // inserted as null. With "lineErrors/a" marked NullParent and NULL, the whole of
            // lineErrors becomes null, whatever its other columns hold.
            if (n.children.empty() && v.isNull()) {
                if (n.omitParent)
                    return QJsonValue(QJsonValue::Undefined);
                if (n.nullParent)
                    return QJsonValue();
            }
            if (!v.isUndefined())
                o.insert(name, v);
        }
        return o;
    }
};

} // namespace

QVariantList columnValues(const JsonColumns &columns, const QJsonObject &object)
{
    QVariantList values;
    values.reserve(int(columns.size()));
    for (const JsonColumn &c : columns)
        values.append(toVariant(c, valueAt(object, QLatin1String(c.path))));
    return values;
}

QJsonObject objectFromColumns(const JsonColumns &columns, const QVariantList &values)
{
    Node root;
    // Stops at the shorter of the two lists, so columns without a value leave no field behind.
    for (std::size_t i = 0; i < columns.size() && int(i) < values.size(); ++i) {
        const JsonColumn &c = columns[i];
        Node *n = &root;
        for (const QString &part : QString::fromLatin1(c.path).split(QLatin1Char('/')))
            n = &n->child(part);
        n->value = toJson(c, values.at(int(i)));
        n->nullParent = c.whenNull == JsonColumn::WhenNull::NullParent;
        n->omitParent = c.whenNull == JsonColumn::WhenNull::OmitParent;
    }
    // At the top a leaf that is omitted when null is just left out.
    QJsonObject o;
    // The root is walked here and not through build(), where one null leaf marked OmitParent would
    // drop the whole object. A null leaf marked NullParent has no parent to clear at this level
    // and stays as a null field.
    for (const QString &name : root.order) {
        const Node &n = root.children.at(name);
        const QJsonValue v = n.build();
        if (n.children.empty() && v.isNull() && n.omitParent)
            continue;
        if (!v.isUndefined())
            o.insert(name, v);
    }
    return o;
}

QString columnList(const JsonColumns &columns, const QString &prefix)
{
    QStringList names;
    for (const JsonColumn &c : columns)
        names.append(prefix + QLatin1String(c.column));
    return names.join(QStringLiteral(", "));
}
