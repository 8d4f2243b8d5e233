// The settings store: the INI facility on good and bad files, TIniReg's
// open/close rules in both modes, and the registry mode's limits and messages
// over a temporary settings file.

#include "support/syncwatch.h"
#include "support/withoutdacoverride.h"
#include "core/errors.h"
#include "ports/comportmap.h"
#include "settings/durablewrite.h"
#include "settings/einifileexception.h"
#include "settings/fileidentity.h"
#include "settings/inifile.h"
#include "settings/registrystore.h"
#include "settings/settingsfilelock.h"
#include "settings/tinireg.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

// A file that is missing or can't be opened gives the same empty array as an empty file, so a
// comparison with non-empty text also shows that the file exists, while an empty result doesn't
// tell the cases apart. The open is without text mode, so CR and NUL bytes arrive as they are
// stored.
QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates and writes in place, so an existing file keeps its inode, unlike with
// replaceWithoutLock. The checks inside return from this helper, not from the test that called it:
// a failure is recorded, but the caller runs on. The file closes on return, so its text is there
// for the next reader.
void writeAll(const QString &fileName, const QByteArray &data)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

// A program that takes no lock replacing the file.
void replaceWithoutLock(const QString &fileName, const QByteArray &data)
{
    // QSaveFile collects the text in a temporary file and commit() renames that over the name, so
    // the settings file gets a new inode while its content changes. Without the commit the new
    // text would be dropped when the object goes out of scope.
    QSaveFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
    QVERIFY(file.commit());
}

// The entries of a directory, the settings file's lock file left out.
QStringList entriesBesideLock(const QString &dir, QDir::Filters filters = QDir::AllEntries | QDir::System)
{
    // QDir::System is part of the default filter because entryList otherwise leaves out FIFOs,
    // devices and broken links, which some tests put under the settings file's name. Hidden names
    // aren't in the default; a test that looks for leftover temporary files under dot names has to
    // add QDir::Hidden itself.
    QStringList entries = QDir(dir).entryList(filters | QDir::NoDotAndDotDot);
    entries.removeIf([](const QString &name) { return name.endsWith(QStringLiteral(".lock")); });
    return entries;
}

// A file-backed hive that writes down every key it is asked to open or close
// (into a log that outlives it), and can be told to fail a close.
class RecordingHive : public RegistryStore {
public:
    RecordingHive(const QString &fileName, QStringList *log) : RegistryStore(fileName, QSettings::IniFormat), m_log(log)
    {
    }
    // The call is logged before the base class tries it, so a refused open appears in the log too.
    // The method can be const and still append, since only the pointer to the list is a member,
    // not the list.
    bool createKey(const QString &path) const override
    {
        *m_log << QStringLiteral("open ") + path;
        return RegistryStore::createKey(path);
    }
    bool closeKey(const QString &path) const override
    {
        *m_log << QStringLiteral("close ") + path;
        // With failClose set the base class isn't reached, so the key stays open underneath while
        // the caller is told that the close failed. The attempt is in the log all the same.
        return !failClose && RegistryStore::closeKey(path);
    }
    // Public so that a test can switch it while a TIniReg already owns the hive: on to make a
    // close fail, off again to let the next one through.
    bool failClose = false;

private:
    // Borrowed, not owned. The hive logs a close while its store is being destroyed, so the list
    // has to live longer than the store's owner.
    QStringList *m_log;
};

// Runs the operation and gives back the message of the exception it raised. When nothing is raised
// the marker text comes back, so a comparison with an expected message fails instead of passing by
// accident. An exception that isn't an E, or derived from it, isn't caught here and goes on to the
// caller.
template <typename E, typename F>
QString messageOf(F &&operation)
{
    try {
        operation();
    } catch (const E &e) {
        return e.message();
    }
    return QStringLiteral("<nothing raised>");
}

// The same section that settings_writer sets as its SubKey, so values saved by the second process
// can be read back through this name.
const QString kSection = QStringLiteral("MAIN");

} // namespace

// Qt Test runs the private slots as test functions, once per row where a slot of the same name
// ending in _data supplies rows. A test gets a fresh directory and a fresh owner from init(),
// builds its stores under that owner and compares the file's bytes with what the store reports.
// The INI tests work on <key>.INI in the directory, the registry tests on a hive file in its
// "hive" folder, so no real settings are touched.
class TestSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    // INI mode
    void iniFileAndSection_data();
    void iniFileAndSection();
    void writesReachDiskAtOnce_data();
    void writesReachDiskAtOnce();
    void readInteger_data();
    void readInteger();
    void keyOrderKept();
    void otherSectionsAndCommentsSurvive();
    void settingKeyReopens();
    void noFileObjectBeforeOpen();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void unstorableNamesRaise_data();
    void unstorableNamesRaise();
    void badFiles_data();
    void badFiles();
    void unwritableFile_data();
    void unwritableFile();
    void readOnlyDirectoryWritesInPlace();
    void newTextIsOnDiskBeforeItsName_data();
    void newTextIsOnDiskBeforeItsName();
    void heldLockWaitsThenFails();
    void rewriteKeepsEveryOtherLine_data();
    void rewriteKeepsEveryOtherLine();
    void utf16FileIsNeverRewritten_data();
    void utf16FileIsNeverRewritten();
    void utf8SignatureMeansUtf8();
    void secondWriterMeanwhile_data();
    void secondWriterMeanwhile();
    void secondWriterNeverStops();
    void storedValueIsNotWrittenAgain();
    void editInTheSameSecondIsSeen();
    void nameInAnotherCase();
    void nameInAnotherCaseInReadOnlyDirectory();
    void symbolicLinks_data();
    void symbolicLinks();
    void twoProcessesKeepEveryValue();
    void swapWhileQueuedIsNotFollowed_data();
    void swapWhileQueuedIsNotFollowed();
    void lockFileThatIsNoFileIsRefused_data();
    void lockFileThatIsNoFileIsRefused();
    void memberSavesRootsFileInStickyDirectory();
    void fullDiskLeavesOldOrNewFile_data();
    void fullDiskLeavesOldOrNewFile();

    // registry mode
    void registryKeyPath_data();
    void registryKeyPath();
    void registryOpensKeyThenSubKey();
    void registryFailedOpenKeepsNewValue();
    void registryLimits_data();
    void registryLimits();
    void registryIntegers();
    void registryWithoutOpenKey();
    void registryCloseFailure();
    void registryUnreachableHive();
    void registryOpenCreatesTheKey();
    void registryMultiString_data();
    void registryMultiString();
    void registryDefaultValue();

private:
    TIniReg *iniStore(const QString &key, const QString &subKey);
    // A hive passed in changes hands: the returned store owns it. A test may go on using its raw
    // pointer, for instance to set failClose, but not after the store is gone.
    TIniReg *registryStore(RegistryStore *hive = nullptr);
    QString iniName(const QString &key) const { return m_dir->path() + u'/' + key + QStringLiteral(".INI"); }
    // The hive sits in a folder of its own, which lets registryUnreachableHive put a plain file in
    // the folder's place and so make the hive impossible to create.
    QString hiveFile() const { return m_dir->path() + QStringLiteral("/hive/registry.conf"); }
    // Looks into the hive past TIniReg, through a QSettings of its own. Keys are written with "/"
    // here, where TIniReg takes a backslash: its "Software\Test" with the name "Low" is
    // "Software/Test/Low".
    QVariant hiveValue(const QString &key) const { return QSettings(hiveFile(), QSettings::IniFormat).value(key); }

    // Declared before m_owner on purpose of order: members are destroyed in reverse, so the stores
    // under m_owner close their files before the directory holding them is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QObject> m_owner;
};

// Qt Test calls this before each test function, and again for each data row, so rows don't see one
// another's files.
void TestSettings::init()
{
    // Replacing the owner first deletes the stores of the previous test, closing whatever they
    // held open, while their directory still exists. The next line then removes that directory
    // with the old QTemporaryDir.
    m_owner = std::make_unique<QObject>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("hive")));
}

// Gives a store opened on <temporary directory>/<key>.INI. The order matters: setKey and setSubKey
// open with the mode and path stored by then, so setIsIni and setPath have to come first. The
// store is a child of m_owner and dies with it; the caller doesn't delete it.
TIniReg *TestSettings::iniStore(const QString &key, const QString &subKey)
{
    auto *store = new TIniReg(m_owner.get());
    store->setIsIni(true);
    // The separator is part of the path: the store puts the file name straight behind it, so
    // "/tmp/x/" and the key "Cfg" give "/tmp/x/Cfg.INI".
    store->setPath(m_dir->path() + u'/');
    store->setKey(key);
    store->setSubKey(subKey);
    return store;
}

// The store comes back with no key open, and registry mode needs no call to setIsIni. The tests
// open a key through setKey or setSubKey themselves, because the order of those two calls is part
// of what they check.
TIniReg *TestSettings::registryStore(RegistryStore *hive)
{
    if (!hive)
        hive = new RegistryStore(hiveFile(), QSettings::IniFormat);
    return new TIniReg(m_owner.get(), std::unique_ptr<RegistryStore>(hive));
}

// ---------------------------------------------------------------- INI mode

void TestSettings::iniFileAndSection_data()
{
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("empty SubKey means section data") << QString() << QByteArray("[data]\nName=Value\n");
    QTest::newRow("SubKey names the section") << QStringLiteral("MAIN") << QByteArray("[MAIN]\nName=Value\n");
}

void TestSettings::iniFileAndSection()
{
    QFETCH(QString, subKey);
    QFETCH(QByteArray, file);
    TIniReg *store = iniStore(QStringLiteral("Cfg"), subKey);
    QVERIFY(!QFile::exists(iniName(QStringLiteral("Cfg")))); // opening touches nothing
    store->WriteString(QStringLiteral("Name"), QStringLiteral("Value"));
    QCOMPARE(readAll(iniName(QStringLiteral("Cfg"))), file);
    // Beside it only its lock file, which every writer takes.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("Cfg.INI"), QStringLiteral("Cfg.INI.lock")}));
    // isKeyOpen() speaks of a registry key: it stays false in INI mode even after a successful
    // write.
    QVERIFY(!store->isKeyOpen());
}

void TestSettings::writesReachDiskAtOnce_data()
{
    QTest::addColumn<bool>("integer");
    QTest::newRow("WriteString") << false;
    QTest::newRow("WriteInteger") << true;
}

void TestSettings::writesReachDiskAtOnce()
{
    QFETCH(bool, integer);
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    if (integer)
        store->WriteInteger(QStringLiteral("LoopWait"), 50);
    else
        store->WriteString(QStringLiteral("LoopWait"), QStringLiteral("50"));
    // Text and integer share one form in the file: the row that stored the string "50" is read
    // back as the number 50, and the row that stored the number leaves the same bytes as the
    // string. The file is compared while the store is still alive, so a write can't be waiting for
    // the store's end.
    QCOMPARE(store->ReadInteger(QStringLiteral("LoopWait"), -1), 50);
    QCOMPARE(readAll(iniName(QStringLiteral("Vodrik2"))), QByteArray("[MAIN]\nLoopWait=50\n"));

    // Pointing the store elsewhere loses nothing, and an outside edit is seen.
    store->setKey(QStringLiteral("Kestal"));
    // Going to another key and back opens the first file again, without a second file being
    // written in between.
    store->setKey(QStringLiteral("Vodrik2"));
    QCOMPARE(store->ReadInteger(QStringLiteral("LoopWait"), -1), 50);
    // The edit is made in place and "75" is as long as "50", so neither the inode nor the size
    // gives it away. The store must still return the new value on its next read.
    writeAll(iniName(QStringLiteral("Vodrik2")), "[MAIN]\nLoopWait=75\n");
    QCOMPARE(store->ReadInteger(QStringLiteral("LoopWait"), -1), 75);
}

