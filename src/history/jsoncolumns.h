#pragma once
// A table row <-> a JSON object, column by column: each column names where
// its value sits in the record ("roundTripUs/p99"). The same table writes the
// row and rebuilds the record's part from it, so whatever the record carries
// lands and comes back.

#include <QJsonObject>
#include <QVariant>
#include <QVariantList>
#include <vector>

struct JsonColumn {
    enum class Kind { Integer, Real, Text, Bool, JsonText };
    // What a NULL in this column means for the object around it.
    enum class WhenNull {
        NullValue, // the value is null
        NullParent, // the enclosing object is null ("lineErrors", "firstError")
        OmitParent, // the enclosing object (or at the top, the field) is left out
    };
    const char *column;
    const char *path;
    Kind kind;
    WhenNull whenNull = WhenNull::NullValue;
};

using JsonColumns = std::vector<JsonColumn>;

// The values to bind, in the table's order; a missing or null field binds
// NULL of the column's type.
QVariantList columnValues(const JsonColumns &columns, const QJsonObject &object);
// The object rebuilt from the values read back, in the table's order.
QJsonObject objectFromColumns(const JsonColumns &columns, const QVariantList &values);
// "a, b, c" and ":a, :b, :c" for the statements.
QString columnList(const JsonColumns &columns, const QString &prefix = QString());
