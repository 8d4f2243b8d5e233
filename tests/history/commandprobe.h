#pragma once
// A history command line run in the test's own process, as main() runs it:
// its exit code and what it wrote to standard output and error.

#include "history/historycommand.h"

#include <QByteArray>
#include <QStringList>
#include <cstdio>

struct Answer {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

inline QByteArray readAll(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

inline Answer ask(QStringList args)
{
    args.prepend(QStringLiteral("vodrik2"));
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    Answer a;
    a.code = HistoryCommand::run(args, out, err);
    a.out = readAll(out);
    a.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return a;
}