// The default is -7, which is none of the numbers that the valid rows hold, so a fallback can't be
// mistaken for a parsed value. The limits are those of a 32-bit int: 2147483648 is one above the
// highest and gives the default, -2147483648 is the lowest and is read.
void TestSettings::readInteger_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("0x1F is hexadecimal") << QByteArray("N=0x1F") << 31;
    QTest::newRow("0X1f is hexadecimal") << QByteArray("N=0X1f") << 31;
    QTest::newRow("abc gives the default") << QByteArray("N=abc") << -7;
    QTest::newRow("missing gives the default") << QByteArray("Other=1") << -7;
    QTest::newRow("0x alone gives the default") << QByteArray("N=0x") << -7;
    QTest::newRow("empty gives the default") << QByteArray("N=") << -7;
    QTest::newRow("negative decimal") << QByteArray("N=-12") << -12;
    QTest::newRow("zero") << QByteArray("N=0") << 0;
    QTest::newRow("blanks around") << QByteArray("N=  42  ") << 42;
    QTest::newRow("out of range gives the default") << QByteArray("N=2147483648") << -7;
    QTest::newRow("lowest") << QByteArray("N=-2147483648") << std::numeric_limits<int>::min();
}

void TestSettings::readInteger()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, expected);
    writeAll(iniName(QStringLiteral("Cfg")), "[MAIN]\n" + stored + '\n');
    TIniReg *store = iniStore(QStringLiteral("Cfg"), kSection);
    QCOMPARE(store->ReadInteger(QStringLiteral("N"), -7), expected);
}

// New names go behind those already in the section, so the file's order is the order of the first
// writes: LoopWait from the integer write, then the nine names of the list. PPort has a null
// string and is still stored, as "PPort=".
void TestSettings::keyOrderKept()
{
    // The first Start on a machine without a settings file.
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    store->WriteInteger(QStringLiteral("LoopWait"), 50);
    const QList<QPair<QString, QString>> setup = {
        {QStringLiteral("Baud"), QStringLiteral("57600")}, {QStringLiteral("ComP"), QStringLiteral("1")},
        {QStringLiteral("LPort"), QStringLiteral("1")},    {QStringLiteral("PPort"), QString()},
        {QStringLiteral("Loop"), QStringLiteral("1")},     {QStringLiteral("UseComm"), QStringLiteral("N")},
        {QStringLiteral("AutoLoop"), QStringLiteral("N")}, {QStringLiteral("SendString"), QStringLiteral("Y")},
        {QStringLiteral("DoLoop"), QStringLiteral("Y")},
    };
    for (const auto &[name, value] : setup)
        store->WriteString(name, value);
    const QByteArray expected = "[MAIN]\nLoopWait=50\nBaud=57600\nComP=1\nLPort=1\nPPort=\nLoop=1\n"
                                "UseComm=N\nAutoLoop=N\nSendString=Y\nDoLoop=Y\n";
    QCOMPARE(readAll(iniName(QStringLiteral("Vodrik2"))), expected);

    // A later save rewrites the values in their places.
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("9600"));
    store->WriteString(QStringLiteral("PPort"), QStringLiteral("888"));
    // The expected text is derived by swapping two values in the earlier one, which leaves the
    // order of the names as it was. The pattern for PPort includes the line feed so that it
    // matches the empty value; replace() changes the array in place and returns it, hence the
    // chain.
    QByteArray changed = expected;
    changed.replace("Baud=57600", "Baud=9600").replace("PPort=\n", "PPort=888\n");
    QCOMPARE(readAll(iniName(QStringLiteral("Vodrik2"))), changed);
}

void TestSettings::otherSectionsAndCommentsSurvive()
{
    // Baud is replaced where it stands and Loop is new to the section. Loop goes behind the last
    // key line but before the closing comment, so the section ends up as "; keep this",
    // "Baud=57600", "Loop=3", "; at the end".
    const QString file = iniName(QStringLiteral("Vodrik2"));
    writeAll(file, "; written by hand\n\n[PORTS]\n; the simulator's pair\nCOM1=/dev/pts/7\nIOPorts=/tmp/port\n"
                   "[MAIN]\n; keep this\nBaud=9600\n; at the end\n");
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("57600"));
    store->WriteString(QStringLiteral("Loop"), QStringLiteral("3"));
    const QByteArray after = readAll(file);
    for (const char *line : {"; written by hand\n", "; the simulator's pair\n", "; keep this\n", "; at the end\n"})
        QVERIFY2(after.contains(line), line);
    QVERIFY(after.endsWith("; at the end\n"));
    QVERIFY(after.indexOf("Baud=57600\n") < after.indexOf("Loop=3\n"));

    // The port layer still finds its mapping, and rewriting is stable.
    const ComPortMap ports(m_dir->path() + u'/');
    // ComPortMap gets the directory alone and finds the settings file in it by itself; the number
    // 1 asks for the name COM1 in [PORTS]. The values come from the file that the store has just
    // rewritten twice.
    QCOMPARE(ports.devicePath(1), QStringLiteral("/dev/pts/7"));
    QCOMPARE(ports.ioPortDevice(), QStringLiteral("/tmp/port"));
    store->WriteString(QStringLiteral("Loop"), QStringLiteral("3"));
    QCOMPARE(readAll(file), after);
}

// Which file a write reaches is fixed when the store opens, not when the path is set. A=1 goes to
// the old directory although the path already names the new one; after setKey A=2 goes to the new
// one, and the old file still holds A=1, so nothing was written to both.
void TestSettings::settingKeyReopens()
{
    QTemporaryDir other;
    TIniReg *store = iniStore(QStringLiteral("Cfg"), kSection);
    store->setPath(other.path() + u'/'); // stored only: the open file stays
    store->WriteString(QStringLiteral("A"), QStringLiteral("1"));
    QVERIFY(QFile::exists(iniName(QStringLiteral("Cfg"))));
    QVERIFY(!QFile::exists(other.filePath(QStringLiteral("Cfg.INI"))));

    store->setKey(QStringLiteral("Cfg")); // the same name opens afresh with the new Path
    store->WriteString(QStringLiteral("A"), QStringLiteral("2"));
    QCOMPARE(readAll(other.filePath(QStringLiteral("Cfg.INI"))), QByteArray("[MAIN]\nA=2\n"));
    QCOMPARE(readAll(iniName(QStringLiteral("Cfg"))), QByteArray("[MAIN]\nA=1\n"));

    // A new Key is stored before the open, which uses it.
    store->setPath(m_dir->path() + u'/');
    store->setKey(QStringLiteral("Next"));
    QCOMPARE(store->Key(), QStringLiteral("Next"));
    store->WriteString(QStringLiteral("B"), QStringLiteral("3"));
    QCOMPARE(readAll(iniName(QStringLiteral("Next"))), QByteArray("[MAIN]\nB=3\n"));
}

void TestSettings::noFileObjectBeforeOpen()
{
    // Built by hand, since iniStore would already open the file. Without an open file, writes in
    // INI mode are dropped silently and reads give the default; registry mode differs, as its
    // writes raise when no key is open.
    auto *store = new TIniReg(m_owner.get());
    store->setIsIni(true);
    store->setPath(m_dir->path() + u'/');
    store->WriteString(QStringLiteral("A"), QStringLiteral("1"));
    store->WriteInteger(QStringLiteral("B"), 2);
    QCOMPARE(store->ReadString(QStringLiteral("A"), QStringLiteral("d")), QStringLiteral("d"));
    QCOMPARE(store->ReadInteger(QStringLiteral("B"), 9), 9);
    QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());

    // Close in INI mode releases the file object.
    store->setKey(QStringLiteral("Cfg"));
    store->Close();
    store->WriteString(QStringLiteral("A"), QStringLiteral("1"));
    QVERIFY(!QFile::exists(iniName(QStringLiteral("Cfg"))));
}

// "line" is the whole stored line with its line feed. Blanks round a value would be trimmed on
// reading, so such a value is stored in a pair of quotes, and reading takes one pair off. That is
// why a value with quotes of its own needs a second pair: "x" is stored as ""x"" and comes back as
// "x".
void TestSettings::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QString() << QByteArray("V=\n");
    QTest::newRow("blanks around are quoted") << QStringLiteral(" 57600 ") << QByteArray("V=\" 57600 \"\n");
    QTest::newRow("ISO 8859-1 bytes") << QStringLiteral("D\u00FCsseldorf \u00B0")
                                      << QByteArray("V=D\xFCsseldorf \xB0\n");
    QTest::newRow("equals and comment marks") << QStringLiteral("a=b;c#d") << QByteArray("V=a=b;c#d\n");
    QTest::newRow("multi-line tag stays text") << QStringLiteral("<<<END") << QByteArray("V=<<<END\n");
    QTest::newRow("section-like text") << QStringLiteral("[PORTS]") << QByteArray("V=[PORTS]\n");
    QTest::newRow("value in quotes of its own") << QStringLiteral("\"x\"") << QByteArray("V=\"\"x\"\"\n");
}

void TestSettings::valuesRoundTrip()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, line);
    TIniReg *store = iniStore(QStringLiteral("Cfg"), kSection);
    store->WriteString(QStringLiteral("V"), value);
    // The second name shows that the special value ends with its line. If "[PORTS]" were taken for
    // a header, or "<<<END" for the start of a longer text, W would no longer be found in MAIN or
    // the file would differ.
    store->WriteString(QStringLiteral("W"), QStringLiteral("after"));
    QCOMPARE(readAll(iniName(QStringLiteral("Cfg"))), "[MAIN]\n" + line + "W=after\n");
    QCOMPARE(store->ReadString(QStringLiteral("V"), QStringLiteral("default")), value);
    QCOMPARE(store->ReadString(QStringLiteral("W"), QStringLiteral("default")), QStringLiteral("after"));
}

// Each row has one part that can't be stored, with the other two in order, so the refusal can be
// traced to that part. The LF row shows why: written as it stands, its value would end the line
// after "1" and add a [PORTS] section with a COM1 of its own.
void TestSettings::unstorableNamesRaise_data()
{
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    const QString ok = QStringLiteral("ok");
    QTest::newRow("name with =") << kSection << QStringLiteral("a=b") << ok;
    QTest::newRow("name starting a comment") << kSection << QStringLiteral(";a") << ok;
    QTest::newRow("name starting a section") << kSection << QStringLiteral("[a") << ok;
    QTest::newRow("empty name") << kSection << QString() << ok;
    QTest::newRow("name with blanks around") << kSection << QStringLiteral(" a") << ok;
    QTest::newRow("name with line break") << kSection << QStringLiteral("a\nb") << ok;
    // U+20AC has no byte in ISO 8859-1, the encoding used for a file without a signature, so there
    // is no way to write the name.
    QTest::newRow("name beyond ISO 8859-1") << kSection << QStringLiteral("\u20AC") << ok;
    QTest::newRow("section with ]") << QStringLiteral("MA]IN") << QStringLiteral("a") << ok;
    QTest::newRow("value with LF") << kSection << QStringLiteral("a") << QStringLiteral("1\n[PORTS]\nCOM1=x");
    QTest::newRow("value with CR") << kSection << QStringLiteral("a") << QStringLiteral("1\r2");
    QTest::newRow("value with NUL") << kSection << QStringLiteral("a") << QStringLiteral("1") + QChar(0) + u'2';
}

