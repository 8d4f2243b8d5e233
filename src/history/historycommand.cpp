/*
 * Answers run-history questions from the command line and turns each outcome into an exit code.
 * Two scans of the raw arguments let a caller decide what to start before any parser exists; the
 * full run then parses, checks which options go together, settles which database is meant, opens
 * one store and hands it to the single action chosen. Sending the bench's history to the server
 * branches off early, because it opens two stores. Answers go to one stream and problems to the
 * other, and the functions called report failure as a non-empty text.
 */
#include "history/historycommand.h"

#include "history/historycertificate.h"
#include "history/historyimport.h"
#include "history/historymaintenance.h"
#include "history/historyoutput.h"
#include "history/historyquery.h"
#include "history/historystore.h"
#include "history/historytarget.h"
#include "history/historyupload.h"
#include "history/loopexport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Exit codes as sysexits.h names them, as batch mode uses them.
constexpr int kOk = 0;
constexpr int kUsage = 64;
// Also the result of --history-sync when the server refused at least one run, even if others were
// uploaded.
constexpr int kDataError = 65;
constexpr int kUnavailable = 69;

// Writes UTF-8 whatever the locale is. The length comes from the byte array, not from the text: an
// umlaut is one QChar but two bytes.
void say(std::FILE *f, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
}

// Kept apart from addAllOptions because optionsText wants these entries without the description
// and the help option. The help lists them in the order they are added here.
void addOptions(QCommandLineParser &p)
{
    // A single dash then works like a double one: -unit SN is read as --unit SN, not as the
    // bundled short options u, n, i and t.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOption({QStringLiteral("history"), QStringLiteral("List recent runs from the run history.")});
    // The third text, the value name, makes the parser demand an argument. Options declared
    // without one are plain switches.
    p.addOption({QStringLiteral("history-import"),
                 QStringLiteral("Bring the run records (*.json) in DIR and below into the history."),
                 QStringLiteral("DIR")});
    p.addOption({QStringLiteral("history-sync"),
                 QStringLiteral("Upload every run the plant's server lacks (or holds in an older form) and say how "
                                "many.")});
    p.addOption({QStringLiteral("history-prune"),
                 QStringLiteral("Delete the runs started before --before DATE; the per-loop sums follow.")});
    p.addOption({QStringLiteral("before"), QStringLiteral("With --history-prune: the first start kept."),
                 QStringLiteral("DATE")});
    p.addOption({QStringLiteral("history-check"),
                 QStringLiteral("Sum the runs afresh, report any difference from the kept per-loop sums and repair "
                                "it.")});
    p.addOption({QStringLiteral("settings-dir"),
                 QStringLiteral("Directory of Vodrik2.INI whose [HISTORY] Database= names the plant's server "
                                "(default: the program's)."),
                 QStringLiteral("DIR")});
    p.addOption({QStringLiteral("database"),
                 QStringLiteral("The history to use: postgresql://user@host:port/db?sslmode=... or an SQLite file "
                                "(default: $XDG_DATA_HOME/vodrik2/history.sqlite)."),
                 QStringLiteral("URL")});
    p.addOption({QStringLiteral("unit"), QStringLiteral("Only runs of this unit (exactly as recorded)."),
                 QStringLiteral("SN")});
    p.addOption({QStringLiteral("since"),
                 QStringLiteral("Only runs started at or after DATE (2026-12-01 or "
                                "2026-12-01T08:00, local time unless it says Z or +hh:mm)."),
                 QStringLiteral("DATE")});
    p.addOption({QStringLiteral("failed"),
                 QStringLiteral("Only failed runs: a failed verdict, or errors in a run without one.")});
    p.addOption({QStringLiteral("by-loop"),
                 QStringLiteral("Per loop over the selected runs: exchanges, errors, error rate and the number of "
                                "distinct units it failed on.")});
    p.addOption({QStringLiteral("part"), QStringLiteral("Only runs of this part number (exactly as recorded)."),
                 QStringLiteral("PN")});
    p.addOption({QStringLiteral("units"),
                 QStringLiteral("One row per unit: its part, runs, first and last run, latest result, and whether its "
                                "first run with a verdict passed.")});
    p.addOption({QStringLiteral("yield"),
                 QStringLiteral("Per station and part: units, first-pass and final yield over the runs with a "
                                "verdict.")});
    p.addOption({QStringLiteral("loops"),
                 QStringLiteral("Every selected run's loop rows, for a spreadsheet or a script (--format csv, the "
                                "default, or json).")});
    p.addOption({QStringLiteral("certificate"),
                 QStringLiteral("With --history --unit SN: write that unit's test certificate (PDF) here."),
                 QStringLiteral("FILE.pdf")});
    p.addOption({QStringLiteral("limit"),
                 QStringLiteral("Only the N most recent runs (default: 20 for the list, all for --by-loop)."),
                 QStringLiteral("N")});
    p.addOption({QStringLiteral("format"), QStringLiteral("table (default), csv or json."), QStringLiteral("FORMAT")});
}

