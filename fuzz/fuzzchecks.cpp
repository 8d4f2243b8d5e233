/*
 * Feeds raw input bytes to the program's parsers and converters and checks properties that must
 * hold for whatever they accept. Each public check returns an empty string if the properties held,
 * or a text naming the broken one. Input that is refused in an expected way counts as a pass. The
 * checks that need files write them below one directory shared by the whole process, so they must
 * not run side by side in it.
 */
#include "fuzzchecks.h"

#include "core/conversions.h"
#include "core/errors.h"
#include "loop/hextostring.h"
#include "loop/intervalrule.h"
#include "batch/batchoptions.h"
#include "ports/comportmap.h"
#include "ports/kernelparallelports.h"
#include "ports/portoutput.h"
#include "settings/inifile.h"
#include "settings/initext.h"
#include "settings/tinireg.h"

#include <QDir>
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
    // Made on first use and removed when the process ends normally. The path ends in a slash, so
    // file names can be appended directly.
    static QTemporaryDir dir;
    static const QString path = dir.path() + u'/';
    return path;
}

// Truncating matters because the file is used again: without it a short input would keep the tail
// of a longer one before it.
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

// Takes the first header with a name in it and the first line with text before an equals sign. For
// "[A]" followed by "x=1" that is A and x. The two need not belong together; a pair that is not in
// the file exercises the default path. Whatever is not found keeps its preset.
Probe probeOf(const QByteArray &data)
{
    Probe p;
    bool haveSection = false;
    bool haveName = false;
    for (const QByteArray &raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        // The bracket must stand beyond index 1, so "[]" with its empty name is passed over.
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

// Lines with their ends, split the way every reader of the settings file
// splits them (CR CR LF, CR LF, LF, CR).
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    // A UTF-8 byte order mark is skipped, so it does not become part of the first line.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size()) {
        qsizetype end = i;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        // The longest end is tried first. Tested the other way round, CR CR LF would be split into
        // a CR line and a CR LF line. At the end of the data mid() gives fewer bytes and simply
        // does not match.
        if (bytes.mid(end, 3) == "\r\r\n")
            end += 3;
        else if (bytes.mid(end, 2) == "\r\n")
            end += 2;
        else if (end < bytes.size())
            end += 1;
        lines << bytes.mid(i, end - i);
        i = end;
    }
    return lines;
}