void TestSettings::unstorableNamesRaise()
{
    QFETCH(QString, subKey);
    QFETCH(QString, name);
    QFETCH(QString, value);
    // The file already holds a value for "a", so the rows with a bad value have something to lose:
    // the old value must still be there after the refusal.
    const QByteArray before = "[MAIN]\na=old\n";
    writeAll(iniName(QStringLiteral("Cfg")), before);
    TIniReg *store = iniStore(QStringLiteral("Cfg"), subKey);
    QCOMPARE(messageOf<EIniFileException>([&] { store->WriteString(name, value); }),
             QStringLiteral("Unable to write to ") + iniName(QStringLiteral("Cfg")));
    QCOMPARE(readAll(iniName(QStringLiteral("Cfg"))), before);
    // Asking for a name that can't be stored is no error: it reads as missing. The rows named "a"
    // are left out, since that name is in the file under MAIN.
    if (name != QStringLiteral("a"))
        QCOMPARE(store->ReadString(name, QStringLiteral("default")), QStringLiteral("default"));
}

void TestSettings::badFiles_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("good"); // MAIN/Good before and after a write
    QTest::addColumn<QByteArray>("lineEnd"); // of every line of the rewritten file; empty: mixed
    QTest::addColumn<QString>("com1"); // PORTS/COM1, "-" for none

    // Four rounds of the 256 byte values hold line feeds, carriage returns, brackets and equals
    // signs, so the garbage breaks into lines of many shapes with mixed ends. That is why its row
    // leaves lineEnd empty. The line feed added behind it lets [MAIN] start on a line of its own.
    QByteArray garbage;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            garbage += char(b);
    const QByteArray bigValue(1024 * 1024, 'x');
    const char nulLine[] = "\0\0junk\0=\0\n";
    // The explicit length keeps the NUL bytes, as a plain conversion from char pointer would stop
    // at the first. The literal has 10 bytes and sizeof counts 11 with the terminator, hence the
    // minus one.
    const QByteArray nuls(nulLine, sizeof nulLine - 1);
    const QString missing = QStringLiteral("default");
    const QString yes = QStringLiteral("yes");
    const QString none = QStringLiteral("-");
    const QString devA = QStringLiteral("/dev/a");
    const QByteArray lf = "\n";

    QTest::newRow("empty file") << QByteArray() << missing << lf << none;
    QTest::newRow("binary garbage before the values") << garbage + "\n[MAIN]\nGood=yes\n[PORTS]\nCOM1=/dev/a\n"
                                                      << yes << QByteArray() << devA;
    QTest::newRow("NUL bytes between the values") << "[MAIN]\nGood=yes\n" + nuls + "[PORTS]\nCOM1=/dev/a\n"
                                                  << yes << lf << devA;
    QTest::newRow("1 MB value line") << "[MAIN]\nBig=" + bigValue + "\nGood=yes\n[PORTS]\nCOM1=/dev/a\n"
                                     << yes << lf << devA;
    QTest::newRow("1 MB line without =") << "[MAIN]\n" + bigValue + "\nGood=yes\n[PORTS]\nCOM1=/dev/a\n"
                                         << yes << lf << devA;
    // Keys before the first header belong to no section, so Good is missing at first although the
    // file has a line for it. A write then adds [MAIN] with its own Good, and the loose lines
    // stay.
    QTest::newRow("no section headers") << QByteArray("Good=no\nCOM1=/dev/b\n") << missing << lf << none;
    QTest::newRow("duplicate keys: first counts")
        << QByteArray("[MAIN]\nGood=yes\nGood=no\n[PORTS]\nCOM1=/dev/a\nCOM1=/dev/b\n") << yes << lf << devA;
    QTest::newRow("key without =") << QByteArray("[MAIN]\nnoequals\n=nameless\nGood=yes\n") << yes << lf << none;
    // An unclosed header ends the section above it but opens none: Stray belongs to neither MAIN
    // nor PORTS. COM1 is found because a complete [PORTS] follows.
    QTest::newRow("header without ]") << QByteArray("[MAIN]\nGood=yes\n[PORTS\nStray=1\n[PORTS]\nCOM1=/dev/a\n") << yes
                                      << lf << devA;
    // Section names match in any case and a repeated section continues the first, so More under
    // [main] can be read through MAIN.
    QTest::newRow("repeated section") << QByteArray("[MAIN]\nGood=yes\n[PORTS]\nCOM1=/dev/a\n[main]\nMore=1\n") << yes
                                      << lf << devA;
    QTest::newRow("CRLF line ends") << QByteArray("[MAIN]\r\nGood=yes\r\n\r\n[PORTS]\r\nCOM1=/dev/a\r\n") << yes
                                    << QByteArray("\r\n") << devA;
    QTest::newRow("CR line ends") << QByteArray("[MAIN]\rGood=yes\r[PORTS]\rCOM1=/dev/a") << yes << QByteArray("\r")
                                  << devA;
    // The three signature bytes have to be skipped, or the first line would not start with "[" and
    // MAIN would not be found.
    QTest::newRow("UTF-8 signature") << QByteArray("\xEF\xBB\xBF[MAIN]\nGood=yes\n") << yes << lf << none;
    QTest::newRow("blanks and tabs") << QByteArray("  [ MAIN ]  \n\t Good \t=\t yes \t\n") << yes << lf << none;
}

// Each file is read, given a new name, then given a changed value, and after each step the other
// values must read as before. A second reader of the same file, independent of the store, takes
// the snapshots; it was made before the writes, so it must also notice them.
void TestSettings::badFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, good);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QString, com1);
    const QString file = iniName(QStringLiteral("Vodrik2"));
    writeAll(file, contents);
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    IniFile ini(file);
    // Names that occur in a few of the rows only. A missing one reads as "-", so a name that turns
    // up or vanishes after a write changes the snapshot just as a changed value does.
    const QStringList probes = {QStringLiteral("Big"), QStringLiteral("More"), QStringLiteral("Stray")};
    auto snapshot = [&] {
        QStringList values;
        for (const QString &name : probes)
            values << ini.readString(kSection, name, QStringLiteral("-"));
        values << ini.readString(QStringLiteral("PORTS"), QStringLiteral("COM1"), QStringLiteral("-"));
        return values;
    };

    QCOMPARE(store->ReadString(QStringLiteral("Good"), QStringLiteral("default")), good);
    const QStringList before = snapshot();
    QCOMPARE(before.last(), com1);

    store->WriteString(QStringLiteral("New"), QStringLiteral("1"));
    QCOMPARE(store->ReadString(QStringLiteral("Good"), QStringLiteral("default")), good);
    QCOMPARE(store->ReadString(QStringLiteral("New"), QString()), QStringLiteral("1"));
    QCOMPARE(snapshot(), before);

    // Writing an existing name changes that value only.
    store->WriteString(QStringLiteral("Good"), QStringLiteral("changed"));
    QCOMPARE(store->ReadString(QStringLiteral("Good"), QString()), QStringLiteral("changed"));
    QCOMPARE(store->ReadString(QStringLiteral("New"), QString()), QStringLiteral("1"));
    QCOMPARE(snapshot(), before);

    const QByteArray after = readAll(file);
    // Of duplicate names only the first is written: the row with Good=yes and Good=no ends with
    // Good=changed and Good=no, which gives a count of one.
    QCOMPARE(after.count("Good=changed"), 1);
    QVERIFY(!after.contains("Good=yes"));
    // Each line keeps its own end; the lines added take their neighbours'.
    if (lineEnd == "\n")
        QVERIFY(!after.contains('\r'));
    else if (lineEnd == "\r")
        QVERIFY(!after.contains('\n'));
    else if (lineEnd == "\r\n")
        QVERIFY(after.count('\n') == after.count("\r\n") && after.count('\r') == after.count("\r\n"));
    // Lines not written keep their bytes, NUL bytes included.
    QCOMPARE(after.count('\0'), contents.count('\0'));

    // A second write of the same value changes nothing on disk.
    store->WriteString(QStringLiteral("Good"), QStringLiteral("changed"));
    QCOMPARE(readAll(file), after);
}

void TestSettings::unwritableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file name is a directory") << QStringLiteral("directory");
    QTest::newRow("read-only directory and file") << QStringLiteral("read-only");
    QTest::newRow("read-only directory without the file") << QStringLiteral("read-only, no file");
    QTest::newRow("unreadable file") << QStringLiteral("unreadable");
    QTest::newRow("file above the size limit") << QStringLiteral("oversized");
    QTest::newRow("directory missing") << QStringLiteral("missing");
    QTest::newRow("FIFO: never waited on") << QStringLiteral("fifo");
    QTest::newRow("character device") << QStringLiteral("device");
}

// The kind of obstacle is set up in steps: what stands under the file's name, then the
// permissions, then the store. "old" is the text that must survive; where it is empty, no ordinary
// file is made.
void TestSettings::unwritableFile()
{
    QFETCH(QString, kind);
    QString dir = m_dir->path() + QStringLiteral("/prog/");
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("Vodrik2.INI");
    QByteArray old = "[MAIN]\nBaud=9600\n";
    if (kind == QStringLiteral("directory")) {
        QVERIFY(QDir().mkdir(file));
        old.clear();
    } else if (kind == QStringLiteral("fifo")) {
        // Opened for reading the ordinary way, it would block until a writer came.
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0666), 0);
        old.clear();
    } else if (kind == QStringLiteral("device")) {
        // Opened through this link, /dev/zero gives bytes without end, so a reader that took it
        // for an ordinary file would find no end of it.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        old.clear();
    } else if (kind == QStringLiteral("oversized")) {
        // The added semicolons make one long comment line, so the text is still valid and only the
        // size is wrong: the 17 bytes already there put the file 17 bytes above the limit.
        old += QByteArray(IniFile::maxFileSize(), ';');
    } else if (kind == QStringLiteral("missing")) {
        dir = m_dir->path() + QStringLiteral("/absent/");
        old.clear();
    } else if (kind == QStringLiteral("read-only, no file")) {
        old.clear();
    }
    if (!old.isEmpty())
        writeAll(file, old);

    // Permission bits don't bind a process that holds CAP_DAC_OVERRIDE, as root usually does. The
    // rows below rely on those bits, so this has to be in place before the store is used.
    WithoutDacOverride asOrdinaryUser;
    // Matches both read-only rows. The search bit stays, so a file in the directory can still be
    // reached; only adding, removing and renaming entries is refused.
    if (kind.startsWith(QStringLiteral("read-only")))
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    if (kind == QStringLiteral("read-only"))
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    // Write permission alone isn't enough for a save: the old text has to be read first, or the
    // other lines could not be kept.
    if (kind == QStringLiteral("unreadable"))
        QVERIFY(QFile::setPermissions(file, QFile::WriteOwner));

    auto *store = new TIniReg(m_owner.get());
    store->setIsIni(true);
    store->setPath(dir);
    store->setKey(QStringLiteral("Vodrik2"));
    store->setSubKey(kSection);
    const QString expectedName = dir + QStringLiteral("Vodrik2.INI");
    const QString expected = QStringLiteral("Unable to write to ") + expectedName;
    QCOMPARE(messageOf<EIniFileException>([&] { store->WriteString(QStringLiteral("Baud"), QStringLiteral("1")); }),
             expected);
    QCOMPARE(messageOf<EIniFileException>([&] { store->WriteInteger(QStringLiteral("LoopWait"), 50); }), expected);
    // Reads never fail.
    const QString readBack = store->ReadString(QStringLiteral("Baud"), QStringLiteral("default"));
    // Only the read-only row gives the stored value. The unreadable and the oversized file also
    // hold Baud=9600 but can't or mustn't be read in, so they behave like a missing file.
    QCOMPARE(readBack, kind == QStringLiteral("read-only") ? QStringLiteral("9600") : QStringLiteral("default"));

    // The permissions come back before the checks that follow: readAll needs to read the file
    // again, and the temporary directory can't be emptied while this one is read-only.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (kind == QStringLiteral("read-only") || kind == QStringLiteral("unreadable"))
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    if (!old.isEmpty())
        QVERIFY(readAll(file) == old);
    // What was put under the name must still be there, whatever its kind, with no temporary file
    // beside it. The "missing" row is left out because its directory doesn't exist.
    const bool leftInPlace = !old.isEmpty() || kind == QStringLiteral("directory") || kind == QStringLiteral("fifo") ||
                             kind == QStringLiteral("device");
    if (kind != QStringLiteral("missing"))
        QCOMPARE(entriesBesideLock(dir), leftInPlace ? QStringList{QStringLiteral("Vodrik2.INI")} : QStringList());
}

