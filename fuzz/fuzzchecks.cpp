#include "fuzzchecks.h"

#include "core/conversions.h"
#include "core/errors.h"
#include "loop/hextostring.h"
#include "loop/intervalrule.h"
#include "ports/comportmap.h"
#include "settings/inifile.h"
#include "settings/tinireg.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

namespace FuzzChecks {

namespace {

// One directory per process; each input rewrites the settings file in it.
const QString &workDir()
{
    static QTemporaryDir dir;
    static const QString path = dir.path() + u'/';
    return path;
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// A section and a value name the input itself mentions, so reads reach the
// parser's found-it paths and not only its defaults.
struct Probe {
    QString section = QStringLiteral("MAIN");
    QString name = QStringLiteral("LoopWait");
};

Probe probeOf(const QByteArray &data)
{
    Probe p;
    bool haveSection = false;
    bool haveName = false;
    for (const QByteArray &raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!haveSection && line.startsWith('[') && line.indexOf(']') > 1) {
            p.section = QString::fromLatin1(line.mid(1, line.indexOf(']') - 1));
            haveSection = true;
        } else if (!haveName && line.indexOf('=') > 0) {
            p.name = QString::fromLatin1(line.left(line.indexOf('='))).trimmed();
            haveName = true;
        }
        if (haveSection && haveName)
            break;
    }
    return p;
}

template <class F>
std::optional<std::int32_t> tryInt(F f)
{
    try {
        return f();
    } catch (const EConvertError &) {
        return std::nullopt;
    }
}

} // namespace

QString latin1(const QByteArray &data) { return QString::fromLatin1(data); }
QString utf8(const QByteArray &data) { return QString::fromUtf8(data); }

QString iniFile(const QByteArray &data)
{
    const QString file = workDir() + QStringLiteral("Vodrik2.INI");
    writeFile(file, data);
    const Probe p = probeOf(data);
    const QString fallback = QStringLiteral("\x01none");

    IniFile ini(file);
    const QString before = ini.readString(p.section, p.name, fallback);
    const std::int32_t intBefore = ini.readInteger(p.section, p.name, -7);
    const QString loopWait = ini.readString(QStringLiteral("MAIN"), QStringLiteral("LoopWait"), fallback);
    if (before.contains(QChar(0)))
        return QStringLiteral("a NUL reached a value: %1").arg(before.size());

    // The settings store reads the same file the same way.
    TIniReg store(nullptr);
    store.setIsIni(true);
    store.setPath(workDir());
    store.setKey(QStringLiteral("Vodrik2"));
    store.setSubKey(p.section);
    if (store.ReadString(p.name, fallback) != before)
        return QStringLiteral("TIniReg and IniFile read %1/%2 differently").arg(p.section, p.name);
    // ReadInteger on odd text gives the default or raises the conversion error.
    tryInt([&] { return store.ReadInteger(p.name, 50); });

    // One write must keep every other readable value as it was.
    const QString section = QStringLiteral("FUZZWRITE");
    const QString name = QStringLiteral("Written");
    try {
        ini.writeString(section, name, QStringLiteral("value 1"));
    } catch (const Exception &) {
        return {}; // refused (documented for unreadable or oversized files)
    }
    if (ini.readString(section, name, fallback) != QStringLiteral("value 1"))
        return QStringLiteral("a written value does not read back");
    const bool sameKey = p.section.compare(section, Qt::CaseInsensitive) == 0;
    if (!sameKey) {
        const QString after = ini.readString(p.section, p.name, fallback);
        if (after != before)
            return QStringLiteral("write changed %1/%2: '%3' -> '%4'").arg(p.section, p.name, before, after);
        if (ini.readInteger(p.section, p.name, -7) != intBefore)
            return QStringLiteral("write changed the integer %1/%2").arg(p.section, p.name);
        const QString loopWaitAfter = ini.readString(QStringLiteral("MAIN"), QStringLiteral("LoopWait"), fallback);
        if (loopWaitAfter != loopWait)
            return QStringLiteral("write changed MAIN/LoopWait: '%1' -> '%2'").arg(loopWait, loopWaitAfter);
    }
    return {};
}

QString hexToString(const QByteArray &data)
{
    for (const QString &text : {latin1(data), utf8(data)}) {
        QString out;
        try {
            out = HexToString(text);
        } catch (const EConvertError &) {
            continue;
        }
        if (out.size() != text.size() / 2)
            return QStringLiteral("%1 characters from %2 digits").arg(out.size()).arg(text.size());
        QString back;
        for (QChar c : out) {
            if (c.unicode() > 0xFF)
                return QStringLiteral("character %1 above FFh").arg(c.unicode());
            back += QStringLiteral("%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        }
        if (HexToString(back) != out)
            return QStringLiteral("round trip differs");
    }
    return {};
}

QString conversions(const QByteArray &data)
{
    for (const QString &text : {latin1(data), utf8(data)}) {
        const std::optional<std::int32_t> v = tryInt([&] { return StrToInt(text); });
        if (StrToIntDef(text, 11) != (v ? *v : 11) || StrToIntDef(text, -3) != (v ? *v : -3))
            return QStringLiteral("StrToIntDef and StrToInt disagree");
        if (v && StrToInt(QString::number(*v)) != *v)
            return QStringLiteral("%1 does not read back").arg(*v);

        const std::optional<std::int32_t> h = tryInt([&] { return HexTextToInt(text); });
        if (h) {
            if (text.isEmpty() || text.size() > 8)
                return QStringLiteral("HexTextToInt took %1 characters").arg(text.size());
            if (StrToInt(QStringLiteral("$") + text) != *h)
                return QStringLiteral("HexTextToInt and StrToInt(\"$...\") disagree");
        }

        try {
            const double d = StrToFloat(text);
            if (!std::isfinite(d))
                return QStringLiteral("StrToFloat gave a non-finite value");
        } catch (const EConvertError &) {
        }
    }
    return {};
}

QString intervalRule(const QByteArray &data)
{
    static const QString offered = QStringLiteral(".5.25.125.1.2.3456789");
    for (const QString &text : {latin1(data), utf8(data)}) {
        int ms = 0;
        try {
            ms = tmr2IntervalFor(text);
        } catch (const EConvertError &) {
            if (text.isEmpty() || !offered.contains(text))
                return QStringLiteral("conversion error for a text that is not offered");
            continue;
        }
        if (ms < 0)
            return QStringLiteral("negative interval %1").arg(ms);
        if ((text.isEmpty() || !offered.contains(text)) && ms != 3000)
            return QStringLiteral("%1 ms for a text that is not offered").arg(ms);
    }
    return {};
}

QString comPortMap(const QByteArray &data)
{
    const QString dir = workDir();
    writeFile(dir + ComPortMap::settingsFileName(), data);
    const ComPortMap map(dir);
    const IniFile ini(dir + ComPortMap::settingsFileName());
    QList<int> numbers{1, 2, 0, -1, 255, 2147483647, -2147483647 - 1};
    // Numbers the file itself names.
    for (const QByteArray &raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.size() > 3 && line.left(3).toUpper() == "COM") {
            const int eq = line.indexOf('=');
            bool ok = false;
            const int n = line.mid(3, eq > 3 ? eq - 3 : -1).trimmed().toInt(&ok);
            if (ok)
                numbers << n;
        }
        if (numbers.size() > 12)
            break;
    }
    for (int n : numbers) {
        const QString device = map.devicePath(n);
        if (device.isEmpty())
            return QStringLiteral("COM%1 gives no device").arg(n);
        const QString mapped = ini.readString(QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n), {}).trimmed();
        if (!mapped.isEmpty() && device != mapped)
            return QStringLiteral("COM%1 gives %2, the file says %3").arg(n).arg(device, mapped);
    }
    if (map.ioPortDevice().isEmpty())
        return QStringLiteral("no I/O-port device");
    return {};
}

} // namespace FuzzChecks