QByteArray withoutEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A name the editor may be given: one that reads back as itself.
bool plainName(const QString &name)
{
    // These would not survive a write and a read: outer spaces, an equals sign or closing bracket
    // that ends the name early, and leading characters that make the line a comment or a header.
    if (name.isEmpty() || name.front().isSpace() || name.back().isSpace() || name.contains(u'=') ||
        name.contains(u']') || name.startsWith(u';') || name.startsWith(u'#') || name.startsWith(u'['))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// Turns the conversion error into an empty optional. Any other exception passes through, so an
// unexpected kind is not mistaken for a refusal.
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

// Latin-1 maps each byte to one character up to FFh, while UTF-8 can give characters above that.
// Several checks run on both readings to reach both ranges.
QString latin1(const QByteArray &data) { return QString::fromLatin1(data); }
QString utf8(const QByteArray &data) { return QString::fromUtf8(data); }

// Writes the input as a settings file, reads it through two readers that must agree, then writes
// one value and checks that the values read before are unchanged.
QString iniFile(const QByteArray &data)
{
    const QString file = workDir() + QStringLiteral("Vodrik2.INI");
    writeFile(file, data);
    const Probe p = probeOf(data);
    // Starts with a control character, so a missing value can be told from one that an ordinary
    // file would hold.
    const QString fallback = QStringLiteral("\x01none");

    IniFile ini(file);
    // These readings are taken before the write below and serve as the reference for the
    // comparisons after it.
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
    // Path and key together name the file written above, so a difference here comes from the
    // reading and not from the data.
    if (store.ReadString(p.name, fallback) != before)
        return QStringLiteral("TIniReg and IniFile read %1/%2 differently").arg(p.section, p.name);
    // ReadInteger on odd text gives the default or raises the conversion error.
    tryInt([&] { return store.ReadInteger(p.name, 50); });

    // One write must keep every other readable value as it was.
    const QString section = QStringLiteral("FUZZWRITE");
    const QString name = QStringLiteral("Written");
    // A refused write ends the check as a pass, as there is then no change to examine.
    try {
        ini.writeString(section, name, QStringLiteral("value 1"));
    } catch (const Exception &) {
        return {}; // refused (documented for unreadable or oversized files)
    }
    if (ini.readString(section, name, fallback) != QStringLiteral("value 1"))
        return QStringLiteral("a written value does not read back");
    // If the input itself names the section written to, its value may rightly change, so the
    // comparison is left out. Case is ignored, so [fuzzwrite] counts as the same section.
    const bool sameKey = p.section.compare(section, Qt::CaseInsensitive) == 0;
    if (!sameKey) {
        const QString after = ini.readString(p.section, p.name, fallback);
        if (after != before)
            return QStringLiteral("write changed %1/%2: '%3' -> '%4'").arg(p.section, p.name, before, after);
        if (ini.readInteger(p.section, p.name, -7) != intBefore)
            return QStringLiteral("write changed the integer %1/%2").arg(p.section, p.name);
        // Checked apart from the probed value, since the input's first names may point elsewhere
        // in the file.
        const QString loopWaitAfter = ini.readString(QStringLiteral("MAIN"), QStringLiteral("LoopWait"), fallback);
        if (loopWaitAfter != loopWait)
            return QStringLiteral("write changed MAIN/LoopWait: '%1' -> '%2'").arg(loopWait, loopWaitAfter);
    }
    return {};
}

// Checks the text editor for settings files on bytes in memory: unchanged text must come back byte
// for byte, and setting one value may touch only the lines that it needs.
QString iniText(const QByteArray &data)
{
    std::optional<IniText> text = IniText::parse(data);
    if (!text) {
        // A UTF-16 mark at the start is the only accepted ground for refusal.
        if (!data.startsWith("\xFF\xFE") && !data.startsWith("\xFE\xFF"))
            return QStringLiteral("refused a file without a UTF-16 mark");
        return {};
    }
    if (text->bytes() != data)
        return QStringLiteral("parsed and written unchanged, the bytes differ");

    // The probe comes from arbitrary bytes, so names that could not read back as themselves are
    // replaced by plain ones before the write.
    Probe p = probeOf(data);
    if (!plainName(p.section))
        p.section = QStringLiteral("MAIN");
    if (!plainName(p.name))
        p.name = QStringLiteral("Fuzz");
    const QString value = QStringLiteral("written value");
    const bool changed = text->setValue(p.section, p.name, value);
    if (text->value(p.section, p.name) != value)
        return QStringLiteral("%1/%2 does not read back").arg(p.section, p.name);
    const QByteArray after = text->bytes();
    // When setValue reports no change, the value was already there, and not a single byte may
    // differ.
    if (!changed)
        return after == data ? QString() : QStringLiteral("nothing to change, yet the bytes differ");

    // What lies between the lines kept at the start and at the end: at most
    // the one line changed before, and after it at most that line, a blank
    // line, the new header and the new entry.
    const QList<QByteArray> before = linesOf(data);
    const QList<QByteArray> now = linesOf(after);
    // Counts the equal lines from the top, then from the bottom; what lies between is the edit.
    // For lines A B turned into A X B, head and tail are both 1, nothing is gone and X is added.
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before[head] == now[head])
        ++head;
    // Both limits take off head, so no line is counted from both sides. When A becomes A A, head
    // is 1 and tail stays 0, which leaves one added line.
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < now.size() - head &&
           before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QList<QByteArray> gone = before.mid(head, before.size() - head - tail);
    const QList<QByteArray> added = now.mid(head, now.size() - head - tail);
    if (gone.size() > 1 || added.size() > 4)
        return QStringLiteral("%1 lines replaced by %2").arg(gone.size()).arg(added.size());
    for (const QByteArray &line : added) {
        const QByteArray bare = withoutEnd(line);
        // A last line without an end gets one when something is written after it. It then shows up
        // as both gone and added with the same text, which is allowed.
        const bool lastLineEnded = !gone.isEmpty() && withoutEnd(gone.first()) == bare && gone.first() == bare;
        // A loose test: the line has to start with the name, in any case, and hold an equals sign.
        const bool entry = bare.trimmed().toLower().startsWith(p.name.toLatin1().toLower()) && bare.contains('=');
        const bool header = bare == '[' + p.section.toLatin1() + ']';
        if (!bare.trimmed().isEmpty() && !entry && !header && !lastLineEnded)
            return QStringLiteral("a line neither kept nor written: %1").arg(QString::fromLatin1(bare.left(80)));
    }
    return {};
}

