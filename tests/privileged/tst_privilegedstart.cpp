// The program started with more rights than its caller: nothing the caller
// puts in the environment or on the command line may make it load code.
// Each case plants a plugin that leaves a mark when it is loaded, names it
// the way a caller could, and starts a private copy of the program either
// with the start marked privileged (VODRIK2_PRIVILEGED_START=1) or, as root,
// as a real secure-exec: the copy given cap_sys_rawio and started as an
// unprivileged user.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

enum class Start { Plain, Marked, Capability };

struct Attack {
    QStringList environment; // "@" stands for the plugin directory
    QStringList arguments;
};

class PrivilegedStartTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callersPluginNotLoaded_data();
    void callersPluginNotLoaded();
    void pluginLoadsForAnOrdinaryStart();

private:
    struct Outcome {
        bool loaded = false;
        bool windowUp = false;
        QString capabilities; // CapPrm and CapEff of the running program, as root sees them
        QString errors;
    };
    Outcome startWith(Start start, const QString &markerPlugin, const QString &kind, const Attack &attack);
};

QString markerOf(const QString &kind)
{
    if (kind == u"platforms"_qs)
        return QStringLiteral(PLATFORM_MARKER);
    if (kind == u"platformthemes"_qs)
        return QStringLiteral(THEME_MARKER);
    return QStringLiteral(STYLE_MARKER);
}

QString capabilityLines(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapPrm:") || line.startsWith("CapEff:"))
            lines.append(QString::fromLatin1(line.simplified()));
    }
    return lines.join(u"; "_qs);
}

} // namespace

PrivilegedStartTest::Outcome PrivilegedStartTest::startWith(Start start, const QString &markerPlugin,
                                                            const QString &kind, const Attack &attack)
{
    Outcome outcome;
    QTemporaryDir dir;
    if (!dir.isValid())
        return outcome;
    const QString plugins = dir.filePath(QStringLiteral("plugins"));
    const QString program = dir.filePath(QStringLiteral("program/vodrik2"));
    QDir().mkpath(plugins + u'/' + kind);
    QDir().mkpath(dir.filePath(QStringLiteral("program")));
    if (!QFile::copy(markerPlugin, plugins + u'/' + kind + u"/libmarker.so"_qs) ||
        !QFile::copy(QStringLiteral(VODRIK2_PATH), program))
        return outcome;
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const QString &entry : attack.environment) {
        const qsizetype equals = entry.indexOf(u'=');
        env.insert(entry.left(equals), QString(entry.mid(equals + 1)).replace(u'@', plugins));
    }
    QStringList arguments;
    for (const QString &argument : attack.arguments)
        arguments.append(QString(argument).replace(u'@', plugins));

    QProcess process;
    process.setWorkingDirectory(dir.path());
    switch (start) {
    case Start::Plain:
        process.setProgram(program);
        break;
    case Start::Marked:
        env.insert(QStringLiteral("VODRIK2_PRIVILEGED_START"), QStringLiteral("1"));
        process.setProgram(program);
        break;
    case Start::Capability: {
        // The user "nobody" must reach and write the private tree.
        for (const QString &d : {dir.path(), plugins, plugins + u'/' + kind, dir.filePath(QStringLiteral("program"))})
            QFile::setPermissions(d, QFileDevice::Permissions(0x7777));
        if (QProcess::execute(QStringLiteral("setcap"), {QStringLiteral("cap_sys_rawio+ep"), program}) != 0)
            return outcome;
        process.setProgram(QStringLiteral("setpriv"));
        arguments.prepend(program);
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                    arguments;
        break;
    }
    }
    process.setArguments(arguments);
    process.setProcessEnvironment(env);
    process.start();
    if (!process.waitForStarted())
        return outcome;
    // Either the program gives up (no display it may use) or its window
    // comes up: it writes the loop wait into the settings file beside it.
    const QString settings = dir.filePath(QStringLiteral("program/Vodrik2.INI"));
    QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning || QFile::exists(settings); }, 60000);
    outcome.windowUp = process.state() == QProcess::Running;
    if (outcome.windowUp)
        outcome.capabilities = capabilityLines(process.processId());
    process.kill();
    process.waitForFinished();
    outcome.errors = QString::fromLocal8Bit(process.readAllStandardError()).left(2000);
    outcome.loaded = QFile::exists(plugins + u"/loaded"_qs);
    return outcome;
}

