/*
 * Turns a typed database name, an INI entry or the user's data directory into a HistoryTarget, and
 * a target back into text for messages. parse decides the kind: it takes a server URL apart and
 * hands plain text to sqlite as a path. serverFromIni goes through parse and then insists on a
 * server. A refusal comes back as an empty optional with *error set, so error must point to a
 * string.
 */
#include "history/historytarget.h"

#include "settings/inifile.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

HistoryTarget HistoryTarget::localDefault()
{
    // An XDG_DATA_HOME set to nothing counts as unset, since both give an empty string here.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    const QString base = dataHome.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : dataHome;
    return sqlite(base + QStringLiteral("/vodrik2/history.sqlite"));
}

HistoryTarget HistoryTarget::sqlite(const QString &path)
{
    HistoryTarget t;
    t.kind = Kind::Sqlite;
    t.sqlitePath = path;
    return t;
}

std::optional<HistoryTarget> HistoryTarget::parse(const QString &text, QString *error)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *error = QStringLiteral("no database named");
        return std::nullopt;
    }
    if (!trimmed.startsWith(QLatin1String("postgresql://")) && !trimmed.startsWith(QLatin1String("postgres://"))) {
        if (trimmed.contains(QLatin1String("://"))) {
            *error = QStringLiteral("unknown database URL \"%1\": postgresql://user@host:port/database or a file")
                         .arg(trimmed);
            return std::nullopt;
        }
        return sqlite(trimmed);
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid()) {
        *error = QStringLiteral("bad database URL: %1").arg(url.errorString());
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("the database URL holds a password; put it in the PostgreSQL password file "
                                "(~/.pgpass) instead");
        return std::nullopt;
    }
    HistoryTarget t;
    t.kind = Kind::Postgres;
    t.host = url.host(QUrl::FullyDecoded);
    // QUrl::port gives -1 for a URL without a port; the optional then stays empty.
    if (url.port() > 0)
        t.port = url.port();
    t.user = url.userName(QUrl::FullyDecoded);
    QString path = url.path(QUrl::FullyDecoded);
    // The path /plant names the database plant; without a path the name stays empty.
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    t.database = path;
    QStringList options;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &[key, value] : items) {
        if (key == QLatin1String("password")) {
            *error = QStringLiteral("the database URL holds a password; put it in the PostgreSQL password file "
                                    "(~/.pgpass) instead");
            return std::nullopt;
        }
        // Qt joins the options with ";" and hands libpq "key=value" words: a
        // separator or quote inside one would change what libpq reads.
        const auto unsafe = [](const QString &s) {
            for (QChar c : s)
                if (c == u';' || c == u'=' || c == u'\'' || c == u'\\' || c.isSpace())
                    return true;
            return false;
        };
        // The query sslmode=require&connect_timeout=5 ends up as
        // sslmode=require;connect_timeout=5, while a value that decodes to a;b is refused: once
        // joined, it would read as two options.
        if (key.isEmpty() || unsafe(key) || unsafe(value)) {
            *error = QStringLiteral("bad connection option \"%1\" in the database URL").arg(key);
            return std::nullopt;
        }
        options.append(key + QLatin1Char('=') + value);
    }
    t.options = options.join(QLatin1Char(';'));
    return t;
}

std::optional<HistoryTarget> HistoryTarget::serverFromIni(const QString &settingsDir, QString *error)
{
    const IniFile ini(QDir(settingsDir).filePath(QStringLiteral("Vodrik2.INI")));
    const QString url = ini.readString(QStringLiteral("HISTORY"), QStringLiteral("Database"), QString());
    // No entry is no error: *error is left as it was, so a caller can tell the two apart by
    // passing an empty string in.
    if (url.isEmpty())
        return std::nullopt;
    // A plain file path gets through parse as an SQLite target, hence the second check; for a bad
    // URL parse has already set *error.
    std::optional<HistoryTarget> t = parse(url, error);
    if (t && !t->isServer()) {
        *error = QStringLiteral("[HISTORY] Database must be a postgresql:// URL");
        return std::nullopt;
    }
    return t;
}

QString HistoryTarget::stationFromIni(const QString &settingsDir)
{
    const IniFile ini(QDir(settingsDir).filePath(QStringLiteral("Vodrik2.INI")));
    return ini.readString(QStringLiteral("HISTORY"), QStringLiteral("Station"), QString()).trimmed();
}

QString HistoryTarget::displayName() const
{
    if (kind == Kind::Sqlite)
        return sqlitePath;
    QString s = QStringLiteral("postgresql://");
    if (!user.isEmpty())
        s += user + QLatin1Char('@');
    s += host;
    if (port)
        s += QLatin1Char(':') + QString::number(*port);
    s += QLatin1Char('/') + database;
    return s;
}
