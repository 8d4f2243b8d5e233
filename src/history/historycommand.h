#pragma once
// vodrik2's history questions on the command line:
//
//   vodrik2 --history [--unit SN] [--part PN] [--since DATE] [--failed]
//           [--by-loop | --units | --yield | --loops]
//           [--limit N] [--format table|csv|json] [--database URL]
//   vodrik2 --history --unit SN --certificate FILE.pdf
//   vodrik2 --history-import DIR [--database URL]
//
// Runs without a window or an event loop; the answer goes to standard output,
// problems to standard error.

#include <QString>
#include <QStringList>
#include <cstdio>

namespace HistoryCommand {

// The command line asks a history question (--history or --history-import).
bool wanted(const QStringList &args);
// The command line writes a PDF (--certificate): it needs a
// QGuiApplication, on the offscreen platform (no display needed).
bool drawsPages(const QStringList &args);
// The options of the history questions and their exit codes, as
// `vodrik2 --history --help` prints them.
QString helpText();
// The same options alone, one per line, for vodrik2's own --help.
QString optionsText();
// args: the program name first. Returns the exit code. The history asked is
// the bench's own unless --database names another (the plant's server).
int run(const QStringList &args, std::FILE *out = stdout, std::FILE *err = stderr);

} // namespace HistoryCommand