void TestSettings::readOnlyDirectoryWritesInPlace()
{
    // A program directory the operator may not add files to, holding a
    // settings file they may write: the file is rewritten where it is.
    const QString dir = m_dir->path() + QStringLiteral("/prog/");
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("Vodrik2.INI");
    writeAll(file, "[PORTS]\nCOM1=/dev/ttyS0\n\n[MAIN]\nBaud=9600\nLoop=1\nDoLoop=Y\n");
    // The inode taken here is compared after the saves: a file replaced by renaming would have
    // another one, so an equal inode shows that the text was written into the same file.
    const FileIdentity before = FileIdentity::ofName(file);

    WithoutDacOverride asOrdinaryUser;
    QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    auto *store = new TIniReg(m_owner.get());
    store->setIsIni(true);
    store->setPath(dir);
    store->setKey(QStringLiteral("Vodrik2"));
    store->setSubKey(kSection);
    SyncWatch watch(file);
    // A rewrite in place has to cope with a file that changes its length. "115200" is two bytes
    // longer than "9600", so the lines behind it move back; the empty Loop makes the text one byte
    // shorter, so the file must be cut at its new end.
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("115200")); // longer
    store->WriteString(QStringLiteral("Loop"), QStringLiteral("")); // shorter: the old tail goes
    store->WriteInteger(QStringLiteral("LoopWait"), 50);
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("115200"));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(readAll(file),
             QByteArray("[PORTS]\nCOM1=/dev/ttyS0\n\n[MAIN]\nBaud=115200\nLoop=\nDoLoop=Y\nLoopWait=50\n"));
    QCOMPARE(FileIdentity::ofName(file).inode, before.inode);
    // This listing doesn't leave out the lock file. The directory takes no new file, so none could
    // be made there, and the saves still went through.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Vodrik2.INI")});
    // Each of the three writes was flushed before it returned.
    QCOMPARE(watch.syncs.size(), size_t(3));
    // The last flush saw the final text, so it came after the whole rewrite and not in the middle
    // of it.
    QCOMPARE(watch.syncs.back().contents, readAll(file));
}

void TestSettings::newTextIsOnDiskBeforeItsName_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: no file yet
    QTest::addColumn<bool>("syncFails");
    QTest::newRow("new file") << QByteArray() << false;
    QTest::newRow("file replaced") << QByteArray("[MAIN]\nBaud=9600\n") << false;
    QTest::newRow("a failed flush keeps the old file") << QByteArray("[MAIN]\nBaud=9600\n") << true;
}

void TestSettings::newTextIsOnDiskBeforeItsName()
{
    // A power cut after the rename must find the new text on the disk: it is
    // flushed in a file of its own while the name still stands for the old.
    QFETCH(QByteArray, before);
    QFETCH(bool, syncFails);
    const QString file = iniName(QStringLiteral("Vodrik2"));
    if (!before.isEmpty())
        writeAll(file, before);
    // Taken before the save, so that the inode seen under the name during the flush, and the one
    // found afterwards, can be compared with it.
    const quint64 oldInode = inodeOf(file);
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    SyncWatch watch(file, syncFails);
    if (syncFails) {
        QCOMPARE(messageOf<EIniFileException>([&] { store->WriteString(QStringLiteral("Baud"), QStringLiteral("1")); }),
                 QStringLiteral("Unable to write to ") + file);
        QCOMPARE(readAll(file), before);
        QCOMPARE(inodeOf(file), oldInode);
        // After a failed flush the new text must not stay behind under a temporary name; hidden
        // names are listed too, since such a file may start with a dot.
        QCOMPARE(entriesBesideLock(m_dir->path(), QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Vodrik2.INI")});
        return;
    }
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("115200"));
    const QByteArray after = readAll(file);
    QCOMPARE(after, QByteArray("[MAIN]\nBaud=115200\n"));
    QCOMPARE(watch.syncs.size(), size_t(1));
    QCOMPARE(watch.syncs.front().contents, after);
    // The file that was flushed is the one the name stands for afterwards, and during the flush
    // the name still stood for the old inode. Together the two checks fix the order: write, flush,
    // then rename.
    QCOMPARE(watch.syncs.front().inode, inodeOf(file));
    QCOMPARE(watch.syncs.front().nameInode, oldInode);
    QVERIFY(inodeOf(file) != oldInode);
}

void TestSettings::heldLockWaitsThenFails()
{
    // Another writer holds the lock and never lets go: the write waits for
    // it as long as a write may take, then gives up, the file untouched.
    const QString file = iniName(QStringLiteral("Vodrik2"));
    const QByteArray before("[MAIN]\nBaud=9600\n");
    writeAll(file, before);
    // A flock belongs to the open file, not to the process, so this second descriptor blocks the
    // store although both are in one process. No helper process is needed.
    const int held =
        ::open(QFile::encodeName(SettingsFileLock::lockFileName(file)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(held >= 0);
    // Closing the descriptor lets go of the lock. The guard does it on every way out, including
    // the early return of a failed check.
    const auto release = qScopeGuard([held] { ::close(held); });
    QCOMPARE(::flock(held, LOCK_EX), 0);
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(messageOf<EIniFileException>([&] { store->WriteString(QStringLiteral("Baud"), QStringLiteral("1")); }),
             QStringLiteral("Unable to write to ") + file);
    // A lower limit only: giving up sooner would mean that the write didn't wait its full time for
    // the other writer.
    QVERIFY2(waited.elapsed() >= SettingsFileLock::defaultMaxWait().count(),
             qPrintable(QStringLiteral("gave up after %1 ms").arg(waited.elapsed())));
    QCOMPARE(readAll(file), before);
}

// The rows compare whole files, so a changed byte in a line that wasn't written shows up. "before"
// is the file, then come the section, name and value of one write, and "after" is the file it must
// leave.
void TestSettings::rewriteKeepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    const QString main = kSection;
    QTest::newRow("note lines without a comment mark")
        << QByteArray("[MAIN]\nremember: 9600 for the old units\nBaud=57600\nsee the bench log\n") << main
        << QStringLiteral("Baud") << QStringLiteral("9600")
        << QByteArray("[MAIN]\nremember: 9600 for the old units\nBaud=9600\nsee the bench log\n");
    // COM1 exists in the file but under an unclosed header, which belongs to no section. For MAIN
    // the name is therefore new, and its line goes in above "[PORTS" while the old COM1 line
    // stays.
    QTest::newRow("header without ]: its keys stay under it")
        << QByteArray("[MAIN]\nBaud=57600\n[PORTS\nCOM1=/dev/ttyS0\n") << main << QStringLiteral("COM1")
        << QStringLiteral("x") << QByteArray("[MAIN]\nBaud=57600\nCOM1=x\n[PORTS\nCOM1=/dev/ttyS0\n");
    QTest::newRow("header without ] before the section written")
        << QByteArray("[PORTS\nCOM1=/dev/ttyS0\n[MAIN]\nBaud=1\n") << main << QStringLiteral("Baud")
        << QStringLiteral("2") << QByteArray("[PORTS\nCOM1=/dev/ttyS0\n[MAIN]\nBaud=2\n");
    // The written line takes the plain form: "Loop = 2" becomes "Loop=3". The neighbour keeps its
    // blanks and tab, and the text behind "]" doesn't stop the header from counting.
    QTest::newRow("spacing and trailing text of other lines")
        << QByteArray("[MAIN]\n  Baud = 57600 \t\nLoop = 2\n[PORTS] ; pairs\n") << main << QStringLiteral("Loop")
        << QStringLiteral("3") << QByteArray("[MAIN]\n  Baud = 57600 \t\nLoop=3\n[PORTS] ; pairs\n");
    // A new name goes behind the section's last line of text, not directly before the next header,
    // so the blank line and the comment stay with the section they introduce.
    QTest::newRow("new name before the blank line and comment of the next section")
        << QByteArray("[MAIN]\nBaud=1\n\n; the pair\n[PORTS]\nCOM1=a\n") << main << QStringLiteral("Loop")
        << QStringLiteral("3") << QByteArray("[MAIN]\nBaud=1\nLoop=3\n\n; the pair\n[PORTS]\nCOM1=a\n");
    QTest::newRow("name and section keep their spelling")
        << QByteArray("[main]\nbaud=1\n") << main << QStringLiteral("Baud") << QStringLiteral("2")
        << QByteArray("[main]\nbaud=2\n");
    QTest::newRow("duplicate: the first is written, the second kept")
        << QByteArray("[MAIN]\nBaud=1\nBaud=2\n") << main << QStringLiteral("Baud") << QStringLiteral("3")
        << QByteArray("[MAIN]\nBaud=3\nBaud=2\n");
    QTest::newRow("repeated section: a name of its second part")
        << QByteArray("[MAIN]\nA=1\n[PORTS]\nC=1\n[main]\nB=2\n") << main << QStringLiteral("B") << QStringLiteral("3")
        << QByteArray("[MAIN]\nA=1\n[PORTS]\nC=1\n[main]\nB=3\n");
    QTest::newRow("repeated section: a new name goes to the first part")
        << QByteArray("[MAIN]\nA=1\n[PORTS]\nC=1\n[main]\nB=2\n") << main << QStringLiteral("D") << QStringLiteral("4")
        << QByteArray("[MAIN]\nA=1\nD=4\n[PORTS]\nC=1\n[main]\nB=2\n");
    // The last line has no end of its own, so it gets one first; then a blank line sets the new
    // section off from the old text.
    QTest::newRow("new section after the last line")
        << QByteArray("; hand-made\n[PORTS]\nCOM1=a") << main << QStringLiteral("Baud") << QStringLiteral("1")
        << QByteArray("; hand-made\n[PORTS]\nCOM1=a\n\n[MAIN]\nBaud=1\n");
    QTest::newRow("CRLF file") << QByteArray("[MAIN]\r\nnote\r\nBaud=1\r\n") << main << QStringLiteral("Baud")
                               << QStringLiteral("2") << QByteArray("[MAIN]\r\nnote\r\nBaud=2\r\n");
    QTest::newRow("mixed line ends: each line keeps its own")
        << QByteArray("[MAIN]\r\nnote\nBaud=1\rLoop=2\r\n[PORTS]\nCOM1=a\n") << main << QStringLiteral("Baud")
        << QStringLiteral("2") << QByteArray("[MAIN]\r\nnote\nBaud=2\rLoop=2\r\n[PORTS]\nCOM1=a\n");
    // Loop is placed below "note", which ends in CR LF, and takes that end. Baud's plain LF
    // doesn't count, though Baud is the nearest key line.
    QTest::newRow("mixed line ends: a new line takes the end of the line above")
        << QByteArray("[MAIN]\r\nBaud=1\nnote\r\n\r\n[PORTS]\nCOM1=a\n") << main << QStringLiteral("Loop")
        << QStringLiteral("3") << QByteArray("[MAIN]\r\nBaud=1\nnote\r\nLoop=3\r\n\r\n[PORTS]\nCOM1=a\n");
    // CR CR LF counts as a single line end. Taken as a CR followed by a CR LF it would give an
    // empty line after each line, and a rewrite could add to them.
    QTest::newRow("CR CR LF ends gain no blank line")
        << QByteArray("[MAIN]\r\r\nBaud=1\r\r\nLoop=2\r\r\n") << main << QStringLiteral("Baud")
        << QStringLiteral("2") << QByteArray("[MAIN]\r\r\nBaud=2\r\r\nLoop=2\r\r\n");
    QTest::newRow("CR CR LF ends: a new name")
        << QByteArray("[MAIN]\r\r\nBaud=1\r\r\n") << main << QStringLiteral("Loop") << QStringLiteral("3")
        << QByteArray("[MAIN]\r\r\nBaud=1\r\r\nLoop=3\r\r\n");
    // QByteArrayLiteral keeps the whole literal with its NUL bytes, where the QByteArray
    // constructor used in the other rows stops at the first one.
    QTest::newRow("NUL bytes kept in lines not written")
        << QByteArrayLiteral("[MAIN]\nNote=a\0b\n\0\0\nBaud=1\n") << main << QStringLiteral("Baud")
        << QStringLiteral("2") << QByteArrayLiteral("[MAIN]\nNote=a\0b\n\0\0\nBaud=2\n");
    // The line above the new one has no end to copy, so both it and the new line take CR LF, the
    // end used by the header line.
    QTest::newRow("last line without a line end")
        << QByteArray("[MAIN]\r\nBaud=1") << main << QStringLiteral("Loop") << QStringLiteral("3")
        << QByteArray("[MAIN]\r\nBaud=1\r\nLoop=3\r\n");
}

// Writes through IniFile directly, without a TIniReg on top, since the rules tested here are those
// of the file's text. The value is then read back through the same object to show that its view
// matches the file.
void TestSettings::rewriteKeepsEveryOtherLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    const QString file = iniName(QStringLiteral("Vodrik2"));
    writeAll(file, before);
    IniFile ini(file);
    ini.writeString(section, name, value);
    QCOMPARE(readAll(file), after);
    QCOMPARE(ini.readString(section, name, QStringLiteral("default")), value);
    // Keys under a header without "]" belong to no section, not to the one above.
    if (before.contains("[PORTS\n"))
        QCOMPARE(IniFile(file).readString(kSection, QStringLiteral("COM1"), QStringLiteral("default")),
                 name == QStringLiteral("COM1") ? value : QStringLiteral("default"));
}

// The text is plain ASCII, turned into bytes by hand in both orders: "[" is 5B 00 in little endian
// and 00 5B in big endian. The last row has the two mark bytes and no text, so the mark alone must
// be enough to refuse a write.
void TestSettings::utf16FileIsNeverRewritten_data()
{
    QTest::addColumn<QByteArray>("contents");
    const QString text = QStringLiteral("[MAIN]\r\nLoopWait=75\r\nBaud=9600\r\n");
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    for (QChar c : text) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    QTest::newRow("UTF-16 LE") << le;
    QTest::newRow("UTF-16 BE") << be;
    QTest::newRow("UTF-16 LE, byte order mark only") << QByteArray("\xFF\xFE");
}

void TestSettings::utf16FileIsNeverRewritten()
{
    QFETCH(QByteArray, contents);
    const QString file = iniName(QStringLiteral("Vodrik2"));
    writeAll(file, contents);
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    // The file does hold LoopWait=75, but in an encoding that the store doesn't read, so the
    // default comes back. A write raises, because single-byte lines added to two-byte text would
    // spoil the file for its own program.
    QCOMPARE(store->ReadInteger(QStringLiteral("LoopWait"), -1), -1);
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QStringLiteral("default")), QStringLiteral("default"));
    const QString expected = QStringLiteral("Unable to write to ") + file;
    QCOMPARE(messageOf<EIniFileException>([&] { store->WriteInteger(QStringLiteral("LoopWait"), 50); }), expected);
    QCOMPARE(messageOf<EIniFileException>([&] { store->WriteString(QStringLiteral("Baud"), QStringLiteral("1")); }),
             expected);
    QCOMPARE(readAll(file), contents);
}

