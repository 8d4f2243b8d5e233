#include "portssection.h"

#include <SimpleIni.h>

#include <QFile>
#include <QSaveFile>

namespace {
constexpr qint64 kMaxSettingsFile = 4 * 1024 * 1024;
constexpr const char *kSection = "PORTS";

// Comment lines after the last key belong to no entry and the INI parser
// drops them; they are carried over by hand.
QByteArray trailingComments(const QByteArray &text)
{
    const QList<QByteArray> lines = text.split('\n');
    qsizetype first = lines.size();
    bool any = false;
    while (first > 0) {
        const QByteArray line = lines.at(first - 1).trimmed();
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('#'))
            break;
        any = any || !line.isEmpty();
        --first;
    }
    if (!any)
        return {};
    QByteArray tail;
    for (qsizetype i = first; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (!line.isEmpty())
            tail += line + '\n';
    }
    return tail;
}
} // namespace

bool writePortsSection(const QString &path, const PortsKeys &keys, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QByteArray old;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(path, in.errorString()));
        if (in.size() > kMaxSettingsFile)
            return fail(QStringLiteral("%1 is too large to be a settings file").arg(path));
        old = in.readAll();
        in.close();
    }

    CSimpleIniA ini;
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetSpaces(false); // key=value, as the tool writes its own sections
    if (!old.isEmpty() && ini.LoadData(old.constData(), size_t(old.size())) < 0)
        return fail(QStringLiteral("cannot parse %1").arg(path));
    for (const auto &[key, value] : keys)
        ini.SetValue(kSection, key.toLocal8Bit().constData(), value.toLocal8Bit().constData());

    std::string text;
    if (ini.Save(text) < 0)
        return fail(QStringLiteral("cannot format %1").arg(path));
    QByteArray out = QByteArray::fromStdString(text) + trailingComments(old);
    // The writer puts two blank lines before each section; one is enough.
    while (out.contains("\n\n\n"))
        out.replace("\n\n\n", "\n\n");
    if (old.contains("\r\n")) // keep a file written on Windows in its line ends
        out.replace("\r\n", "\n").replace("\n", "\r\n");

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(out) != out.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

QString portsSectionText(const PortsKeys &keys)
{
    QString text = QStringLiteral("[PORTS]\n");
    for (const auto &[key, value] : keys)
        text += key + u'=' + value + u'\n';
    return text;
}
