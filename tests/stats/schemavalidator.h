#pragma once
// Checks a JSON document against a JSON Schema (draft 2020-12), for the
// keywords the run record's schema uses: type, properties, required,
// additionalProperties, items, const, enum, minimum, maximum, pattern, allOf,
// and local $ref. A schema keyword outside that set is reported as an error,
// so the schema cannot quietly outgrow what the tests check.

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

class SchemaValidator {
public:
    explicit SchemaValidator(QJsonObject root);
    // One line per violation ("/loops/2/errors: below the minimum 0"); empty when valid.
    QStringList validate(const QJsonValue &document) const;

private:
    void check(const QJsonObject &schema, const QJsonValue &value, const QString &where, QStringList &errors) const;
    QJsonObject resolve(const QString &ref, QStringList &errors) const;

    QJsonObject m_root;
};
