/*
 * Turns the command line into a filled SimOptions, or into the reason for the first thing wrong
 * with it, and builds the help text. One option table feeds both the parsing and the help, so an
 * option added there is accepted and listed at once, but has no effect until parse() reads it.
 * Parsing goes from syntax to single values, then to combinations of options, then to the
 * repeatable ones, and stops at the first failure. Options left out keep the defaults that
 * SimOptions gives its fields.
 */
#include "simoptions.h"

#include <QCommandLineParser>

namespace {
// Ten minutes; the upper limit of both --delay and --late-ms.
constexpr int kMaxDelayMs = 600000;

// Built afresh by parse() and by helpText(), so neither can know an option that the other lacks.
// The order of the entries is the order in which the help lists them.
struct OptionTable {
    QList<QCommandLineOption> list;
    OptionTable()
    {
        // A value name makes the option take a value; without one it is a plain switch that can
        // only be asked for with isSet(). No default is handed to the parser, so an option left
        // out reads as unset and its field in SimOptions stays untouched.
        const auto add = [this](const QString &name, const QString &help, const QString &value = {}) {
            list.append(value.isEmpty() ? QCommandLineOption(name, help) : QCommandLineOption(name, help, value));
        };
        // The defaults quoted in these texts are typed by hand. The values that count are the
        // initializers in SimOptions, so change both together.
        add(QStringLiteral("test-com"), QStringLiteral("COM number the tool uses for the test port (default 1)."),
            QStringLiteral("N"));
        add(QStringLiteral("loop-com"), QStringLiteral("COM number the tool uses for the loop port (default 2)."),
            QStringLiteral("N"));
        add(QStringLiteral("settings"),
            QStringLiteral(
                "The tool's settings file (Vodrik2.INI in its program directory): COM<test>, COM<loop> and IOPorts are "
                "written into its section PORTS, all else kept. Without it the lines are printed."),
            QStringLiteral("FILE"));
        add(QStringLiteral("io-file"),
            QStringLiteral(
                "File standing in for the I/O-port device: made when missing (65536 zero bytes and a mark the tool "
                "looks for); an existing file must be such a stand-in. "
                "Default: a file of its own in the temporary directory, removed at exit."),
            QStringLiteral("PATH"));
        // The address is read as hexadecimal, while the two standing ones are named here in
        // decimal: 888 is entered as 378 and 632 as 278.
        add(QStringLiteral("io-base"),
            QStringLiteral("Also watch this parallel-port base address, hexadecimal (3040 or 0x3040); 888 and 632 are "
                           "always watched. Repeatable."),
            QStringLiteral("ADDR"));
        add(QStringLiteral("test-device"),
            QStringLiteral("Serve the test port on this real serial device instead of a pseudo-terminal."),
            QStringLiteral("PATH"));
        add(QStringLiteral("loop-device"),
            QStringLiteral("Read the loop port from this real serial device instead of a pseudo-terminal."),
            QStringLiteral("PATH"));
        add(QStringLiteral("baud"), QStringLiteral("Baud rate of --test-device (default 57600; any rate, e.g. 5787)."),
            QStringLiteral("N"));
        add(QStringLiteral("loop-baud"), QStringLiteral("Baud rate of --loop-device (default 9600)."),
            QStringLiteral("N"));
        add(QStringLiteral("test-parity"),
            QStringLiteral(
                "Parity of --test-device: none, even or odd (default none; the tool polls pumps with even parity). "
                "With --wire on a pseudo-terminal, which carries no parity, it tells the simulator that a "
                "character takes 11 bits."),
            QStringLiteral("P"));
        add(QStringLiteral("drop"), QStringLiteral("Share of echoed bytes dropped, percent."), QStringLiteral("PCT"));
        add(QStringLiteral("corrupt"),
            QStringLiteral("Share of echoed bytes changed (never to their own value), percent."),
            QStringLiteral("PCT"));
        add(QStringLiteral("delay"), QStringLiteral("Delay every reply by MS milliseconds."), QStringLiteral("MS"));
        add(QStringLiteral("late"), QStringLiteral("Share of replies delayed by --late-ms on top, percent."),
            QStringLiteral("PCT"));
        add(QStringLiteral("late-ms"),
            QStringLiteral("Extra delay of a late reply, milliseconds (needed with --late)."), QStringLiteral("MS"));
        add(QStringLiteral("silent"), QStringLiteral("Answer nothing on the test port."));
        add(QStringLiteral("seed"),
            QStringLiteral("Seed of the fault draws; the same seed and traffic give the same faults."),
            QStringLiteral("N"));
        add(QStringLiteral("loop-fault"),
            QStringLiteral("Faults of one loop, applied only while it is selected: LOOP:drop=PCT,corrupt=PCT,silent "
                           "(any of them). Its shares replace the global ones. Repeatable."),
            QStringLiteral("FAULTS"));
        add(QStringLiteral("pump"),
            QStringLiteral(
                "Answer a request byte equal to this pump number (0-255) with the pump's state. Repeatable."),
            QStringLiteral("N"));
        add(QStringLiteral("pump-state"),
            QStringLiteral("State the pumps report: idle, call, auth or busy (default idle)."),
            QStringLiteral("STATE"));
        add(QStringLiteral("pump-cycle"), QStringLiteral("Step the state Idle->Call->Auth->Busy->Idle every SECONDS."),
            QStringLiteral("SECONDS"));
        add(QStringLiteral("pump-window"),
            QStringLiteral("Answer pump polls only while the line's baud rate lies within LOW-HIGH (e.g. 5700-5800)."),
            QStringLiteral("LOW-HIGH"));
        add(QStringLiteral("exchange-log"),
            QStringLiteral("Write one line per chunk of test-port traffic to FILE (format below)."),
            QStringLiteral("FILE"));
        add(QStringLiteral("status"),
            QStringLiteral("Print a status line every 2 s while the traffic moves, and once more at the end."));
        // Accepted without any effect of its own; parse() only looks at it to refuse it next to
        // --status.
        add(QStringLiteral("quiet"), QStringLiteral("No periodic status line (the default; kept for old scripts)."));
        add(QStringLiteral("wire"),
            QStringLiteral("Play the test line at its real speed: every character takes its time at the line's "
                           "baud rate in both directions (10 bits, 11 with --test-parity), each byte is echoed as "
                           "it arrives, and a loop-select frame takes its time at the loop port's rate."));
        add(QStringLiteral("usb-latency"),
            QStringLiteral("With --wire: hand what the unit sends to the PC over in chunks at most every MS "
                           "milliseconds, as a USB adapter's latency timer does (16 is a common default, 1 the "
                           "low-latency setting)."),
            QStringLiteral("MS"));
        add(QStringLiteral("wire-precise"),
            QStringLiteral("With --wire: spin the last tens of microseconds before each byte, at a real-time "
                           "priority where the system permits, so the simulator's own pacing error stays far below "
                           "a character's time; for measurements (it keeps a processor busy while the line is)."));
        // Appended directly because it has two names and the helper above takes one. isSet("help")
        // is true for -h as well.
        list.append(
            QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")));
    }
};

// The part of the help that follows the option list. It is a raw string: line breaks, indentation
// and the backslash in the example command are printed as they stand, and the first closing
// parenthesis directly followed by a double quote would end it. The leading line break sets it off
// from the options. No arg() runs over it, so a percent sign needs no care.
QString epilog()
{
    return QStringLiteral(R"(
Wiring it into the tool:
  The tool finds its devices in section PORTS of Vodrik2.INI in its program
  directory. zqx-sim writes the keys below there (with --settings); the tool
  writes only COM<n> keys, when the operator assigns a number in its Serial
  Ports dialog (F3); both take the file's lock and keep every other line:
    [PORTS]
    COM1=/dev/pts/5        the test port (key COM<--test-com>)
    COM2=/dev/pts/6        the loop port (key COM<--loop-com>)
    IOPorts=/tmp/io.bin    the file standing in for the I/O-port device
  Start zqx-sim with --settings <program dir>/Vodrik2.INI to have these keys
  written (every other section, key and comment stays as it was), or copy the
  lines it prints. Then pick COM1 as the test port in the tool, COM2 as the loop
  COM port (or the parallel port, LPT "1" = 888, other = 632, or an override
  address given to --io-base), and press Start.

Playing the unit from a second PC (null-modem cable):
  On the second PC:  zqx-sim --test-device /dev/ttyUSB0 --baud 9600 \
                             --loop-device /dev/ttyUSB1
  Wire its ports to the tool PC's test and loop ports with null-modem cables and
  set the same baud rate in the tool. Give the pump poll's rate (e.g. --baud 5787
  --test-parity even) to play pumps. Loop selection through the parallel port can
  only be played on the tool's own PC.

What it does:
  Test port: echoes every byte as it comes, with the faults asked for; a byte equal
  to a --pump number is answered with two bytes, the number and the number plus
  60h/70h/80h/90h (Idle/Call/Auth/Busy), while the line's baud rate is inside
  --pump-window; outside it the poll goes unanswered. Faults of drop and corrupt
  apply to echoed bytes; silence and delays apply to every reply.
  Loop port: decodes the frame 02h, 30h+n, 03h (n = 0..9) and answers nothing.
  Parallel port: the tool writes 0 to B+2, n-1 to B, 1 to B+2 at byte offsets of
  the I/O file; when the control register reads 1 the selected loop is data+1.

Output (stdout, one line per event):
  "test port COM1 -> /dev/pts/5", "loop 5 selected (loop port frame 02 35 03) -
  faulty: drops 30% of bytes", "test port line 9600 8N1 -> 5787 8N1", "zqx-sim
  ready" once everything is set up, and with --status a status line every 2 s
  while the traffic moves. Sharing a terminal with the tool (zqx-sim ... &), send
  it to a file (> sim.log) so its lines do not tear the tool's progress line.

Exchange log (--exchange-log), tab-separated, line-buffered; # lines are notes:
  rx_ms  tx_ms  loop  rx_hex  tx_hex  actions
  ms on the monotonic clock; tx_ms is when the reply went out ("-" if none); loop
  "-" before any selection; hex upper case, "-" when empty; actions a comma list of
  echo, corrupt, drop, pump, nopump, delay, late, silent, overflow. Delayed replies
  are logged when they go out.
  With --wire two
  columns follow: wire_rx_us (the request's last byte reached the unit) and
  wire_tx_us (the reply's last byte reaches the PC, "-" if none), in µs; tx_ms
  is then that moment in ms. Bytes on the wire when the line's rate changes are
  lost, noted as "# <ms> wire: N bytes on the wire lost at the change ...".

Pacing (--wire): the status line ends with "pacing late p50/p99/max" in µs, how
much later than due the simulator handed bytes to the PC: its own error, not
the tool's. The command "pacing" prints it alone.

Commands on standard input:
  A terminal is read only while zqx-sim is its foreground job, so zqx-sim ... &
  is never stopped for reading it; a pipe or a file is always read.
  silent on|off          answer nothing / answer again
  drop PCT, corrupt PCT  change the global shares
  pump idle|call|auth|busy  set the pumps' state (a cycle steps on from it)
  status                 print the status line now
  pacing                 print the wire's pacing error (with --wire)
  help                   list these commands

Ends on SIGINT or SIGTERM with exit code 0.
)");
}

// The whole text, apart from spaces around it, must be a decimal number: "12ms" fails, and so does
// a number too large for an int. Both limits are themselves allowed.
std::optional<int> intValue(const QString &text, int low, int high)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

std::optional<double> percentValue(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !(v >= 0 && v <= 100))
        return std::nullopt;
    return v;
}

// Takes the text by value since it cuts it down step by step. "0x3040" and "3040" both give 12352.
std::optional<int> ioBaseValue(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    // The control register lies at base + 2, so FFFD is the highest base that keeps it within the
    // 16-bit port range: FFFD + 2 = FFFF.
    if (!ok || text.isEmpty() || v > 0xFFFD)
        return std::nullopt;
    return int(v);
}
} // namespace

// The parser here never sees any arguments; it only lays out the option list, to which the longer
// explanation is joined.
QString SimOptions::helpText()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("zqx-sim: plays the ZQX interface unit for the bench test tool vodrik2."));
    parser.addOptions(OptionTable().list);
    return parser.helpText() + epilog();
}