// Appended to the parser's own help through fromLatin1, so it has to stay plain ASCII; other
// characters in a UTF-8 source would print garbled.
const char *const kExitCodes = "\nExit codes:\n"
                               "  0    answered (an empty history answers with no rows)\n"
                               "  64   bad usage (one line says what)\n"
                               "  65   --history-import: a run record not imported (one line each says why)\n"
                               "  69   the history could not be opened or asked, or a certificate not written\n";

// The parser of a history question: its options and -h/--help.
void addAllOptions(QCommandLineParser &p)
{
    p.setApplicationDescription(
        QStringLiteral("The run history: every run's record, kept on this bench or on the plant's server."));
    addOptions(p);
    p.addHelpOption();
}

// --history-sync: the bench's own history to the server named by --database
// or by the settings.
int sync(const QCommandLineParser &p, const std::optional<HistoryTarget> &iniServer, std::FILE *out, std::FILE *err)
{
    // --database wins over the server from the settings. That one is only the starting value, and
    // it may be empty.
    std::optional<HistoryTarget> server = iniServer;
    if (p.isSet(QStringLiteral("database"))) {
        QString why;
        server = HistoryTarget::parse(p.value(QStringLiteral("database")), &why);
        // An SQLite file is a valid --database elsewhere, so a successful parse is not enough
        // here. A target that parses but is no server gets the fixed message, one that does not
        // parse gets the parser's own reason.
        if (!server || !server->isServer()) {
            say(err, QStringLiteral("vodrik2: --database: %1\nTry 'vodrik2 --help'.\n")
                         .arg(server ? QStringLiteral("--history-sync needs a postgresql:// URL") : why));
            return kUsage;
        }
    }
    if (!server) {
        say(err, QStringLiteral("vodrik2: --history-sync: no server named ([HISTORY] Database= or --database)\n"));
        return kUsage;
    }
    const HistoryTarget localTarget = HistoryTarget::localDefault();
    // A bench that has recorded nothing yet has nothing to send, which is a success with 0 runs.
    // Looking before the open also keeps an empty history file from being created.
    if (!QFileInfo::exists(localTarget.sqlitePath)) {
        say(out, QStringLiteral("0 runs uploaded to %1 (no run history yet at %2)\n")
                     .arg(server->displayName(), localTarget.sqlitePath));
        return kOk;
    }
    // The local store is opened before the server's, so a fault on the bench is reported without
    // contacting the server.
    HistoryStore local(localTarget);
    if (const QString why = local.open(); !why.isEmpty()) {
        say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(localTarget.displayName(), why));
        return kUnavailable;
    }
    HistoryStore plant(*server);
    if (const QString why = plant.open(); !why.isEmpty()) {
        say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(server->displayName(), why));
        return kUnavailable;
    }
    const UploadReport report = HistoryUpload::synchronize(local, plant);
    for (const QString &refused : report.refused)
        say(err, QStringLiteral("vodrik2: refused by the server: %1\n").arg(refused));
    // Printed even when the synchronization broke off, so the runs that did go up before the error
    // are still counted for the user.
    say(out, QStringLiteral("%1 runs uploaded to %2, %3 already there, %4 refused\n")
                 .arg(report.uploaded)
                 .arg(server->displayName())
                 .arg(report.alreadyThere)
                 .arg(report.refused.size()));
    // A broken-off synchronization outranks refusals: with 2 runs refused and an error as well,
    // the exit code is 69, not 65.
    if (!report.error.isEmpty()) {
        say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(server->displayName(), report.error));
        return kUnavailable;
    }
    return report.refused.isEmpty() ? kOk : kDataError;
}

} // namespace

