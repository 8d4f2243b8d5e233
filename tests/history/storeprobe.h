#pragma once
// What the history tests read back from a store: a record as compact JSON
// text (for comparing records whole) and the single number a query gives.

#include "history/historystore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QString>

inline QByteArray text(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// The first column of the first row, or -1 when the query fails or gives none.
inline qint64 count(HistoryStore &store, const QString &sql)
{
    QSqlQuery q(store.database());
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}