// On failure the result carries a non-empty error and options filled only up to that point, so a
// caller must look at error and help before using the options.
SimOptions::Parsed SimOptions::parse(const QStringList &args)
{
    Parsed r;
    // An alias into the result: every value stored through it is already in what gets returned.
    SimOptions &o = r.options;
    QCommandLineParser parser;
    // Makes "-baud 9600" mean the same as "--baud 9600"; by default Qt would read the single dash
    // as a run of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(OptionTable().list);
    // parse() rather than process(), which would print the message and end the program itself.
    // Unknown options and missing values are caught here.
    if (!parser.parse(args)) {
        r.error = parser.errorText();
        return r;
    }
    // Tested before any value is looked at, so "--baud x --help" still shows the help. An unknown
    // option has already failed above, even with --help beside it.
    if (parser.isSet(QStringLiteral("help"))) {
        r.help = true;
        return r;
    }
    if (!parser.positionalArguments().isEmpty()) {
        r.error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return r;
    }
    // Stores the message in r and also returns a copy of it, so that a caller can leave parse() in
    // one statement. It quotes parser.value(), which is the last value given, so the loops over
    // repeatable options further down build their own messages.
    const auto fail = [&](const QString &option, const QString &what) {
        // The three texts go into one arg() call, which fills all places in a single pass; with
        // chained calls a "%2" typed by the user would be taken for a place to fill.
        r.error = QStringLiteral("--%1 \"%2\": %3").arg(option, parser.value(option), what);
        return r;
    };
    // True means "carry on", also when the option was not given and the target keeps its default.
    // False means that r.error is set; the copy returned by fail() is dropped because the caller
    // returns r itself.
    const auto setInt = [&](const char *name, int &target, int low, int high) {
        const QString option = QLatin1String(name);
        if (!parser.isSet(option))
            return true;
        const auto v = intValue(parser.value(option), low, high);
        if (!v) {
            fail(option, QStringLiteral("expected a whole number %1 to %2").arg(low).arg(high));
            return false;
        }
        target = *v;
        return true;
    };
    const auto setPercent = [&](const char *name, double &target) {
        const QString option = QLatin1String(name);
        if (!parser.isSet(option))
            return true;
        const auto v = percentValue(parser.value(option));
        if (!v) {
            fail(option, QStringLiteral("expected a percentage 0 to 100"));
            return false;
        }
        target = *v;
        return true;
    };

    // The || chain stops at the first value that fails, so its message is not overwritten by a
    // later one. --pump-cycle starts at 1 because 0 is the field's own value for a state that
    // stands still, which is had by leaving the option out. It is kept in seconds, whereas
    // PumpResponder::setCycleMs() takes milliseconds.
    if (!setInt("test-com", o.testCom, 1, 255) || !setInt("loop-com", o.loopCom, 1, 255) ||
        !setInt("baud", o.testBaud, 50, 4000000) || !setInt("loop-baud", o.loopBaud, 50, 4000000) ||
        !setInt("delay", o.delayMs, 0, kMaxDelayMs) || !setInt("late-ms", o.lateMs, 0, kMaxDelayMs) ||
        !setInt("pump-cycle", o.pumpCycleSeconds, 1, 86400) || !setInt("usb-latency", o.usbLatencyMs, 0, 1000) ||
        !setPercent("drop", o.faults.dropPercent) || !setPercent("corrupt", o.faults.corruptPercent) ||
        !setPercent("late", o.latePercent))
        return r;
    // Each number becomes a COM key in section PORTS, and one key cannot name two devices.
    // Compared after the defaults are settled: "--test-com 2" alone already fails, since the loop
    // port defaults to 2.
    if (o.testCom == o.loopCom) {
        r.error = QStringLiteral("--test-com and --loop-com must differ");
        return r;
    }
    // Asks whether the option was given, not whether its value is above 0, so an explicit
    // "--late-ms 0" passes. "--late 0" needs no delay beside it.
    if (o.latePercent > 0 && !parser.isSet(QStringLiteral("late-ms"))) {
        r.error = QStringLiteral("--late needs --late-ms");
        return r;
    }
    o.faults.silent = parser.isSet(QStringLiteral("silent"));
    o.status = parser.isSet(QStringLiteral("status"));
    if (o.status && parser.isSet(QStringLiteral("quiet"))) {
        r.error = QStringLiteral("--status and --quiet exclude each other");
        return r;
    }
    o.wire = parser.isSet(QStringLiteral("wire"));
    o.wirePrecise = parser.isSet(QStringLiteral("wire-precise"));
    // value() gives an empty string for an option that was not given, which these fields use to
    // mean "not set".
    o.testDevice = parser.value(QStringLiteral("test-device"));
    o.loopDevice = parser.value(QStringLiteral("loop-device"));
    o.settingsFile = parser.value(QStringLiteral("settings"));
    o.ioFile = parser.value(QStringLiteral("io-file"));
    o.exchangeLog = parser.value(QStringLiteral("exchange-log"));

    // Only the test port is barred from a real device here; --loop-device may be combined with
    // --wire.
    if (o.wire && !o.testDevice.isEmpty()) {
        r.error = QStringLiteral("--wire plays a line on pseudo-terminals; a real --test-device has its own speed");
        return r;
    }
    if (o.wirePrecise && !o.wire) {
        r.error = QStringLiteral("--wire-precise needs --wire");
        return r;
    }
    // Goes by isSet() because the value cannot tell: 0 is both the default and a latency the user
    // may enter.
    if (parser.isSet(QStringLiteral("usb-latency")) && !o.wire) {
        r.error = QStringLiteral("--usb-latency needs --wire");
        return r;
    }
    if (parser.isSet(QStringLiteral("test-parity"))) {
        // Upper and lower case are treated alike, but spaces are not trimmed as they are for the
        // numbers.
        const QString p = parser.value(QStringLiteral("test-parity")).toLower();
        if (p == QLatin1String("none"))
            o.testParity = 'N';
        else if (p == QLatin1String("even"))
            o.testParity = 'E';
        else if (p == QLatin1String("odd"))
            o.testParity = 'O';
        else
            return fail(QStringLiteral("test-parity"), QStringLiteral("expected none, even or odd"));
    }
    if (parser.isSet(QStringLiteral("seed"))) {
        bool ok = false;
        // Read as an unsigned 64-bit decimal number, so "-1" is refused. Without the option the
        // seed stays nullopt, which keeps "not given" apart from a seed of 0.
        o.seed = parser.value(QStringLiteral("seed")).toULongLong(&ok);
        if (!ok)
            return fail(QStringLiteral("seed"), QStringLiteral("expected a whole number"));
    }
    for (const QString &text : parser.values(QStringLiteral("io-base"))) {
        const auto base = ioBaseValue(text);
        if (!base) {
            r.error = QStringLiteral("--io-base \"%1\": expected a hexadecimal address 0 to FFFD").arg(text);
            return r;
        }
        // The list already holds 888 and 632, so the option adds to them and cannot remove them.
        // "--io-base 378" is 888 again and adds nothing.
        if (!o.ioBases.contains(*base))
            o.ioBases.append(*base);
    }
    for (const QString &text : parser.values(QStringLiteral("loop-fault"))) {
        // The reason for a refusal is to be written straight into r.error, which is why nothing is
        // set before returning below.
        const auto fault = LoopFault::parse(text, &r.error);
        if (!fault)
            return r;
        // Repeated options for one loop are combined through merge(); a plain insert() would
        // replace the entry and forget the earlier ones.
        if (o.loopFaults.contains(fault->loop))
            o.loopFaults[fault->loop].merge(*fault);
        else
            o.loopFaults.insert(fault->loop, *fault);
    }
    for (const QString &text : parser.values(QStringLiteral("pump"))) {
        // The range is that of one byte, because a pump is recognised by a request byte equal to
        // its number.
        const auto pump = intValue(text, 0, 255);
        if (!pump) {
            r.error = QStringLiteral("--pump \"%1\": expected a pump number 0 to 255").arg(text);
            return r;
        }
        if (!o.pumps.contains(*pump))
            o.pumps.append(*pump);
    }
    if (parser.isSet(QStringLiteral("pump-state"))) {
        const auto state = PumpResponder::parseState(parser.value(QStringLiteral("pump-state")));
        if (!state)
            return fail(QStringLiteral("pump-state"), QStringLiteral("expected idle, call, auth or busy"));
        o.pumpState = *state;
    }
    if (parser.isSet(QStringLiteral("pump-window"))) {
        // A window that fails to parse leaves nullopt, which PumpResponder::inWindow() takes as
        // "any rate". The error below keeps a mistyped window such as "5700" from silently lifting
        // the limit.
        o.pumpWindow = PumpResponder::parseWindow(parser.value(QStringLiteral("pump-window")));
        if (!o.pumpWindow)
            return fail(QStringLiteral("pump-window"), QStringLiteral("expected LOW-HIGH baud, LOW <= HIGH"));
    }
    return r;
}
