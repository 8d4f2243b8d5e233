/*
 * Formats a list of serial ports in two independent ways, one text line per device or one JSON
 * array. Both keep the order of the list they are given and return bytes ready to write.
 */
#include "batch/portlisting.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {
// Stands in for an empty field, so that a reader still finds a value in each place.
QString orDash(const QString &text) { return text.isEmpty() ? QStringLiteral("-") : text; }
} // namespace

// An empty list gives a sentence here, whereas the JSON form gives an empty array.
QByteArray portListingText(const QList<SerialPortEntry> &ports)
{
    QByteArray out;
    if (ports.isEmpty())
        return "no serial devices\n";
    for (const SerialPortEntry &p : ports) {
        QStringList fields{p.device, orDash(p.comText()), p.stateText()};
        fields.append(QStringLiteral("id %1").arg(orDash(p.vendorProduct)));
        // Quoted because the text may hold spaces; an empty one shows as "" rather than a dash.
        fields.append(QStringLiteral("\"%1\"").arg(p.description));
        fields.append(QStringLiteral("manufacturer \"%1\"").arg(p.manufacturer));
        fields.append(QStringLiteral("serial %1").arg(orDash(p.serialNumber)));
        fields.append(QStringLiteral("by-id %1").arg(orDash(p.byIdName)));
        // Text goes out in the locale's encoding; JSON is UTF-8.
        out += fields.join(QStringLiteral("  ")).toLocal8Bit() + '\n';
    }
    return out;
}

QByteArray portListingJson(const QList<SerialPortEntry> &ports)
{
    QJsonArray list;
    for (const SerialPortEntry &p : ports) {
        QJsonArray com;
        for (int n : p.comNumbers)
            com.append(n);
        QJsonObject o{{QStringLiteral("device"), p.device},
                      {QStringLiteral("byId"), p.byIdName},
                      {QStringLiteral("description"), p.description},
                      {QStringLiteral("manufacturer"), p.manufacturer},
                      {QStringLiteral("serialNumber"), p.serialNumber},
                      {QStringLiteral("vendorProduct"), p.vendorProduct},
                      {QStringLiteral("state"), p.stateText()},
                      {QStringLiteral("busy"), p.state == SerialPortEntry::State::Busy},
                      {QStringLiteral("comNumbers"), com}};
        // Zero stands for no default, and then the key is absent rather than 0.
        if (p.defaultComNumber != 0)
            o.insert(QStringLiteral("defaultComNumber"), p.defaultComNumber);
        list.append(o);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}
