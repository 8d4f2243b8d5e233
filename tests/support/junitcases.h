#pragma once
// A JUnit file's test cases as batch mode writes them, by name: how each
// ended (nothing for a pass; "failure", "error" or "skipped"), the message
// attribute, and the text inside a failure or error.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QXmlStreamReader>

struct JUnitCase {
    QString kind;
    QString message;
    QString text;

    bool passed() const { return kind.isEmpty(); }
    // "failure: <message>"; empty for a pass.
    QString summary() const { return kind.isEmpty() ? QString() : kind + QStringLiteral(": ") + message; }
};

inline QMap<QString, JUnitCase> readJUnitCases(const QByteArray &xmlText)
{
    QMap<QString, JUnitCase> cases;
    QXmlStreamReader xml(xmlText);
    QString name;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringView element = xml.name();
        if (element == u"testcase") {
            name = xml.attributes().value(QStringLiteral("name")).toString();
            cases.insert(name, JUnitCase{});
        } else if (element == u"failure" || element == u"error" || element == u"skipped") {
            JUnitCase &c = cases[name];
            c.kind = element.toString();
            c.message = xml.attributes().value(QStringLiteral("message")).toString();
            if (c.kind != u"skipped")
                c.text = xml.readElementText();
        }
    }
    return cases;
}
