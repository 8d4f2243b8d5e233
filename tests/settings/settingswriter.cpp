// A second process writing the settings file through the store, for the
// tests that need one: two writers at once, or a writer under a file size
// limit (a full disk) in a directory that takes no new file.
//
//   settings_writer <dir> <prefix> <count>            writes <prefix><i>=v<i>
//   settings_writer <dir> <name> <value> <fsize-limit> one value, file size limited
//
// Exit 0: every write done; 1: a write raised (its message on stderr); 64: usage.

#include "support/withoutdacoverride.h"
#include "core/errors.h"
#include "settings/tinireg.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: settings_writer DIR PREFIX COUNT | DIR NAME VALUE FSIZE-LIMIT\n");
        return 64;
    }
    WithoutDacOverride asOrdinaryUser;
    if (args.size() == 5) {
        // Past the limit a write fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlim_t limit = args.at(4).toULongLong();
        const rlimit fsize{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &fsize) != 0)
            return 64;
    }
    TIniReg store(nullptr);
    store.setIsIni(true);
    store.setPath(args.at(1) + u'/');
    store.setKey(QStringLiteral("Vodrik2"));
    store.setSubKey(QStringLiteral("MAIN"));
    try {
        if (args.size() == 5) {
            store.WriteString(args.at(2), args.at(3));
        } else {
            const int count = args.at(3).toInt();
            for (int i = 0; i < count; ++i)
                store.WriteString(args.at(2) + QString::number(i), QStringLiteral("v%1").arg(i));
        }
    } catch (const Exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