// Checks two ways to a parallel port address: the kernel's text, read from an imitation of the
// proc tree, and the hex text for the override.
QString parallelPortBase(const QByteArray &data)
{
    // The kernel's text, as /proc/sys/dev/parport/parport0/base-addr.
    const QString root = workDir() + QStringLiteral("proc");
    const QString dir = root + QStringLiteral("/sys/dev/parport/parport0");
    QDir().mkpath(dir);
    // The second text puts a valid base in front of the input, so the path that finds a port is
    // reached whatever the bytes are. That text must give exactly 888, while the bare input may
    // give no port.
    for (const QByteArray &text : {data, QByteArray("888\t") + data}) {
        writeFile(dir + QStringLiteral("/base-addr"), text);
        const std::optional<QList<KernelParallelPort>> ports = kernelParallelPorts(root);
        if (!ports)
            return QStringLiteral("the parport directory was not found");
        if (ports->size() > 1)
            return QStringLiteral("%1 ports from one").arg(ports->size());
        if (ports->isEmpty()) {
            if (text.startsWith("888\t"))
                return QStringLiteral("\"888\\t...\" gave no port");
            continue;
        }
        const KernelParallelPort &port = ports->constFirst();
        if (port.number != 0 || port.base < 0)
            return QStringLiteral("port %1 at %2").arg(port.number).arg(port.base);
        if (text.startsWith("888\t") && port.base != 888)
            return QStringLiteral("\"888\\t...\" gave base %1").arg(port.base);
        // The base must appear in decimal within the first 256 bytes, so a number that was wrapped
        // or made up is caught.
        if (!text.left(256).contains(QByteArray::number(port.base)))
            return QStringLiteral("base %1 is nowhere in the text").arg(port.base);
    }

    // The override address as the operator types it.
    for (const QString &text : {latin1(data), utf8(data)}) {
        // Either call may refuse by an exception, which is a pass. An address that gets through
        // both must lie between 0 and kLastIoPort.
        try {
            const std::int32_t address = HexTextToInt(text);
            checkIoPortAddress(address);
            if (address < 0 || address > kLastIoPort)
                return QStringLiteral("address %1 taken").arg(address);
        } catch (const Exception &) {
        }
    }
    return {};
}

// Treats each line of the input as one command line argument. Only options accepted for batch mode
// are examined, and they have to be within range and free of contradictions.
QString batchOptions(const QByteArray &data)
{
    QStringList args{QStringLiteral("vodrik2"), QStringLiteral("--batch")};
    for (const QByteArray &line : data.split('\n')) {
        // Limits the list to 41 arguments, so an input full of newlines does not grow it further.
        if (args.size() > 40)
            break;
        args << QString::fromUtf8(line);
    }
    const BatchOptions::Parsed parsed = BatchOptions::parse(args);
    if (!parsed.error.isEmpty() || parsed.options.mode != BatchOptions::Mode::Batch)
        return {};
    const BatchOptions &o = parsed.options;
    if (o.loops.isEmpty())
        return QStringLiteral("no loop to test");
    for (int loop : o.loops) {
        if (loop < 1 || loop > 8)
            return QStringLiteral("loop %1").arg(loop);
    }
    if ((o.com && (*o.com < 1 || *o.com > 255)) || (o.lpt && (*o.lpt < 1 || *o.lpt > 255)))
        return QStringLiteral("port number out of range");
    if (o.baud && *o.baud < 1)
        return QStringLiteral("baud %1").arg(*o.baud);
    if (o.exchanges < 1 || (o.maxErrors && *o.maxErrors < 0))
        return QStringLiteral("exchanges %1, errors %2").arg(o.exchanges).arg(o.maxErrors.value_or(0));
    // Written as a negated condition so that NaN fails too: comparisons with NaN are false, and a
    // plain "<= 0" would let it through.
    if (o.seconds && !(*o.seconds > 0 && std::isfinite(*o.seconds)))
        return QStringLiteral("seconds %1").arg(*o.seconds);
    if (o.maxErrorRate && !(*o.maxErrorRate >= 0 && *o.maxErrorRate <= 100))
        return QStringLiteral("error rate %1").arg(*o.maxErrorRate);
    if (o.com && !o.device.isEmpty())
        return QStringLiteral("--com and --device both taken");
    // The address is kept as text, so it is converted here the way the engine will do it, and what
    // the parser accepted must be usable.
    if (o.ioAddress) {
        // The engine reads the override address as the window's text.
        const std::optional<std::int32_t> address = tryInt([&] { return HexTextToInt(*o.ioAddress); });
        if (!address || *address < 0 || *address > kLastIoPort)
            return QStringLiteral("--io-address \"%1\" accepted, but the engine cannot use it").arg(*o.ioAddress);
    }
    return {};
}