void TestSettings::utf8SignatureMeansUtf8()
{
    // An editor's UTF-8 file: read and written as UTF-8, the signature kept.
    const QString file = iniName(QStringLiteral("Vodrik2"));
    writeAll(file, "\xEF\xBB\xBF[MAIN]\nCity=D\xC3\xBCsseldorf\nBaud=9600\n");
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    QCOMPARE(store->ReadString(QStringLiteral("City"), QString()), QStringLiteral("D\u00FCsseldorf"));
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("9600"));
    // The signature changes what can be stored: U+20AC becomes the three bytes E2 82 AC here, and
    // U+00F6 becomes C3 B6, where a file without the signature holds such a letter in one byte.
    store->WriteString(QStringLiteral("City"), QStringLiteral("K\u00F6ln \u20AC"));
    QCOMPARE(readAll(file), QByteArray("\xEF\xBB\xBF[MAIN]\nCity=K\xC3\xB6ln \xE2\x82\xAC\nBaud=9600\n"));
    QCOMPARE(store->ReadString(QStringLiteral("City"), QString()), QStringLiteral("K\u00F6ln \u20AC"));
}

void TestSettings::secondWriterMeanwhile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("replaces the file") << QStringLiteral("replaces");
    QTest::newRow("rewrites it in place") << QStringLiteral("in place");
    QTest::newRow("rewrites it in place, read-only directory") << QStringLiteral("in place, read-only directory");
}

void TestSettings::secondWriterMeanwhile()
{
    // A program that takes no lock (an editor) rewrites the file between our
    // read and our write: its change survives ours, and ours is made.
    QFETCH(QString, writer);
    const QString dir = m_dir->path() + QStringLiteral("/prog/");
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("Vodrik2.INI");
    writeAll(file, "[PORTS]\nCOM1=/dev/a\n\n[MAIN]\nBaud=1\nLoopWait=50\n");
    const QByteArray theirs = "[PORTS]\nCOM1=/dev/a\nCOM2=/dev/b\n\n[MAIN]\nBaud=1\nLoopWait=50\n";
    // The read loads the old text into this object before the other program acts. If the write
    // then used that text unchecked, the COM2 line added meanwhile would be lost.
    IniFile ours(file);
    QCOMPARE(ours.readString(kSection, QStringLiteral("Baud"), QString()), QStringLiteral("1"));
    // The hook runs just before the new text is put in place, once per attempt, and changes the
    // file on its first call only. The first attempt must therefore be given up and the second
    // start from the other program's text, which makes two calls.
    int calls = 0;
    ours.setBeforeReplace([&] {
        if (calls++ > 0)
            return;
        if (writer == QStringLiteral("replaces")) {
            replaceWithoutLock(file, theirs);
        } else {
            // Opened without truncating, so the file is overwritten from its start and keeps its
            // inode. Their text is one line longer than the old, so nothing of the old is left
            // behind it.
            QFile other(file);
            QVERIFY(other.open(QIODevice::ReadWrite));
            QCOMPARE(other.write(theirs), theirs.size());
        }
    });

    WithoutDacOverride asOrdinaryUser;
    if (writer.endsWith(QStringLiteral("read-only directory")))
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    ours.writeString(kSection, QStringLiteral("Baud"), QStringLiteral("2"));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(calls, 2);
    QCOMPARE(readAll(file), QByteArray("[PORTS]\nCOM1=/dev/a\nCOM2=/dev/b\n\n[MAIN]\nBaud=2\nLoopWait=50\n"));
}

void TestSettings::secondWriterNeverStops()
{
    const QString file = iniName(QStringLiteral("Vodrik2"));
    writeAll(file, "[MAIN]\nBaud=1\n");
    IniFile ours(file);
    int calls = 0;
    ours.setBeforeReplace([&] {
        ++calls;
        // The number of the round makes the text different each time, so each attempt finds the
        // file changed and starts again. After maxWriteAttempts() rounds the save gives up with
        // the usual message and the other program's last text stays.
        replaceWithoutLock(file, "[MAIN]\nBaud=1\n\n[PORTS]\nRound=" + QByteArray::number(calls) + '\n');
    });
    QCOMPARE(
        messageOf<EIniFileException>([&] { ours.writeString(kSection, QStringLiteral("Baud"), QStringLiteral("2")); }),
        QStringLiteral("Unable to write to ") + file);
    QCOMPARE(calls, IniFile::maxWriteAttempts());
    QCOMPARE(readAll(file), "[MAIN]\nBaud=1\n\n[PORTS]\nRound=" + QByteArray::number(calls) + '\n');
    QCOMPARE(entriesBesideLock(m_dir->path(), QDir::Files), QStringList{QStringLiteral("Vodrik2.INI")});
}

void TestSettings::storedValueIsNotWrittenAgain()
{
    // A save that repeats what the file holds leaves the file alone: the same
    // inode, not a rewritten copy.
    const QString file = iniName(QStringLiteral("Vodrik2"));
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("57600"));
    store->WriteString(QStringLiteral("PPort"), QString());
    const FileIdentity written = FileIdentity::ofName(file);
    QVERIFY(written.exists);
    // The new file object has no memory of the values written before, so it has to find in the
    // file that they are already there.
    store->setSubKey(kSection); // a new file object, as every save makes
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("57600"));
    // An empty value that is already stored counts as the same too: "PPort=" is a value, not a
    // missing name, and must not lead to a rewrite.
    store->WriteString(QStringLiteral("PPort"), QString());
    QCOMPARE(FileIdentity::ofName(file), written);
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("9600"));
    // The counter-check: a value that does differ changes the file's identity, so the equal
    // identity above can't come from a comparison that sees nothing.
    QVERIFY(FileIdentity::ofName(file) != written);
    QCOMPARE(readAll(file), QByteArray("[MAIN]\nBaud=9600\nPPort=\n"));
}

void TestSettings::nameInAnotherCase()
{
    // Only "VODRIK2.INI" exists: it is read and written; no second file comes
    // beside it to split the settings in two.
    const QString found = m_dir->path() + QStringLiteral("/VODRIK2.INI");
    // MAIN is the last section, so the new Loop line falls at the very end and the expected text
    // is simply this one with a line added.
    const QByteArray upper = "[PORTS]\nCOM1=/dev/a\n\n[MAIN]\nBaud=9600\n";
    writeAll(found, upper);
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("9600"));
    store->WriteString(QStringLiteral("Loop"), QStringLiteral("3"));
    QCOMPARE(readAll(found), upper + "Loop=3\n");
    QCOMPARE(entriesBesideLock(m_dir->path(), QDir::Files), QStringList{QStringLiteral("VODRIK2.INI")});
    QCOMPARE(ComPortMap(m_dir->path() + u'/').devicePath(1), QStringLiteral("/dev/a"));
    // An edit of the found file is seen by the next read and kept by the next write.
    writeAll(found, "[MAIN]\nBaud=1200\nLoop=3\n");
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("1200"));
    store->WriteString(QStringLiteral("Loop"), QStringLiteral("4"));
    QCOMPARE(readAll(found), QByteArray("[MAIN]\nBaud=1200\nLoop=4\n"));

    // The exact name wins once it exists.
    writeAll(iniName(QStringLiteral("Vodrik2")), "[MAIN]\nBaud=1\n");
    // The exact name appears while the store is open on the other spelling and is used by the very
    // next read, so the name is looked up again and not fixed at the open.
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("1"));
    QVERIFY(QFile::remove(iniName(QStringLiteral("Vodrik2"))));
    // Of several other spellings, the first in sorted order.
    writeAll(m_dir->path() + QStringLiteral("/vodrik2.ini"), "[MAIN]\nBaud=2\n");
    // Capital letters sort before small ones, so VODRIK2.INI comes before vodrik2.ini and its 1200
    // is read, not the 2.
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("1200"));
}