namespace HistoryCommand {

// Nothing has to be parsed for this text; a parser that knows the options is enough. run prints
// the same text for --help.
QString helpText()
{
    QCommandLineParser p;
    addAllOptions(p);
    return p.helpText() + QString::fromLatin1(kExitCodes);
}

// The parser here gets no help option, so a program that puts this list into its own help does not
// show -h twice.
QString optionsText()
{
    QCommandLineParser p;
    addOptions(p);
    const QString text = p.helpText();
    // Only what follows the heading is wanted, not the usage line before it. The 9 is the length
    // of the heading: 8 characters and the newline. Where the heading is not found, for instance
    // because Qt's texts are translated, the whole text is returned.
    const qsizetype options = text.indexOf(QStringLiteral("Options:\n"));
    return options < 0 ? text : text.mid(options + 9);
}

// Looks at the raw words because the kind of application object has to be chosen before run parses
// anything. Both spellings count, --certificate FILE.pdf and --certificate=FILE.pdf.
bool drawsPages(const QStringList &args)
{
    for (const QString &a : args.mid(1)) {
        if (a == QLatin1String("--certificate") || a.startsWith(QLatin1String("--certificate=")))
            return true;
        // After a bare -- the parser takes every word as a positional argument, so nothing behind
        // it can be an option.
        if (a == QLatin1String("--"))
            break;
    }
    return false;
}

// True for each of the five modes that run tells apart; a new mode has to be added here too. Only
// --history-import takes a value, so only it is also looked for with an equals sign. Options that
// merely refine a question, such as --unit, do not count.
bool wanted(const QStringList &args)
{
    for (const QString &a : args.mid(1)) {
        if (a == QLatin1String("--history") || a == QLatin1String("--history-import") ||
            a.startsWith(QLatin1String("--history-import=")) || a == QLatin1String("--history-sync") ||
            a == QLatin1String("--history-prune") || a == QLatin1String("--history-check"))
            return true;
        if (a == QLatin1String("--"))
            break;
    }
    return false;
}

// The order of the steps matters: help comes before the checks on combinations, those come before
// a store is opened, and each action returns by itself so that none falls through into the next.
int run(const QStringList &args, std::FILE *out, std::FILE *err)
{
    QCommandLineParser p;
    addAllOptions(p);
    // Returns the code as well as printing the reason, so a failed check is a single return
    // statement.
    const auto usage = [err](const QString &why) {
        say(err, QStringLiteral("vodrik2: %1\nTry 'vodrik2 --help'.\n").arg(why));
        return kUsage;
    };
    // parse, unlike process, neither prints nor ends the program, so errors go to the caller's
    // stream and come back as an exit code.
    if (!p.parse(args))
        return usage(p.errorText());
    // addHelpOption brings --help-all along with --help, and after a plain parse both have to be
    // acted on by hand.
    if (p.isSet(QStringLiteral("help")) || p.isSet(QStringLiteral("help-all"))) {
        say(out, helpText());
        return kOk;
    }
    if (!p.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(p.positionalArguments().first()));
    const bool importing = p.isSet(QStringLiteral("history-import"));
    const bool syncing = p.isSet(QStringLiteral("history-sync"));
    const bool pruning = p.isSet(QStringLiteral("history-prune"));
    const bool checking = p.isSet(QStringLiteral("history-check"));
    // Counts the modes given; two or more contradict each other. None at all passes this check and
    // is treated like --history, except where an option below insists on it.
    if (int(importing) + int(syncing) + int(pruning) + int(checking) + int(p.isSet(QStringLiteral("history"))) > 1)
        return usage(QStringLiteral("--history, --history-import, --history-sync, --history-prune and "
                                    "--history-check exclude each other"));
    QString pruneBefore;
    if (pruning) {
        // Prune compares this UTC text with the runs' start_utc. An empty result ends here as a
        // usage error, so no deletion starts without a cutoff.
        pruneBefore = HistoryQuery::sinceUtcText(p.value(QStringLiteral("before")));
        if (pruneBefore.isEmpty())
            return usage(QStringLiteral("--history-prune needs --before DATE (2026-01-01 or 2026-01-01T08:00)"));
    } else if (p.isSet(QStringLiteral("before"))) {
        // Refused rather than ignored, since beside --history it would look like a filter that had
        // been applied.
        return usage(QStringLiteral("--before goes with --history-prune"));
    }
    // The plant's server as the bench's settings name it: the history that
    // --history asks when --settings-dir is given, where --history-sync sends.
    std::optional<HistoryTarget> iniServer;
    // Synchronizing reads the settings even without --settings-dir, from the program's own
    // directory. The other modes read them only when the option is given, so a plain --history
    // stays on the bench's own database.
    if (p.isSet(QStringLiteral("settings-dir")) || syncing) {
        const QString dir = p.isSet(QStringLiteral("settings-dir")) ? p.value(QStringLiteral("settings-dir"))
                                                                    : QCoreApplication::applicationDirPath();
        if (!QFileInfo(dir).isDir())
            return usage(QStringLiteral("--settings-dir \"%1\": no such directory").arg(dir));
        QString why;
        iniServer = HistoryTarget::serverFromIni(dir, &why);
        // Only a reason given in why is an error. No server and no reason is accepted:
        // synchronizing then depends on --database, and the other modes fall back to the local
        // history. A setting that gives a reason stops the run even if --database is present.
        if (!why.isEmpty())
            return usage(QStringLiteral("%1 in %2").arg(why, QDir(dir).filePath(QStringLiteral("Vodrik2.INI"))));
    }
    // Leaves before the format and filter options are read: the upload covers the whole history
    // and prints its own summary.
    if (syncing)
        return sync(p, iniServer, out, err);

    // The default has to be told apart from an explicit --format table further down, where --loops
    // replaces the one and refuses the other.
    HistoryOutput::Format format = HistoryOutput::Format::Table;
    if (p.isSet(QStringLiteral("format"))) {
        const QString f = p.value(QStringLiteral("format"));
        if (f == QLatin1String("csv"))
            format = HistoryOutput::Format::Csv;
        else if (f == QLatin1String("json"))
            format = HistoryOutput::Format::Json;
        else if (f != QLatin1String("table"))
            return usage(QStringLiteral("--format \"%1\": expected table, csv or json").arg(f));
    }
    // The unit stays unset unless its option is given, so "not asked for" differs from an empty
    // serial number. The certificate check below relies on that.
    RunFilter filter;
    if (p.isSet(QStringLiteral("unit")))
        filter.unit = p.value(QStringLiteral("unit"));
    if (p.isSet(QStringLiteral("since"))) {
        filter.sinceUtc = HistoryQuery::sinceUtcText(p.value(QStringLiteral("since")));
        if (filter.sinceUtc.isEmpty())
            return usage(QStringLiteral("--since \"%1\": expected a date such as 2026-12-01 or 2026-12-01T08:00")
                             .arg(p.value(QStringLiteral("since"))));
    }
    filter.failedOnly = p.isSet(QStringLiteral("failed"));
    if (p.isSet(QStringLiteral("part")))
        filter.part = p.value(QStringLiteral("part"));
    const bool byLoop = p.isSet(QStringLiteral("by-loop"));
    const bool perUnit = p.isSet(QStringLiteral("units"));
    const bool yield = p.isSet(QStringLiteral("yield"));
    const bool loopRows = p.isSet(QStringLiteral("loops"));
    if (int(byLoop) + int(perUnit) + int(yield) + int(loopRows) > 1)
        return usage(QStringLiteral("--by-loop, --units, --yield and --loops exclude each other"));
    if ((perUnit || yield || loopRows) && !p.isSet(QStringLiteral("history")))
        return usage(QStringLiteral("--units, --yield and --loops go with --history"));
    // Loop rows have no table form, so without --format they become CSV. This must come before the
    // next check, which would otherwise refuse a plain --loops because of the initial Table.
    if (loopRows && !p.isSet(QStringLiteral("format")))
        format = HistoryOutput::Format::Csv;
    if (loopRows && format == HistoryOutput::Format::Table)
        return usage(QStringLiteral("--loops writes --format csv or json"));
    const bool certificate = p.isSet(QStringLiteral("certificate"));
    // The certificate is the whole answer and concerns one unit, so the other views are refused
    // beside it. This check also guarantees the unit that is dereferenced when the certificate is
    // written.
    if (certificate && (!p.isSet(QStringLiteral("history")) || !filter.unit || byLoop || perUnit || yield || loopRows))
        return usage(QStringLiteral("--certificate FILE.pdf goes with --history --unit SN"));
    if (p.isSet(QStringLiteral("limit"))) {
        bool ok = false;
        const int n = p.value(QStringLiteral("limit")).toInt(&ok);
        // Text such as abc and numbers too large for an int fail the conversion; 0 and -3 convert
        // but are refused by the range.
        if (!ok || n < 1)
            return usage(
                QStringLiteral("--limit \"%1\": expected a positive number").arg(p.value(QStringLiteral("limit"))));
        filter.limit = n;
    } else if (!byLoop && !perUnit && !yield && !loopRows) {
        // Only the plain list is cut by default. Sums, units, yields or exported rows over just 20
        // runs would pass for figures over all of them, so those views keep the filter's own
        // default.
        filter.limit = 20;
    }

    // Order of preference: --database, then the server from the settings, then the bench's own
    // file.
    HistoryTarget target = iniServer ? *iniServer : HistoryTarget::localDefault();
    if (p.isSet(QStringLiteral("database"))) {
        QString why;
        const std::optional<HistoryTarget> named = HistoryTarget::parse(p.value(QStringLiteral("database")), &why);
        // A target that does not parse is an error instead of a fall back, so a mistyped URL never
        // gets an answer from a different history.
        if (!named)
            return usage(QStringLiteral("--database: %1").arg(why));
        target = *named;
    }

    // Opening a missing SQLite file would create it, so its existence is tested first. A server
    // can only be tried by opening it. Importing is exempt because it may be what starts the
    // history.
    if (!importing && !target.isServer() && !QFileInfo::exists(target.sqlitePath)) {
        // Asking creates nothing: an empty answer, and where the history would be.
        say(err, QStringLiteral("vodrik2: no run history yet at %1\n").arg(target.sqlitePath));
        // Pruning and checking have no rows to show, so the note on the error stream is their
        // whole output, and the exit code is still success.
        if (pruning || checking)
            return kOk;
        const std::vector<RunSummary> none;
        // The empty answer keeps the chosen format so that a script can read it: loop rows give []
        // as JSON and nothing as CSV, and the other views pass through their usual formatter with
        // no rows.
        if (loopRows)
            say(out, format == HistoryOutput::Format::Json ? QStringLiteral("[]\n") : QString());
        else
            say(out, QString::fromUtf8(byLoop    ? HistoryOutput::byLoop({}, format)
                                       : perUnit ? HistoryOutput::units({}, format)
                                       : yield   ? HistoryOutput::yield({}, format)
                                                 : HistoryOutput::runs(none, format)));
        return kOk;
    }

    // The one store for all the actions below; its database is used only after open has succeeded.
    HistoryStore store(target);
    if (const QString why = store.open(); !why.isEmpty()) {
        say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(target.displayName(), why));
        return kUnavailable;
    }