// Decodes the text, writes the result back as hex and decodes it again; both decodings must be
// equal.
QString hexToString(const QByteArray &data)
{
    for (const QString &text : {latin1(data), utf8(data)}) {
        QString out;
        try {
            out = HexToString(text);
        } catch (const EConvertError &) {
            continue;
        }
        // Two digits make one character, and the division rounds down: if five digits are
        // accepted, they must give two characters.
        if (out.size() != text.size() / 2)
            return QStringLiteral("%1 characters from %2 digits").arg(out.size()).arg(text.size());
        QString back;
        for (QChar c : out) {
            if (c.unicode() > 0xFF)
                return QStringLiteral("character %1 above FFh").arg(c.unicode());
            // Padded to two digits, so 0Ah becomes "0a". A lone "a" would shift the pairs that
            // follow.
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
        // Two different defaults are used because one alone could hide a mistake: for the text
        // "11", the default 11 looks the same as a correct conversion.
        if (StrToIntDef(text, 11) != (v ? *v : 11) || StrToIntDef(text, -3) != (v ? *v : -3))
            return QStringLiteral("StrToIntDef and StrToInt disagree");
        if (v && StrToInt(QString::number(*v)) != *v)
            return QStringLiteral("%1 does not read back").arg(*v);

        const std::optional<std::int32_t> h = tryInt([&] { return HexTextToInt(text); });
        // A text taken as hex has 1 to 8 characters and must have the same value as the general
        // conversion with a dollar sign in front.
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

// Checks the interval chosen for a text: never negative, 3000 ms for a text that is not offered,
// and a conversion error only for one that is.
QString intervalRule(const QByteArray &data)
{
    // The offered texts are any piece of this string, so "5", ".25" and even "5.2" count as
    // offered. The empty text is contained in every string and is therefore tested on its own.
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

// Compares the port map with a direct reading of the same file. Every number must give some
// device, and a device named under PORTS must be the one given.
QString comPortMap(const QByteArray &data)
{
    const QString dir = workDir();
    writeFile(dir + ComPortMap::settingsFileName(), data);
    const ComPortMap map(dir);
    const IniFile ini(dir + ComPortMap::settingsFileName());
    // Usual ports together with zero, a negative number and both ends of the int range. The lowest
    // is written as a subtraction because 2147483648 does not fit an int as a literal.
    QList<int> numbers{1, 2, 0, -1, 255, 2147483647, -2147483647 - 1};
    // Numbers the file itself names.
    for (const QByteArray &raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.size() > 3 && line.left(3).toUpper() == "COM") {
            const int eq = line.indexOf('=');
            bool ok = false;
            // For "COM3=x" the equals sign is at index 4, so one character, the 3, is taken.
            // Without one after the number the rest of the line is tried, and text that is not a
            // number is dropped.
            const int n = line.mid(3, eq > 3 ? eq - 3 : -1).trimmed().toInt(&ok);
            if (ok)
                numbers << n;
        }
        // Bounds the work for each input: with the seven fixed numbers, at most six come from the
        // file.
        if (numbers.size() > 12)
            break;
    }
    for (int n : numbers) {
        const QString device = map.devicePath(n);
        if (device.isEmpty())
            return QStringLiteral("COM%1 gives no device").arg(n);
        const QString mapped = ini.readString(QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(n), {}).trimmed();
        // Compared only where the file names a device; otherwise it is enough that the map gives
        // something.
        if (!mapped.isEmpty() && device != mapped)
            return QStringLiteral("COM%1 gives %2, the file says %3").arg(n).arg(device, mapped);
    }
    if (map.ioPortDevice().isEmpty())
        return QStringLiteral("no I/O-port device");
    return {};
}

} // namespace FuzzChecks
