#pragma once
// Where a history lives: an SQLite file, or a PostgreSQL database named by a
// URL, postgresql://user@host:port/database?sslmode=require&... The URL is
// taken apart because Qt's driver wants host, port, database and user
// separately; the query's parameters go on as libpq connection options. A
// password in the URL is refused: libpq's password file (~/.pgpass or
// PGPASSFILE) and service file hold it, as for every PostgreSQL client.

#include <QString>
#include <optional>

struct HistoryTarget {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString sqlitePath;
    // PostgreSQL; an empty part is left to libpq (PGHOST, PGUSER, ...).
    QString host;
    std::optional<int> port;
    QString database;
    QString user;
    QString options; // "sslmode=require;connect_timeout=5"

    // $XDG_DATA_HOME/vodrik2/history.sqlite
    static HistoryTarget localDefault();
    static HistoryTarget sqlite(const QString &path);
    // A postgresql:// or postgres:// URL, or a file path (SQLite). On a bad
    // URL: nothing, and *error says why.
    static std::optional<HistoryTarget> parse(const QString &text, QString *error);
    // The [HISTORY] section of Vodrik2.INI in `settingsDir`: "Database" holds
    // the server's URL. Nothing when no server is named; *error is set when
    // the entry is there but unusable.
    static std::optional<HistoryTarget> serverFromIni(const QString &settingsDir, QString *error);

    // "Station" of the same section: the bench's name in the plant's
    // figures; empty when not set (the record then names the host).
    static QString stationFromIni(const QString &settingsDir);

    // For messages: the URL without anything secret, or the file path.
    QString displayName() const;
    bool isServer() const { return kind == Kind::Postgres; }
};