void PrivilegedStartTest::callersPluginNotLoaded_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");

    struct Row {
        const char *name;
        const char *kind;
        QStringList environment;
        QStringList arguments;
    };
    const QList<Row> rows = {
        {"platform plugin by QT_PLUGIN_PATH", "platforms", {u"QT_PLUGIN_PATH=@"_qs, u"QT_QPA_PLATFORM=marker"_qs}, {}},
        {"platform plugin by QT_QPA_PLATFORM_PLUGIN_PATH",
         "platforms",
         {u"QT_QPA_PLATFORM_PLUGIN_PATH=@/platforms"_qs, u"QT_QPA_PLATFORM=marker"_qs},
         {}},
        {"platform plugin by -platformpluginpath",
         "platforms",
         {},
         {u"-platformpluginpath"_qs, u"@/platforms"_qs, u"-platform"_qs, u"marker"_qs}},
        {"theme plugin by QT_QPA_PLATFORMTHEME",
         "platformthemes",
         {u"QT_PLUGIN_PATH=@"_qs, u"QT_QPA_PLATFORM=offscreen"_qs, u"QT_QPA_PLATFORMTHEME=marker"_qs},
         {}},
        {"style plugin by QT_STYLE_OVERRIDE",
         "styles",
         {u"QT_PLUGIN_PATH=@"_qs, u"QT_QPA_PLATFORM=offscreen"_qs, u"QT_STYLE_OVERRIDE=marker"_qs},
         {}},
        {"style plugin by -style",
         "styles",
         {u"QT_QPA_PLATFORM=offscreen"_qs, u"QT_PLUGIN_PATH=@"_qs},
         {u"-style=marker"_qs}},
    };
    for (const Row &row : rows) {
        QTest::addRow("marked start, %s", row.name)
            << Start::Marked << QString::fromLatin1(row.kind) << row.environment << row.arguments;
        QTest::addRow("capability, %s", row.name)
            << Start::Capability << QString::fromLatin1(row.kind) << row.environment << row.arguments;
    }
}

void PrivilegedStartTest::callersPluginNotLoaded()
{
    QFETCH(Start, start);
    QFETCH(QString, kind);
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    if (start == Start::Capability && ::geteuid() != 0)
        QSKIP("a real secure-exec needs root to give the copy a capability and start it as another user");
    if (start == Start::Capability &&
        QProcess::execute(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("command -v setcap && command -v setpriv")}) != 0)
        QSKIP("setcap or setpriv missing");

    const Outcome outcome = startWith(start, markerOf(kind), kind, {environment, arguments});
    QVERIFY2(!outcome.loaded, qPrintable(u"the caller's plugin was loaded: "_qs + outcome.errors));
    if (start == Start::Capability && outcome.windowUp) {
        // The window runs with no rights left at all.
        QCOMPARE(outcome.capabilities, u"CapPrm: 0000000000000000; CapEff: 0000000000000000"_qs);
    }
}

// Without it the cases above would show nothing: the same plugins, named
// the same way, are loaded by an ordinary start.
void PrivilegedStartTest::pluginLoadsForAnOrdinaryStart()
{
    const Outcome platform = startWith(Start::Plain, markerOf(u"platforms"_qs), u"platforms"_qs,
                                       {{u"QT_PLUGIN_PATH=@"_qs, u"QT_QPA_PLATFORM=marker"_qs}, {}});
    QVERIFY2(platform.loaded, qPrintable(platform.errors));
    const Outcome theme =
        startWith(Start::Plain, markerOf(u"platformthemes"_qs), u"platformthemes"_qs,
                  {{u"QT_PLUGIN_PATH=@"_qs, u"QT_QPA_PLATFORM=offscreen"_qs, u"QT_QPA_PLATFORMTHEME=marker"_qs}, {}});
    QVERIFY2(theme.loaded, qPrintable(theme.errors));
}

QTEST_GUILESS_MAIN(PrivilegedStartTest)
#include "tst_privilegedstart.moc"