void TestSettings::nameInAnotherCaseInReadOnlyDirectory()
{
    // A directory that takes no new file, holding a writable "VODRIK2.INI":
    // the saves go to that file, in place.
    const QString dir = m_dir->path() + QStringLiteral("/prog/");
    QVERIFY(QDir().mkpath(dir));
    const QString found = dir + QStringLiteral("VODRIK2.INI");
    writeAll(found, "[MAIN]\nBaud=9600\n");
    WithoutDacOverride asOrdinaryUser;
    QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    auto *store = new TIniReg(m_owner.get());
    store->setIsIni(true);
    store->setPath(dir);
    store->setKey(QStringLiteral("Vodrik2"));
    store->setSubKey(kSection);
    // Two rules meet here: the other spelling is found, and it is rewritten in place because
    // nothing can be renamed into this directory. If the exact name were tried alone, the save
    // would fail, as no new file can be made.
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("57600"));
    store->WriteString(QStringLiteral("Loop"), QStringLiteral("2"));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readAll(found), QByteArray("[MAIN]\nBaud=57600\nLoop=2\n"));
    // The listing includes lock files, so it also shows that neither a lock nor a second spelling
    // was created.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("VODRIK2.INI")});
}

void TestSettings::editInTheSameSecondIsSeen()
{
    // A file system that keeps times to the second: an edit that keeps the
    // size within the second of our write looks, by its times, like our own
    // file. The save after it must still write its value.
    const QString file = iniName(QStringLiteral("Vodrik2"));
    TIniReg *store = iniStore(QStringLiteral("Vodrik2"), kSection);
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("9600"));
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("9600"));
    const FileIdentity ours = FileIdentity::ofName(file);

    // Written in place without truncating: the new text has the same 17 bytes as the old one, so
    // inode and size stay as they were and only the modification time has to be put back.
    QFile edit(file);
    QVERIFY(edit.open(QIODevice::ReadWrite));
    QCOMPARE(edit.write("[MAIN]\nBaud=4800\n"), qint64(17));
    edit.close();
    // The first entry leaves the access time alone, the second sets the modification time back to
    // that of our own write. The nanoseconds are split into whole seconds and the rest: 5000000123
    // gives 5 and 123.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {time_t(ours.modifiedNs / 1000000000), long(ours.modifiedNs % 1000000000)}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    // Checks the setup itself: if the identities differed, the store could notice the edit by them
    // and the test would prove nothing.
    QCOMPARE(FileIdentity::ofName(file), ours);

    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("4800"));
    // A store that still believed in its own 9600 would take this for a repeat and skip the write,
    // as storedValueIsNotWrittenAgain expects of a real repeat. The file would then keep 4800.
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("9600"));
    QCOMPARE(readAll(file), QByteArray("[MAIN]\nBaud=9600\n"));
}

// A relative link is resolved from the directory that holds it, so "../data" leads from prog/ to
// its neighbour data/. An empty targetFile marks the row in which the link must not be followed.
void TestSettings::symbolicLinks_data()
{
    QTest::addColumn<QString>("link"); // Vodrik2.INI -> this, relative to the program directory
    QTest::addColumn<QByteArray>("target"); // what the target holds first; "-" for no target
    QTest::addColumn<QString>("targetFile"); // the file written, relative to the program directory

    QTest::newRow("link to a file elsewhere") << QStringLiteral("../data/settings.ini") << QByteArray("[MAIN]\nA=1\n")
                                              << QStringLiteral("../data/settings.ini");
    QTest::newRow("dangling link: its target is created")
        << QStringLiteral("../data/settings.ini") << QByteArray("-") << QStringLiteral("../data/settings.ini");
    QTest::newRow("link to a link") << QStringLiteral("second-link") << QByteArray("[MAIN]\nA=1\n")
                                    << QStringLiteral("../data/settings.ini");
    QTest::newRow("another user's link: not followed") << QStringLiteral("../data/settings.ini")
                                                        << QByteArray("[MAIN]\nA=1\n") << QString();
}

void TestSettings::symbolicLinks()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, target);
    QFETCH(QString, targetFile);
    const QString prog = m_dir->path() + QStringLiteral("/prog/");
    const QString data = m_dir->path() + QStringLiteral("/data/");
    QVERIFY(QDir().mkpath(prog) && QDir().mkpath(data));
    const QString real = data + QStringLiteral("settings.ini");
    if (target != "-")
        writeAll(real, target);
    // The middle link of the chain: Vodrik2.INI points to second-link in the same directory, and
    // that one to the real file.
    if (link == QStringLiteral("second-link"))
        QCOMPARE(::symlink("../data/settings.ini", QFile::encodeName(prog + link).constData()), 0);
    const QByteArray linkName = QFile::encodeName(prog + QStringLiteral("Vodrik2.INI"));
    QCOMPARE(::symlink(QFile::encodeName(link).constData(), linkName.constData()), 0);
    if (targetFile.isEmpty()) {
        // A link of somebody else's in the shared directory.
        if (::geteuid() != 0)
            QSKIP("needs root to give the link to another user");
        // lchown changes the owner of the link itself, where chown would follow it and give away
        // the target. The target stays root's, so only the link's owner can be the reason for the
        // refusal.
        QCOMPARE(::lchown(linkName.constData(), 4242, 4242), 0);
        auto *store = new TIniReg(m_owner.get());
        store->setIsIni(true);
        store->setPath(prog);
        store->setKey(QStringLiteral("Vodrik2"));
        store->setSubKey(kSection);
        // The link isn't followed for reading either: the target holds A=1, yet the default comes
        // back.
        QCOMPARE(store->ReadString(QStringLiteral("A"), QStringLiteral("default")), QStringLiteral("default"));
        QCOMPARE(messageOf<EIniFileException>([&] { store->WriteString(QStringLiteral("A"), QStringLiteral("2")); }),
                 QStringLiteral("Unable to write to ") + prog + QStringLiteral("Vodrik2.INI"));
        QCOMPARE(readAll(real), target);
        // Not even a lock file may appear beside the target, since that too would be a file
        // created through the other user's link.
        QVERIFY(!QFile::exists(real + QStringLiteral(".lock")));
        return;
    }

    QStringList synced;
    // The observer holds a reference to the local list, so it has to be taken off again before the
    // list goes out of scope; that happens right after the write, which also keeps later writes
    // out of the list.
    setDirectorySyncObserver([&](const QString &directory) { synced << directory; });
    auto *store = new TIniReg(m_owner.get());
    store->setIsIni(true);
    store->setPath(prog);
    store->setKey(QStringLiteral("Vodrik2"));
    store->setSubKey(kSection);
    store->WriteString(QStringLiteral("Baud"), QStringLiteral("9600"));
    setDirectorySyncObserver({});

    // Checks the row against the test's own path, so that targetFile names the file which the
    // following lines look at.
    QCOMPARE(QDir::cleanPath(prog + targetFile), QDir::cleanPath(real));
    QCOMPARE(readAll(real), (target == "-" ? QByteArray("[MAIN]\n") : target) + "Baud=9600\n");
    // The new text replaced the target, not the link: a rename onto the link's own name would have
    // left an ordinary file here and the old text in the target.
    QVERIFY(QFileInfo(prog + QStringLiteral("Vodrik2.INI")).isSymLink());
    QCOMPARE(store->ReadString(QStringLiteral("Baud"), QString()), QStringLiteral("9600"));
    // The rename and its lock are the target's directory's.
    QCOMPARE(synced, QStringList{QDir::cleanPath(data)});
    QVERIFY(QFile::exists(real + QStringLiteral(".lock")));
    QVERIFY(!QFile::exists(prog + QStringLiteral("Vodrik2.INI.lock")));
}

void TestSettings::twoProcessesKeepEveryValue()
{
    // Two programs saving at once, each through its own store: every value
    // either of them wrote is in the file afterwards.
    const int count = 200;
    // No separator at the end, since settings_writer adds it. With three arguments the helper
    // writes <prefix><i>=v<i>, so the two processes save A0 to A199 and B0 to B199 into one
    // section.
    const QString dir = m_dir->path();
    writeAll(iniName(QStringLiteral("Vodrik2")), "[PORTS]\nCOM1=/dev/a\n\n[MAIN]\nBaud=9600\n");
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(SETTINGS_WRITER), {dir, QStringLiteral("A"), QString::number(count)});
    second.start(QStringLiteral(SETTINGS_WRITER), {dir, QStringLiteral("B"), QString::number(count)});
    // Both processes were started before the first wait, so their saves overlap. A writer that
    // worked from text read before the other's last save would drop that save, and the loop below
    // would report the name.
    for (QProcess *p : {&first, &second}) {
        QVERIFY(p->waitForFinished(240000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAllStandardError().constData());
    }
    IniFile ini(iniName(QStringLiteral("Vodrik2")));
    QStringList lost;
    for (const char *prefix : {"A", "B"}) {
        for (int i = 0; i < count; ++i) {
            const QString name = QLatin1String(prefix) + QString::number(i);
            if (ini.readString(kSection, name, QString()) != QStringLiteral("v%1").arg(i))
                lost << name;
        }
    }
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 values lost: %2").arg(lost.size()).arg(lost.mid(0, 10).join(u' '))));
    QCOMPARE(ini.readString(QStringLiteral("PORTS"), QStringLiteral("COM1"), QString()), QStringLiteral("/dev/a"));
    QCOMPARE(ini.readString(kSection, QStringLiteral("Baud"), QString()), QStringLiteral("9600"));
}

namespace {
// Whether a process waits in the kernel for a flock on the file (the tool's
// writer queues there), as /proc/locks lists waiters: "-> FLOCK ... <ino>".
bool someoneWaitsOn(const QString &fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // /proc/locks gives the file as major:minor:inode followed by a blank. With the colon in front
    // and the blank behind, inode 123 matches neither 1234 nor 9123.
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n')) {
        if (line.contains("->") && line.contains("FLOCK") && line.contains(inode))
            return true;
    }
    return false;
}
} // namespace

void TestSettings::swapWhileQueuedIsNotFollowed_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a file of root's") << false;
    QTest::newRow("dangling link into another directory") << true;
}

// A member takes the lock, waits until a writer of root's queues behind it,
// swaps the settings file for a link of its own and lets go. The writer
// judges the name again once it holds the lock: the member's link is not
// followed, the save fails, and nothing outside the directory changes.
void TestSettings::swapWhileQueuedIsNotFollowed()
{
    // The order of the steps is the point: take the lock, let the writer queue, swap the name, let
    // go. Only then has the writer seen an ordinary file before waiting and a link after it.
    QFETCH(bool, dangling);
    if (::geteuid() != 0)
        QSKIP("needs root to plant a link of another user's");
    const QString ini = iniName(QStringLiteral("Vodrik2"));
    const QString elsewhere = m_dir->path() + QStringLiteral("/etc");
    QVERIFY(QDir().mkpath(elsewhere));
    const QString secret = elsewhere + QStringLiteral("/secret");
    writeAll(secret, "root only\n");
    QCOMPARE(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    writeAll(ini, "[MAIN]\nBaud=9600\n");
    const QString lockName = ini + QStringLiteral(".lock");
    // Read-only access is enough for flock. The descriptor stays open, and so the lock held, until
    // the swap is complete.
    const int held = ::open(QFile::encodeName(lockName).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QProcess writer;
    writer.start(QStringLiteral(SETTINGS_WRITER), {m_dir->path(), QStringLiteral("Q"), QStringLiteral("1")});
    // Waits until the kernel lists the writer as queued. The second condition ends the wait early
    // if the writer has already stopped, and the next line then fails with the writer's own
    // message.
    QTRY_VERIFY_WITH_TIMEOUT(someoneWaitsOn(lockName) || writer.state() == QProcess::NotRunning, 30000);
    QVERIFY2(writer.state() == QProcess::Running, writer.readAllStandardError().constData());
    // In one row the link leads to an existing file that only root may use, in the other to a name
    // that doesn't exist yet, where following it would create a file.
    const QString planted = dangling ? elsewhere + QStringLiteral("/made-by-root") : secret;
    QVERIFY(QFile::remove(ini));
    QCOMPARE(::symlink(QFile::encodeName(planted).constData(), QFile::encodeName(ini).constData()), 0);
    QCOMPARE(::lchown(QFile::encodeName(ini).constData(), 4242, 4242), 0);
    ::close(held);

    QVERIFY(writer.waitForFinished(30000));
    const QByteArray errors = writer.readAllStandardError();
    // Exit code 1 is the helper's sign that a write raised; a usage error would give 64.
    QCOMPARE(writer.exitCode(), 1);
    QVERIFY2(errors.contains("Unable to write to"), errors.constData());
    QCOMPARE(readAll(secret), QByteArray("root only\n"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(secret).constData(), &st) == 0 && (st.st_mode & 07777) == 0600);
    QVERIFY(!QFile::exists(elsewhere + QStringLiteral("/made-by-root")));
    // Hidden names are listed as well, so neither a lock file nor a temporary file was left beside
    // the secret.
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("secret")});
}