    if (pruning) {
        const PruneReport report = HistoryMaintenance::prune(store, pruneBefore);
        if (!report.error.isEmpty()) {
            say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(target.displayName(), report.error));
            return kUnavailable;
        }
        // Shows the cutoff as converted, not as typed. At +02:00 a local midnight appears as 22:00
        // of the day before.
        say(out, QStringLiteral("%1 runs started before %2 deleted (%3)\n")
                     .arg(report.runs)
                     .arg(pruneBefore, target.displayName()));
        return kOk;
    }
    if (checking) {
        const CheckReport report = HistoryMaintenance::check(store);
        // Printed before the error is looked at, so differences that were found are shown even if
        // their repair then failed.
        for (const QString &difference : report.differences)
            say(out, difference + QLatin1Char('\n'));
        if (!report.error.isEmpty()) {
            say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(target.displayName(), report.error));
            return kUnavailable;
        }
        // check repairs what it finds, so differences without an error mean that the repair was
        // committed. That still exits with 0.
        say(out, report.differences.isEmpty()
                     ? QStringLiteral("The per-loop sums agree with the runs (%1)\n").arg(target.displayName())
                     : QStringLiteral("%1 differences repaired (%2)\n")
                           .arg(report.differences.size())
                           .arg(target.displayName()));
        return kOk;
    }
    if (importing) {
        const QString dir = p.value(QStringLiteral("history-import"));
        // Walking a missing directory would find no files and look like a successful import of 0
        // records.
        if (!QFileInfo(dir).isDir()) {
            say(err, QStringLiteral("vodrik2: --history-import: no directory \"%1\"\n").arg(dir));
            return kUsage;
        }
        const ImportReport report = HistoryImport::importDirectory(store, dir);
        // Listed before the store's error is tested, so files rejected before the import stopped
        // are still named.
        for (const QString &failure : report.failures)
            say(err, QStringLiteral("vodrik2: not imported: %1\n").arg(failure));
        if (!report.storeError.isEmpty()) {
            say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(target.displayName(), report.storeError));
            return kUnavailable;
        }
        // The first figure counts the files that could be read as run records, so it is the sum of
        // the other two. With 10 files of which one is broken it says 9, the broken one is named
        // on the error stream, and the exit code is 65.
        say(out, QStringLiteral("%1 run records: %2 new or newer, %3 already in the history (%4)\n")
                     .arg(report.files)
                     .arg(report.written)
                     .arg(report.unchanged)
                     .arg(target.displayName()));
        return report.failures.isEmpty() ? kOk : kDataError;
    }

    // Shared by the reading actions below; it stays empty when they succeed.
    QString why;
    if (certificate) {
        const QString path = p.value(QStringLiteral("certificate"));
        why = HistoryCertificate::write(store.database(), *filter.unit, path);
        if (!why.isEmpty()) {
            say(err, QStringLiteral("vodrik2: certificate: %1\n").arg(why));
            return kUnavailable;
        }
        say(out, QStringLiteral("Certificate of unit %1 written to %2\n").arg(*filter.unit, path));
        return kOk;
    }
    if (loopRows) {
        // The export gets the stream itself, whereas the other views are built up as one byte
        // array.
        why = LoopExport::write(store.database(), filter, format, out);
        if (!why.isEmpty()) {
            say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(target.displayName(), why));
            return kUnavailable;
        }
        return kOk;
    }
    // The query fills why before its result is formatted. After a failed query the formatted bytes
    // are dropped, because why is tested before anything is written, so the output stream never
    // carries an empty table that stands for an error.
    QByteArray answer;
    if (byLoop)
        answer = HistoryOutput::byLoop(HistoryQuery::byLoop(store.database(), filter, &why), format);
    else if (perUnit)
        answer = HistoryOutput::units(HistoryQuery::units(store.database(), filter, &why), format);
    else if (yield)
        answer = HistoryOutput::yield(HistoryQuery::yield(store.database(), filter, &why), format);
    else
        answer = HistoryOutput::runs(HistoryQuery::runs(store.database(), filter, &why), format);
    if (!why.isEmpty()) {
        say(err, QStringLiteral("vodrik2: history %1: %2\n").arg(target.displayName(), why));
        return kUnavailable;
    }
    // The formatter's bytes are UTF-8 already, so they go out directly instead of through say.
    std::fwrite(answer.constData(), 1, std::size_t(answer.size()), out);
    return kOk;
}

} // namespace HistoryCommand
