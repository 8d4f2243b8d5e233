#pragma once

#include <QSqlError>
#include <QString>

// One line for a failed statement: the database's own words first.
QString sqlErrorText(const QSqlError &error, const QString &statement = QString());