void TestSettings::lockFileThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO: never waited on") << QStringLiteral("fifo");
    QTest::newRow("link") << QStringLiteral("link");
    QTest::newRow("directory") << QStringLiteral("directory");
}

// What a member can put under the lock file's name: the save fails at once
// with the usual message, the lock file is named on standard error, and the
// settings file stays as it was.
void TestSettings::lockFileThatIsNoFileIsRefused()
{
    QFETCH(QString, kind);
    const QString ini = iniName(QStringLiteral("Vodrik2"));
    const QByteArray lockName = QFile::encodeName(ini + QStringLiteral(".lock"));
    writeAll(ini, "[MAIN]\nBaud=9600\n");
    // Opening a FIFO in the ordinary way can block until the other end is opened. The save runs in
    // a process of its own, so such a wait ends in a failed check and doesn't hang the test.
    if (kind == QStringLiteral("fifo"))
        QCOMPARE(::mkfifo(lockName.constData(), 0666), 0);
    else if (kind == QStringLiteral("link"))
        QCOMPARE(::symlink("elsewhere", lockName.constData()), 0);
    else
        QCOMPARE(::mkdir(lockName.constData(), 0777), 0);

    QProcess writer;
    writer.start(QStringLiteral(SETTINGS_WRITER), {m_dir->path(), QStringLiteral("Q"), QStringLiteral("1")});
    QVERIFY2(writer.waitForFinished(30000), "the save waited on the lock file");
    const QString errors = QString::fromLocal8Bit(writer.readAllStandardError());
    QCOMPARE(writer.exitCode(), 1);
    QVERIFY2(errors.contains(QStringLiteral("Unable to write to ") + ini), qPrintable(errors));
    // The message names the lock file, not just the settings file, so that a user can find the
    // entry that has to be removed.
    QVERIFY2(errors.contains(QFile::decodeName(lockName) + QStringLiteral(" is not a regular file")),
             qPrintable(errors));
    QCOMPARE(readAll(ini), QByteArray("[MAIN]\nBaud=9600\n"));
    // The link points to a name that doesn't exist. Opened with the usual create flag and
    // followed, it would have made this file.
    QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/elsewhere")));
}

// The installed settings directory is sticky: a member may write root's
// settings file but not replace it. The member's save then rewrites it in
// place, and it stays root's.
void TestSettings::memberSavesRootsFileInStickyDirectory()
{
    if (::geteuid() != 0)
        QSKIP("needs root to own the file and to start the writer as another user");
    const QString dir = m_dir->path() + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(dir));
    // QTemporaryDir makes its directory for the owner alone. The other user needs to pass through
    // it to reach "shared", so it is opened for reading and search first.
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
    // Everybody may add files here, but with the sticky bit a file can be renamed over or removed
    // only by its owner, the directory's owner or root. That is what forces the member's save to
    // write in place.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 01777), 0);
    const QString ini = dir + QStringLiteral("/Vodrik2.INI");
    writeAll(ini, "[MAIN]\nBaud=9600\n");
    // Set with chmod after the file exists, because the umask may take bits away when a file is
    // created. The lock file gets the same treatment, so the other user can open it.
    QCOMPARE(::chmod(QFile::encodeName(ini).constData(), 0666), 0);
    writeAll(ini + QStringLiteral(".lock"), {});
    QCOMPARE(::chmod(QFile::encodeName(ini + QStringLiteral(".lock")).constData(), 0666), 0);
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(ini).constData(), &before), 0);

    QProcess writer;
    // Runs in the child between fork and exec. The group has to change before the user, since the
    // process has no right to change its group once it is no longer root. If either fails, the
    // child stops with 70, a code that settings_writer itself doesn't return.
    writer.setChildProcessModifier([] {
        if (::setgid(4242) != 0 || ::setuid(4242) != 0)
            ::_exit(70);
    });
    writer.start(QStringLiteral(SETTINGS_WRITER), {dir, QStringLiteral("Q"), QStringLiteral("1")});
    QVERIFY(writer.waitForFinished(30000));
    QVERIFY2(writer.exitStatus() == QProcess::NormalExit && writer.exitCode() == 0,
             writer.readAllStandardError().constData());
    QCOMPARE(readAll(ini), QByteArray("[MAIN]\nBaud=9600\nQ0=v0\n"));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(ini).constData(), &after), 0);
    // The same inode and root as owner show the rewrite in place: a replacement made by the writer
    // would be a new file belonging to user 4242.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, uid_t(0));
    QCOMPARE(after.st_mode & 07777, mode_t(0666));
    QCOMPARE(entriesBesideLock(dir, QDir::AllEntries | QDir::System | QDir::Hidden),
             QStringList{QStringLiteral("Vodrik2.INI")});
}

// The file has 2516 bytes: 7 for the header, then ten lines of 7, ninety of 8 and 191 of 9. The
// new value is 197 characters longer than the old, so 2713 bytes are needed. With room for 10 more
// the limit is 2526 and the save fails; with 4096 it is 6612 and the save fits.
void TestSettings::fullDiskLeavesOldOrNewFile_data()
{
    QTest::addColumn<qint64>("room"); // bytes the writer may add to the file
    QTest::addColumn<bool>("written");
    QTest::newRow("no room for the new value: the old file") << qint64(10) << false;
    QTest::newRow("room enough: the new file") << qint64(4096) << true;
}

void TestSettings::fullDiskLeavesOldOrNewFile()
{
    // A directory that takes no new file, so the file is rewritten in place,
    // and a file size limit standing in for a full disk.
    QFETCH(qint64, room);
    QFETCH(bool, written);
    const QString dir = m_dir->path() + QStringLiteral("/prog");
    QVERIFY(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/Vodrik2.INI");
    QByteArray old = "[MAIN]\n";
    // K0 is the first key and gets the long value, so all the lines behind it have to move. A
    // write that broke off half-way would leave a mix of old and new lines, which the comparison
    // with the whole old text would show.
    for (int i = 0; i <= 290; ++i)
        old += "K" + QByteArray::number(i) + "=val\n";
    writeAll(file, old);
    QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    const QString value(200, u'x');
    QProcess writer;
    // The fourth argument makes the helper set a file size limit for itself before it saves. The
    // limit holds for that process alone, so this test's own files aren't affected.
    writer.start(QStringLiteral(SETTINGS_WRITER),
                 {dir, QStringLiteral("K0"), value, QString::number(old.size() + room)});
    QVERIFY(writer.waitForFinished(60000));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), written ? 0 : 1);
    const QByteArray after = readAll(file);
    if (written) {
        QByteArray expected = old;
        // The pattern begins with "K0=" and so occurs once: K10 or K200 have other characters
        // between the K and the equals sign.
        expected.replace("K0=val\n", "K0=" + value.toLatin1() + '\n');
        QCOMPARE(after, expected);
    } else {
        QVERIFY2(writer.readAllStandardError().contains("Unable to write to"), "the failed save is reported");
        QCOMPARE(after, old);
    }
}

// ----------------------------------------------------------- registry mode

void TestSettings::registryKeyPath_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("subKey");
    QTest::addColumn<QString>("group"); // empty: the open fails
    const QString part98 = QString(98, u'k');
    QTest::newRow("leading separator dropped")
        << QStringLiteral("\\Software\\Test") << QStringLiteral("\\Main") << QStringLiteral("Software/Test/Main");
    QTest::newRow("no leading separator")
        << QStringLiteral("Software") << QStringLiteral("\\Main") << QStringLiteral("Software/Main");
    QTest::newRow("second leading separator stays")
        << QStringLiteral("\\\\Software") << QStringLiteral("\\Main") << QString();
    QTest::newRow("99 characters") << QStringLiteral("a\\") << part98.left(97)
                                   << QStringLiteral("a/") + part98.left(97);
    QTest::newRow("99 characters after the separator")
        << QStringLiteral("\\a\\") << part98.left(97) << QStringLiteral("a/") + part98.left(97);
    QTest::newRow("100 characters") << QStringLiteral("a\\") << part98 << QString();
    // The hive file uses "/" between its groups, so a slash within a part would read as another
    // level: "Soft/ware" would become ware inside Soft.
    QTest::newRow("slash inside a part") << QStringLiteral("Soft/ware") << QString() << QString();
}

void TestSettings::registryKeyPath()
{
    QFETCH(QString, key);
    QFETCH(QString, subKey);
    QFETCH(QString, group);
    TIniReg *store = registryStore();
    // SubKey first, so that only the full path can fail.
    store->setSubKey(subKey);
    // The SubKey alone opens in all the rows, even where it is empty, so a failure that follows
    // comes from the joined path.
    QVERIFY(store->isKeyOpen());
    if (group.isEmpty()) {
        QCOMPARE(messageOf<Exception>([&] { store->setKey(key); }), QStringLiteral("Cannot connect to registry"));
        // The old key was closed before the new path was tried, so a failed open leaves no key
        // open at all rather than the previous one.
        QVERIFY(!store->isKeyOpen());
        return;
    }
    store->setKey(key);
    QVERIFY(store->isKeyOpen());
    store->WriteString(QStringLiteral("Name"), QStringLiteral("Value"));
    QCOMPARE(hiveValue(group + QStringLiteral("/Name")).toString(), QStringLiteral("Value"));
    QCOMPARE(store->ReadString(QStringLiteral("Name"), QString()), QStringLiteral("Value"));
}

void TestSettings::registryOpensKeyThenSubKey()
{
    QStringList calls;
    {
        TIniReg *store = registryStore(new RecordingHive(hiveFile(), &calls));
        store->setSubKey(QStringLiteral("\\Old"));
        store->setKey(QStringLiteral("\\Software\\Test"));
        store->setSubKey(QStringLiteral("\\Main"));
        store->setKey(QStringLiteral("\\Software\\Test")); // the same value closes and reopens
        store->setIsIni(false);
        store->setPath(QStringLiteral("/elsewhere/")); // stored only
    }
    // Deletes the store, which closes its key, and the hive with it. The list of calls is a local
    // of the test, so the last close can still be logged and read.
    m_owner.reset(); // the owner closes what is open
    // One setter gives one close and one open, in that order; the first has nothing to close.
    // setIsIni and setPath leave no trace in the list. The parentheses round the list keep the
    // macro from splitting it at its commas.
    QCOMPARE(calls, (QStringList{
                        QStringLiteral("open Old"),
                        QStringLiteral("close Old"),
                        QStringLiteral("open Software\\Test\\Old"),
                        QStringLiteral("close Software\\Test\\Old"),
                        QStringLiteral("open Software\\Test\\Main"),
                        QStringLiteral("close Software\\Test\\Main"),
                        QStringLiteral("open Software\\Test\\Main"),
                        QStringLiteral("close Software\\Test\\Main"),
                    }));
}

