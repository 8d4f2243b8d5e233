/*
 * Strips a start with raised rights of what its caller could steer. isPrivileged() decides,
 * dropCapabilities() empties the capability sets and reads them back, and the other two functions
 * filter the environment and argv in place. The filters have opposite defaults: an environment
 * variable goes unless it is listed, an argument stays unless it is listed. isPrivileged() has to
 * be asked before the environment is filtered, since the variable it reads is not on the kept
 * list.
 */
#include "core/privilegedstart.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

namespace PrivilegedStart {

namespace {

// Variables that name no code: where the display is, the language, the
// user's directories, how large to draw.
bool isSafeVariable(const QByteArray &name, const QByteArray &value)
{
    static const char *const kept[] = {"DISPLAY",
                                       "XAUTHORITY",
                                       "WAYLAND_DISPLAY",
                                       "XDG_RUNTIME_DIR",
                                       "XDG_DATA_HOME",
                                       "XDG_CONFIG_HOME",
                                       "XDG_CACHE_HOME",
                                       "XDG_STATE_HOME",
                                       "HOME",
                                       "USER",
                                       "LOGNAME",
                                       "LANG",
                                       "LANGUAGE",
                                       "TZ",
                                       "PATH",
                                       "TERM",
                                       "NO_COLOR",
                                       "COLUMNS",
                                       "QT_SCALE_FACTOR",
                                       "QT_SCREEN_SCALE_FACTORS",
                                       "QT_ENABLE_HIGHDPI_SCALING",
                                       "QT_FONT_DPI"};
    for (const char *k : kept) {
        if (name == k)
            return true;
    }
    if (name.startsWith("LC_"))
        return true;
    // A platform by name only: the plugin then comes from the system's own
    // directory, and no option after a colon reaches it.
    if (name == "QT_QPA_PLATFORM")
        return value == "xcb" || value == "wayland" || value == "offscreen";
    return false;
}

// Qt's options that load code or read files of the caller's choosing; each
// takes a value, as the next argument or after "=".
bool isCodeChoosingOption(const char *arg)
{
    if (arg[0] != '-')
        return false;
    const char *name = arg + (arg[1] == '-' ? 2 : 1);
    static const char *const options[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "style",    "stylesheet",         "qmljsdebugger"};
    for (const char *option : options) {
        const std::size_t n = std::strlen(option);
        // The name must end where the match ends: "platformtheme" begins with "platform", but its
        // next character is "t", so only its own entry matches it.
        if (std::strncmp(name, option, n) == 0 && (name[n] == '\0' || name[n] == '='))
            return true;
    }
    return std::strcmp(name, "testability") == 0;
}

bool takesNextArgument(const char *arg)
{
    // "-style=x" carries its value and "-testability" has none, so neither may swallow the
    // argument after it.
    return std::strchr(arg, '=') == nullptr && std::strcmp(arg + (arg[1] == '-' ? 2 : 1), "testability") != 0;
}

} // namespace

bool isPrivileged()
{
    if (::getauxval(AT_SECURE) != 0)
        return true;
    const char *asked = std::getenv("VODRIK2_PRIVILEGED_START");
    return asked != nullptr && std::strcmp(asked, "1") == 0;
}

bool dropCapabilities()
{
    // The bounding set first, while a right to change it may still be held
    // (only with CAP_SETPCAP; without it nothing can be gained from it anyway).
    for (int cap = 0; cap <= 63; ++cap)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // The pid 0 means the calling thread. Threads already running would keep their capabilities,
    // so this belongs before any other is started.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the 64 capability bits over two 32-bit elements, hence the arrays of two.
    __user_cap_data_struct none[2] = {};
    if (::syscall(SYS_capset, &header, none) != 0)
        return false;
    __user_cap_data_struct left[2] = {};
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    if (::syscall(SYS_capget, &header, left) != 0)
        return false;
    for (const auto &set : left) {
        if (set.effective != 0 || set.permitted != 0 || set.inheritable != 0)
            return false;
    }
    return true;
}

QStringList keepOnlySafeEnvironment()
{
    QStringList removed;
    // Names are gathered first because unsetenv() changes the environ array, and removing during
    // the walk could skip entries.
    QList<QByteArray> names;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray text(*entry);
        const qsizetype equals = text.indexOf('=');
        const QByteArray name = equals < 0 ? text : text.left(equals);
        if (!isSafeVariable(name, equals < 0 ? QByteArray() : text.mid(equals + 1)))
            names.append(name);
    }
    for (const QByteArray &name : std::as_const(names)) {
        ::unsetenv(name.constData());
        removed.append(QString::fromLatin1(name));
    }
    return removed;
}

int withoutCodeChoosingOptions(int argc, char **argv, QStringList *removed)
{
    // The next slot to write. It never gets ahead of i, so argv can be compacted in place; argv[0]
    // stays without being looked at.
    int kept = argc > 0 ? 1 : 0;
    for (int i = 1; i < argc; ++i) {
        // What follows "--" is no option, so it is copied unread, together with the "--" itself.
        if (std::strcmp(argv[i], "--") == 0) {
            while (i < argc)
                argv[kept++] = argv[i++];
            break;
        }
        if (!isCodeChoosingOption(argv[i])) {
            argv[kept++] = argv[i];
            continue;
        }
        if (removed)
            removed->append(QString::fromLocal8Bit(argv[i]));
        // For {"prog", "-style", "x", "-v"} the "x" is stepped over, argv becomes {"prog", "-v"}
        // and the result is 2. An option in last place has no value to skip.
        if (takesNextArgument(argv[i]) && i + 1 < argc)
            ++i;
    }
    // Keeps the rule that argv[argc] is null; with nothing removed it holds already.
    if (kept < argc)
        argv[kept] = nullptr;
    return kept;
}

} // namespace PrivilegedStart