void TestSettings::registryFailedOpenKeepsNewValue()
{
    TIniReg *store = registryStore();
    store->setKey(QStringLiteral("Software"));
    QVERIFY(store->isKeyOpen());
    // A separator and 99 characters are 100, and with "Software" in front the path has 108, above
    // the 99 that are allowed.
    const QString tooLong = u'\\' + QString(99, u's');
    QCOMPARE(messageOf<Exception>([&] { store->setSubKey(tooLong); }), QStringLiteral("Cannot connect to registry"));
    // The new value is stored before the open is tried, so it stays even though the open failed. A
    // failed close, by contrast, keeps the old value, as registryCloseFailure shows.
    QCOMPARE(store->SubKey(), tooLong);
    QCOMPARE(store->Key(), QStringLiteral("Software"));
    QVERIFY(!store->isKeyOpen());
    QCOMPARE(store->ReadString(QStringLiteral("Name"), QStringLiteral("default")), QStringLiteral("default"));
    QCOMPARE(messageOf<Exception>([&] { store->WriteString(QStringLiteral("Name"), QStringLiteral("v")); }),
             QStringLiteral("Error writing string to Registry"));
}

// Names and values have the same limit: 299 characters fit, 300 don't. A name with a backslash is
// refused whatever its length, since it would read as a path to another key.
void TestSettings::registryLimits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("fits");
    QTest::newRow("name of 299") << QString(299, u'n') << QStringLiteral("v") << true;
    QTest::newRow("name of 300") << QString(300, u'n') << QStringLiteral("v") << false;
    QTest::newRow("value of 299") << QStringLiteral("Name") << QString(299, u'v') << true;
    QTest::newRow("value of 300") << QStringLiteral("Name") << QString(300, u'v') << false;
    QTest::newRow("empty value") << QStringLiteral("Name") << QString() << true;
    QTest::newRow("name with separator") << QStringLiteral("a\\b") << QStringLiteral("v") << false;
}

void TestSettings::registryLimits()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, fits);
    TIniReg *store = registryStore();
    store->setKey(QStringLiteral("Software\\Test"));
    if (fits) {
        store->WriteString(name, value);
        QCOMPARE(store->ReadString(name, QStringLiteral("default")), value);
        return;
    }
    QCOMPARE(messageOf<Exception>([&] { store->WriteString(name, value); }),
             QStringLiteral("Error writing string to Registry"));
    // An integer's text is short, so this write can fail only because of the name. The row whose
    // value is too long has a good name, and its integer write would succeed.
    if (value.size() < TIniReg::kValueBuffer) // the name is at fault
        QCOMPARE(messageOf<Exception>([&] { store->WriteInteger(name, 1); }),
                 QStringLiteral("Error writing integer to Registry"));
    // Stored by someone else, it does not fit the read buffer.
    QSettings(hiveFile(), QSettings::IniFormat).setValue(QStringLiteral("Software/Test/") + name, value);
    // Reading is milder than writing: an entry that is too long, or has a name that isn't allowed,
    // counts as missing and gives the default without raising.
    QCOMPARE(store->ReadString(name, QStringLiteral("default")), QStringLiteral("default"));
    QCOMPARE(store->ReadInteger(name, 7), 7);
}

void TestSettings::registryIntegers()
{
    TIniReg *store = registryStore();
    store->setKey(QStringLiteral("Software\\Test"));
    store->WriteInteger(QStringLiteral("Low"), std::numeric_limits<std::int32_t>::min());
    QCOMPARE(hiveValue(QStringLiteral("Software/Test/Low")).toString(), QStringLiteral("-2147483648"));
    QCOMPARE(store->ReadInteger(QStringLiteral("Low"), 0), std::numeric_limits<std::int32_t>::min());
    // The lowest integer is also the longest as text: a minus sign and ten digits, 11 characters.
    // Read as a string, the number must come back whole.
    QCOMPARE(store->ReadString(QStringLiteral("Low"), QString()).size(), 11);

    QCOMPARE(store->ReadInteger(QStringLiteral("Missing"), 42), 42);
    store->WriteString(QStringLiteral("Text"), QStringLiteral("abc"));
    // A text that is no number raises here, where INI mode quietly gives the default. The default
    // is kept for a value that is missing.
    QCOMPARE(messageOf<EConvertError>([&] { store->ReadInteger(QStringLiteral("Text"), 0); }),
             QStringLiteral("'abc' is not a valid integer value"));
    // A stored text ends at its first NUL.
    store->WriteString(QStringLiteral("Nul"), QStringLiteral("12") + QChar(0) + QStringLiteral("34"));
    QCOMPARE(store->ReadInteger(QStringLiteral("Nul"), 0), 12);
}

void TestSettings::registryWithoutOpenKey()
{
    TIniReg *store = registryStore();
    QVERIFY(!store->isKeyOpen());
    QCOMPARE(messageOf<Exception>([&] { store->WriteString(QStringLiteral("A"), QStringLiteral("1")); }),
             QStringLiteral("Error writing string to Registry"));
    QCOMPARE(messageOf<Exception>([&] { store->WriteInteger(QStringLiteral("A"), 1); }),
             QStringLiteral("Error writing integer to Registry"));
    QCOMPARE(store->ReadString(QStringLiteral("A"), QStringLiteral("default")), QStringLiteral("default"));
    QCOMPARE(store->ReadInteger(QStringLiteral("A"), 5), 5);
    store->Close(); // nothing open: nothing happens
    // Neither the refused writes nor the reads created the hive's file.
    QVERIFY(!QFile::exists(hiveFile()));
}

void TestSettings::registryCloseFailure()
{
    QStringList calls;
    // The raw pointer is kept so that the test can make closes fail later, while the store owns
    // the hive.
    auto *hive = new RecordingHive(hiveFile(), &calls);
    TIniReg *store = registryStore(hive);
    store->setKey(QStringLiteral("Software"));
    hive->failClose = true;
    QCOMPARE(messageOf<Exception>([&] { store->setKey(QStringLiteral("Other")); }),
             QStringLiteral("Error disconnecting from the Registry"));
    QVERIFY(store->isKeyOpen());
    QCOMPARE(store->Key(), QStringLiteral("Software")); // the close failed before the store
    // Free() closes first and raises if that fails, so the store isn't deleted and can still be
    // used. The write further down goes to the key that was open all along.
    QCOMPARE(messageOf<Exception>([&] { store->Free(); }), QStringLiteral("Error disconnecting from the Registry"));
    hive->failClose = false;
    store->WriteString(QStringLiteral("Still"), QStringLiteral("open"));
    QCOMPARE(hiveValue(QStringLiteral("Software/Still")).toString(), QStringLiteral("open"));
    // Watches for the deletion. The count is checked right after Free() without running an event
    // loop, so the store is deleted within the call, and its pointer must not be used after it.
    QSignalSpy destroyed(store, &QObject::destroyed);
    store->Free();
    QCOMPARE(destroyed.count(), 1);
}

void TestSettings::registryUnreachableHive()
{
    // The hive's folder is a plain file: nothing can be created there.
    QDir(m_dir->path()).rmdir(QStringLiteral("hive"));
    writeAll(m_dir->path() + QStringLiteral("/hive"), "not a folder");
    TIniReg *store = registryStore();
    QCOMPARE(messageOf<Exception>([&] { store->setKey(QStringLiteral("Software")); }),
             QStringLiteral("Cannot connect to registry"));
    QVERIFY(!store->isKeyOpen());
}

void TestSettings::registryOpenCreatesTheKey()
{
    RegistryStore *hive = new RegistryStore(hiveFile(), QSettings::IniFormat);
    TIniReg *store = registryStore(hive);
    store->setSubKey(QStringLiteral("\\Old"));
    QVERIFY(!hive->keyExists(QStringLiteral("Software\\Test\\Old")));
    // Key and then SubKey: the first open creates the path of the new Key
    // and the old SubKey, although nothing is ever written there.
    store->setKey(QStringLiteral("\\Software\\Test"));
    store->setSubKey(QStringLiteral("\\Main"));
    // Opening a path creates the keys above it as well: Software and Software\Test exist although
    // neither was opened by itself. The check for "Other" below shows that keyExists doesn't
    // simply say yes.
    for (const char *path : {"Old", "Software", "Software\\Test", "Software\\Test\\Old", "Software\\Test\\Main"})
        QVERIFY2(hive->keyExists(QString::fromLatin1(path)), path);
    QVERIFY(!hive->keyExists(QStringLiteral("Software\\Test\\Other")));
    // A created key holds no values: its default value reads as not set.
    QCOMPARE(store->ReadString(QString(), QStringLiteral("default")), QStringLiteral("default"));
    QCOMPARE(store->ReadInteger(QString(), 7), 7);

    // Another store (another run of the program) sees the key.
    m_owner.reset();
    QVERIFY(RegistryStore(hiveFile(), QSettings::IniFormat).keyExists(QStringLiteral("Software\\Test\\Old")));
}

void TestSettings::registryMultiString_data()
{
    QTest::addColumn<QStringList>("strings");
    QTest::addColumn<QString>("read");
    QTest::newRow("two strings") << QStringList{QStringLiteral("first"), QStringLiteral("second")}
                                 << QStringLiteral("first");
    // An empty first string puts the null right at the start, so the result is empty and "second"
    // isn't reached. A value without strings also reads as empty and not as the default, because
    // the value itself exists.
    QTest::newRow("an empty first string") << QStringList{QString(), QStringLiteral("second")} << QString();
    QTest::newRow("no strings") << QStringList() << QString();
}

void TestSettings::registryMultiString()
{
    // Written by another program; read up to its first null.
    QFETCH(QStringList, strings);
    QFETCH(QString, read);
    // The temporary QSettings writes its change out when it is destroyed at the end of this
    // statement, before the store opens the key.
    QSettings(hiveFile(), QSettings::IniFormat).setValue(QStringLiteral("Software/Test/Multi"), strings);
    TIniReg *store = registryStore();
    store->setKey(QStringLiteral("Software\\Test"));
    QCOMPARE(store->ReadString(QStringLiteral("Multi"), QStringLiteral("default")), read);
}

// The empty name stands for the key's own default value. It is kept apart from the named values,
// so writing one leaves the other alone, and the integer -5 replaces the earlier text.
void TestSettings::registryDefaultValue()
{
    TIniReg *store = registryStore();
    store->setKey(QStringLiteral("Software\\Test"));
    store->WriteString(QStringLiteral("Name"), QStringLiteral("value"));
    store->WriteString(QString(), QStringLiteral("the key's own"));
    QCOMPARE(store->ReadString(QString(), QString()), QStringLiteral("the key's own"));
    QCOMPARE(store->ReadString(QStringLiteral("Name"), QString()), QStringLiteral("value"));
    store->WriteInteger(QString(), -5);
    QCOMPARE(store->ReadInteger(QString(), 0), -5);
    QCOMPARE(store->ReadString(QStringLiteral("Name"), QString()), QStringLiteral("value"));
    // Its own, not the parent's nor a child's.
    store->setKey(QStringLiteral("Software"));
    QCOMPARE(store->ReadString(QString(), QStringLiteral("default")), QStringLiteral("default"));
    store->setKey(QStringLiteral("Software\\Test"));
    // The default value outlasts the move to the parent key and back, and an integer can be read
    // as text: -5 comes back as "-5".
    QCOMPARE(store->ReadString(QString(), QStringLiteral("default")), QStringLiteral("-5"));
}

// The main function this makes uses QCoreApplication, so the tests need no display. The .moc file
// has to be included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
