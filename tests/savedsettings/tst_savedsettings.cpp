// The saved setup: what Start and the changes during a run write into
// Vodrik2.INI, what "Use Last Saved Settings" restores, and what the window
// reads at start-up (the loop wait, the sibling's override address, the first
// state of btnLast).

#include "support/runengineprobe.h"
#include "support/withoutdacoverride.h"
#include "run/runengine.h"
#include "app/ttestform.h"
#include "ports/testserialport.h"
#include "support/echobench.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// A bare file name. The permission tests join it to the program directory by plain concatenation,
// which relies on that path ending in a slash.
const QString kSettings = QStringLiteral("Vodrik2.INI");
const QString kSibling = QStringLiteral("Kestal.INI");

// The process's working directory for the length of a scope.
class WorkingDirectory {
public:
    // The old directory is taken in the initializer, before the body changes it. The working
    // directory belongs to the whole process, so a scope that did not put it back would carry over
    // into the next test.
    explicit WorkingDirectory(const QString &dir) : m_old(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDirectory() { QDir::setCurrent(m_old); }
    // A copy would put the directory back a second time, at whatever later moment it was
    // destroyed.
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    QString m_old;
};

// The echoing bench (COM1 only), and a second directory to start the program
// from. The test writes its files first, then opens the window.
struct SavedForm : EchoBench {
    QTemporaryDir elsewhere;
    // Read while the members are being built: the base has already written the file, and no test
    // has added a MAIN section yet. setMain and the startsWith checks rely on these exact bytes.
    QByteArray ports = settings(); // the PORTS section as mapped, the file's first lines
    // Declared last, so it is destroyed first: the window is gone before the base's ui and
    // directory that it was built with.
    std::unique_ptr<TTestForm> form;

    // Replaces Vodrik2.INI with the PORTS section followed by these MAIN lines.
    void setMain(const QByteArray &lines) const { dir.writeFile(kSettings, ports + "[MAIN]\n" + lines); }
    QByteArray settings() const { return dir.readFile(kSettings); }
    // The MAIN section as written, from its header to the next section.
    QByteArray mainSection() const
    {
        const QByteArray all = settings();
        const qsizetype begin = all.indexOf("[MAIN]");
        if (begin < 0)
            return {};
        // The search starts on the header's own bracket, but the pattern needs a line break before
        // the bracket, so it can only match a later section.
        const qsizetype next = all.indexOf("\n[", begin);
        // The extra 1 keeps the line break that ends the section's last line. With
        // "[MAIN]\nLoopWait=50\n[X]" begin is 0 and next is 18, so 19 bytes are returned, up to
        // and including that break.
        return next < 0 ? all.mid(begin) : all.mid(begin, next - begin + 1);
    }
    QString elsewherePath() const { return elsewhere.path() + u'/'; }

    // Creates the window as if the program were started from workingDir.
    void open(const QString &workingDir)
    {
        // Lives only until this function returns: the constructor sees workingDir as current,
        // while every later click runs in the previous directory again.
        WorkingDirectory cwd(workingDir);
        form = std::make_unique<TTestForm>(ui, dir.path());
    }
    void openFromProgramDir() { open(dir.path()); }
    void start()
    {
        // click() runs the handler before it returns, so the state can be checked at once. A
        // failed check leaves only this helper; the calling test goes on to its next line.
        form->btnStart->click();
        QVERIFY(form->engine().snapshot().state == RunState::Running);
    }
    QStringList logLines() const { return form->mmo1->toPlainText().split(u'\n'); }
};

// An unchecked box is written as N, not left out. The difference matters on restore, where a
// missing SendString or DoLoop comes back checked.
QByteArray yn(const QCheckBox *box) { return box->isChecked() ? "Y" : "N"; }

// The nine setup keys as a save writes them from the controls.
QByteArray savedSetup(const TTestForm &w)
{
    // The result is compared byte for byte, so the order of the keys is part of the expectation.
    // It reads the controls at the moment of the call and must therefore be called after the
    // change under test.
    return "Baud=" + w.cmbBAUD->currentText().toLatin1() + "\nComP=" + w.cmbCOMMS->currentText().toLatin1() +
           "\nLPort=" + w.cmbLPTPORT->currentText().toLatin1() + "\nPPort=" + w.edtPPort->text().toLatin1() +
           "\nLoop=" + w.cmbLOOP->currentText().toLatin1() + "\nUseComm=" + yn(w.chkComm) +
           "\nAutoLoop=" + yn(w.chkAutoS) + "\nSendString=" + yn(w.Str) + "\nDoLoop=" + yn(w.chkUseLpt) + '\n';
}

} // namespace

// Each test builds its own SavedForm, so no file or window passes from one row to the next. The
// order inside a test matters: files first, then the window, because the loop wait, the sibling's
// address and the state of btnLast are settled while the window is constructed. Private state of
// the engine is read through RunEngineProbe.
class TestSavedSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A first run on a machine without a saved setup: the window's design
    // values go to the file in the order of the save, after the loop wait
    // written at start-up. The PORTS section, which the bench needs for its
    // devices, stays first and keeps its bytes; MAIN follows it.
    void firstStartWritesTheDesignSetup()
    {
        SavedForm f;
        f.open(f.elsewherePath());
        // The program's directory does hold Vodrik2.INI with its PORTS section; the button is off
        // because the directory the program was started from is empty.
        QVERIFY(!f.form->btnLast->isEnabled());
        f.start();
        QVERIFY(f.ui.errors.isEmpty());

        const QByteArray file = f.settings();
        QVERIFY(file.startsWith(f.ports));
        QByteArray main = file.mid(f.ports.size());
        // Blank lines between PORTS and MAIN are dropped, so the test does not fix how many the
        // writer puts there. Everything from the MAIN header on must match exactly.
        while (main.startsWith('\n'))
            main.remove(0, 1);
        // The rate here is the window's design value, 57600. A restore from a file without a Baud
        // key gives 57000 instead, as restore_data expects; the two defaults are separate.
        QCOMPARE(main, QByteArray("[MAIN]\n"
                                  "LoopWait=50\n"
                                  "Baud=57600\n"
                                  "ComP=1\n"
                                  "LPort=1\n"
                                  "PPort=\n"
                                  "Loop=1\n"
                                  "UseComm=N\n"
                                  "AutoLoop=N\n"
                                  "SendString=Y\n"
                                  "DoLoop=Y\n"));
        QCOMPARE(f.logLines().mid(f.logLines().size() - 2),
                 (QStringList{QStringLiteral("Saving Current Config "), QStringLiteral("Current Config Saved ")}));

        // The setup has been saved by now, yet the button stays off for as long as the run lasts.
        // Stop turns it on, although the starting directory still has no such file.
        QVERIFY(!f.form->btnLast->isEnabled());
        f.form->btnStop->click();
        QVERIFY(f.form->btnLast->isEnabled());
    }

    void loopWaitAtStartUp_data()
    {
        QTest::addColumn<bool>("settingsFile");
        QTest::addColumn<QByteArray>("stored"); // MAIN lines before start-up
        QTest::addColumn<QByteArray>("afterwards"); // the MAIN section after it
        QTest::addColumn<int>("delay");
        QTest::newRow("no settings file") << false << QByteArray() << QByteArray("[MAIN]\nLoopWait=50\n") << 50;
        // An empty "stored" with a settings file means setMain is not called, so the file holds
        // the PORTS section alone.
        QTest::newRow("no MAIN section") << true << QByteArray() << QByteArray("[MAIN]\nLoopWait=50\n") << 50;
        // -1 is treated like a missing value and replaced by 50. The rows below show that this is
        // no range check: 0 and -2 are kept and used as they are.
        QTest::newRow("-1 rewritten") << true << QByteArray("LoopWait=-1\n") << QByteArray("[MAIN]\nLoopWait=50\n")
                                      << 50;
        QTest::newRow("text rewritten") << true << QByteArray("LoopWait=abc\n") << QByteArray("[MAIN]\nLoopWait=50\n")
                                        << 50;
        QTest::newRow("empty rewritten") << true << QByteArray("LoopWait=\n") << QByteArray("[MAIN]\nLoopWait=50\n")
                                         << 50;
        QTest::newRow("0 kept") << true << QByteArray("LoopWait=0\n") << QByteArray("[MAIN]\nLoopWait=0\n") << 0;
        QTest::newRow("other negative kept")
            << true << QByteArray("LoopWait=-2\n") << QByteArray("[MAIN]\nLoopWait=-2\n") << -2;
        // The text stays as it was typed while the engine gets its value: 0x20 is 2 * 16 = 32.
        QTest::newRow("hexadecimal kept")
            << true << QByteArray("LoopWait=0x20\n") << QByteArray("[MAIN]\nLoopWait=0x20\n") << 32;
        // The new value replaces the old line between its neighbours instead of moving to the end.
        // The Loop key, whose name is the beginning of LoopWait, must not be touched.
        QTest::newRow("rewritten in its place") << true << QByteArray("Baud=9600\nLoopWait=-1\nLoop=3\n")
                                                << QByteArray("[MAIN]\nBaud=9600\nLoopWait=50\nLoop=3\n") << 50;
    }
    void loopWaitAtStartUp()
    {
        QFETCH(bool, settingsFile);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, afterwards);
        QFETCH(int, delay);
        SavedForm f;
        if (!settingsFile)
            QVERIFY(QFile::remove(f.dir.filePath(kSettings)));
        else if (!stored.isEmpty())
            f.setMain(stored);

        f.openFromProgramDir();
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE(RunEngineProbe::nMillDelay(f.form->engine()), delay);
        QCOMPARE(f.mainSection(), afterwards);
        // Without a settings file there was no PORTS section either, so the file created at
        // start-up consists of the MAIN section and nothing else.
        if (settingsFile)
            QVERIFY(f.settings().startsWith(f.ports));
        else
            QCOMPARE(f.settings(), afterwards);
        // The existence test comes before the first write.
        QCOMPARE(f.form->btnLast->isEnabled(), settingsFile);
        // This interval does not follow the loop wait: it is 3000 in every row, whether the delay
        // is 50, 32, 0 or -2.
        QCOMPARE(RunEngineProbe::tmr2(f.form->engine())->interval(), 3000);
    }

    void restore_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("texts"); // cmbBAUD, cmbCOMMS, cmbLPTPORT, edtPPort, cmbLOOP
        QTest::addColumn<QList<bool>>("checks"); // chkComm, chkAutoS, Str, chkUseLpt
        // Missing keys give defaults, not the controls' present contents: the test sets the rate
        // to 1200 beforehand and still expects 57000. Of the boxes, Str and chkUseLpt default to
        // checked.
        QTest::newRow("only LoopWait") << QByteArray("LoopWait=50\n")
                                       << QStringList{QStringLiteral("57000"), QStringLiteral("1"), QStringLiteral("1"),
                                                      QString(), QStringLiteral("1")}
                                       << QList<bool>{false, false, true, true};
        QTest::newRow("whole setup") << QByteArray("LoopWait=50\nBaud=9600\nComP=3\nLPort=2\nPPort=3040\nLoop=5\n"
                                                   "UseComm=Y\nAutoLoop=Y\nSendString=N\nDoLoop=N\n")
                                     << QStringList{QStringLiteral("9600"), QStringLiteral("3"), QStringLiteral("2"),
                                                    QStringLiteral("3040"), QStringLiteral("5")}
                                     << QList<bool>{true, true, false, false};
        // Only a capital Y counts as on. SendString and DoLoop show it best: they would be checked
        // if their keys were missing, so the value present in the file overrides the default.
        QTest::newRow("lower-case y") << QByteArray("UseComm=y\nAutoLoop=y\nSendString=y\nDoLoop=y\n")
                                      << QStringList{QStringLiteral("57000"), QStringLiteral("1"), QStringLiteral("1"),
                                                     QString(), QStringLiteral("1")}
                                      << QList<bool>{false, false, false, false};
        // The whole value has to be Y; one that merely begins with it is off, and so is 1.
        QTest::newRow("Yes") << QByteArray("UseComm=Yes\nAutoLoop=YES\nSendString=Yes\nDoLoop=1\n")
                             << QStringList{QStringLiteral("57000"), QStringLiteral("1"), QStringLiteral("1"),
                                            QString(), QStringLiteral("1")}
                             << QList<bool>{false, false, false, false};
        // A key that is present but empty is not a missing one: the texts become empty instead of
        // 57000 or 1, and SendString turns off. DoLoop has no line here, so it keeps its default
        // and is checked.
        QTest::newRow("empty texts stay empty") << QByteArray("Baud=\nComP=\nLPort=\nLoop=\nUseComm=\nSendString=\n")
                                                << QStringList{QString(), QString(), QString(), QString(), QString()}
                                                << QList<bool>{false, false, false, true};
    }
    void restore()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, checks);
        SavedForm f;
        f.setMain(stored);
        f.openFromProgramDir();
        TTestForm &w = *f.form;
        QVERIFY(w.btnLast->isEnabled());

        // Every control starts away from what the file gives back.
        w.cmbBAUD->setEditText(QStringLiteral("1200"));
        w.cmbCOMMS->setEditText(QStringLiteral("7"));
        w.cmbLPTPORT->setEditText(QStringLiteral("7"));
        w.edtPPort->setText(QStringLiteral("0x378"));
        w.setLoopText(QStringLiteral("7"));
        // The same order as the "checks" column; both loops match box and expected value by index.
        QCheckBox *boxes[] = {w.chkComm, w.chkAutoS, w.Str, w.chkUseLpt};
        for (int i = 0; i < 4; ++i)
            boxes[i]->setChecked(!checks[i]);
        // Taken after the controls were changed and just before the click, so a difference later
        // on can only come from the restore.
        const QByteArray before = f.settings();

        w.btnLast->click();
        QVERIFY(f.ui.errors.isEmpty());
        QCOMPARE((QStringList{w.cmbBAUD->currentText(), w.cmbCOMMS->currentText(), w.cmbLPTPORT->currentText(),
                              w.edtPPort->text(), w.cmbLOOP->currentText()}),
                 texts);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(boxes[i]->isChecked() == checks[i], qPrintable(boxes[i]->objectName()));
        // The changed string mode ran StrClick: the display follows it.
        QCOMPARE(w.edtSTX->isHidden(), !w.Str->isChecked());
        // isHidden is asked because the window is not shown in this test: isVisible would be false
        // for every field whatever the mode.
        QCOMPARE(w.cell(QStringLiteral("edtTX"), 1)->isHidden(), w.Str->isChecked());
        QCOMPARE(w.cell(QStringLiteral("edtR"), 26)->isHidden(), w.Str->isChecked());
        // Restoring writes nothing and opens no port.
        QCOMPARE(f.settings(), before);
        QVERIFY(!RunEngineProbe::testCom(w.engine())->Open());
        QVERIFY(w.engine().snapshot().state != RunState::Running);
    }

    // Changes that save during a run: every time the whole setup, none while
    // stopped (the next Start saves them).
    void changesDuringARun_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("running");
        for (const char *change : {"baud typed", "string mode clicked", "auto switch released"}) {
            QTest::addRow("%s, running", change) << QString::fromLatin1(change) << true;
            QTest::addRow("%s, stopped", change) << QString::fromLatin1(change) << false;
        }
    }
    void changesDuringARun()
    {
        QFETCH(QString, change);
        QFETCH(bool, running);
        SavedForm f;
        f.openFromProgramDir();
        TTestForm &w = *f.form;
        w.chkUseLpt->setChecked(false);
        // Start saves the whole setup itself. It has to come before the file is cut back to
        // LoopWait, or the comparison below could succeed on Start's save without the change
        // having saved anything.
        if (running)
            f.start();
        // Only the loop wait on file, and setup values no save has seen yet.
        f.setMain("LoopWait=50\n");
        // These two values reach the file only if the save writes all nine keys. A save of just
        // the changed key would leave PPort and Loop out.
        w.edtPPort->setText(QStringLiteral("3040"));
        w.setLoopText(QStringLiteral("4"));
        const QByteArray before = f.settings();

        if (change == QStringLiteral("baud typed")) {
            w.cmbBAUD->setEditText(QStringLiteral("1920"));
            // The last digit comes as a key event, as from the operator. setEditText leaves the
            // cursor at the end, so 1920 becomes 19200.
            QTest::keyClick(w.cmbBAUD->lineEdit(), Qt::Key_0);
            QCOMPARE(w.cmbBAUD->currentText(), QStringLiteral("19200"));
        } else if (change == QStringLiteral("string mode clicked")) {
            w.Str->click();
            QVERIFY(!w.Str->isChecked());
        } else {
            // Sends a mouse press and release to the box, which click() would not do; the change
            // under test hangs on the release.
            QTest::mouseClick(w.chkAutoS, Qt::LeftButton);
            QVERIFY(w.chkAutoS->isChecked());
        }
        QVERIFY(f.ui.errors.isEmpty());

        if (running)
            QCOMPARE(f.mainSection(), "[MAIN]\nLoopWait=50\n" + savedSetup(w));
        else
            QCOMPARE(f.settings(), before);
        QVERIFY(f.settings().startsWith(f.ports));
        if (running) {
            // Stopping must leave the section as the change saved it, with no key altered or
            // written twice.
            w.btnStop->click();
            QCOMPARE(f.mainSection(), "[MAIN]\nLoopWait=50\n" + savedSetup(w));
        }
    }

    // btnLast follows the file in the working directory; saving and restoring
    // use the program's directory whatever the working directory.
    void workingDirectory_data()
    {
        QTest::addColumn<QString>("from"); // "program", "other", "other with file"
        QTest::addColumn<bool>("lastEnabled");
        QTest::newRow("its own directory") << QStringLiteral("program") << true;
        QTest::newRow("another directory without the file") << QStringLiteral("other") << false;
        QTest::newRow("another directory holding the file") << QStringLiteral("other with file") << true;
        // A directory of that name does not count: the start-up test asks for a file, not just for
        // an existing entry.
        QTest::newRow("another directory with such a subdirectory") << QStringLiteral("other with directory") << false;
        QTest::newRow("another directory holding vodrik2.ini") << QStringLiteral("other with lower-case file") << true;
    }
    void workingDirectory()
    {
        QFETCH(QString, from);
        QFETCH(bool, lastEnabled);
        SavedForm f;
        f.setMain("LoopWait=50\nBaud=9600\n");
        const QString other = f.elsewhere.filePath(kSettings);
        // Both values differ from those in the program's directory (50 and 9600), so the delay
        // checked below tells which file was read.
        const QByteArray otherFile = "[MAIN]\nLoopWait=7\nBaud=1200\n";
        if (from == QStringLiteral("other with file")) {
            // The block closes the file, and so flushes it, before the window is opened.
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(otherFile);
        } else if (from == QStringLiteral("other with lower-case file")) {
            QFile file(f.elsewhere.filePath(QStringLiteral("vodrik2.ini")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(otherFile);
        } else if (from == QStringLiteral("other with directory")) {
            QVERIFY(QDir().mkdir(other));
        }
        f.open(from == QStringLiteral("program") ? f.dir.path() : f.elsewherePath());
        QCOMPARE(f.form->btnLast->isEnabled(), lastEnabled);
        QCOMPARE(RunEngineProbe::nMillDelay(f.form->engine()), 50);

        f.form->cmbBAUD->setEditText(QStringLiteral("38400"));
        f.start();
        f.form->btnStop->click();
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(f.mainSection().contains("\nBaud=38400\n"));
        if (from == QStringLiteral("other with file")) {
            QFile file(other);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), otherFile);
        }

        QVERIFY(f.form->btnLast->isEnabled());
        // 4800 has not been in any file or control so far. Seeing it in the box shows that the
        // button reads the file at the click, and from the program's directory, not from values
        // kept since the save.
        f.setMain("LoopWait=50\nBaud=4800\n");
        f.form->btnLast->click();
        QCOMPARE(f.form->cmbBAUD->currentText(), QStringLiteral("4800"));
    }

    // The override address comes from the sibling's file at start-up, the
    // saved "PPort" only through btnLast; the sibling's file is never written.
    void siblingAddress_data()
    {
        // Null and empty differ here: the test asks isNull, so an empty but non-null value would
        // create an empty sibling file.
        QTest::addColumn<QByteArray>("sibling"); // null: no sibling file
        QTest::addColumn<QString>("siblingName");
        QTest::addColumn<QString>("shown");
        const QByteArray address = "[MAIN]\nExLoopAddr=3040\n";
        QTest::newRow("sibling supplies the address") << address << kSibling << QStringLiteral("3040");
        QTest::newRow("no sibling file") << QByteArray() << kSibling << QString();
        QTest::newRow("sibling without the key") << QByteArray("[MAIN]\nLoopWait=9\n") << kSibling << QString();
        QTest::newRow("address in another section")
            << QByteArray("[OTHER]\nExLoopAddr=3040\n") << kSibling << QString();
        QTest::newRow("sibling named in lower case")
            << address << QStringLiteral("kestal.ini") << QStringLiteral("3040");
        QTest::newRow("sibling named in capitals") << address << QStringLiteral("KESTAL.INI") << QStringLiteral("3040");
    }
    void siblingAddress()
    {
        QFETCH(QByteArray, sibling);
        QFETCH(QString, siblingName);
        QFETCH(QString, shown);
        SavedForm f;
        // 378 against the sibling's 3040: the number in the field tells which of the two files it
        // came from.
        f.setMain("LoopWait=50\nPPort=378\n");
        if (!sibling.isNull())
            f.dir.writeFile(siblingName, sibling);
        f.openFromProgramDir();
        TTestForm &w = *f.form;
        QCOMPARE(w.edtPPort->text(), shown);

        w.btnLast->click();
        QCOMPARE(w.edtPPort->text(), QStringLiteral("378"));
        w.chkUseLpt->setChecked(false);
        f.start();
        // A second save, this time from a change during the run, so both ways of saving have been
        // used before the sibling's bytes are compared.
        w.Str->click();
        w.btnStop->click();
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(f.mainSection().contains("\nPPort=378\n"));
        QCOMPARE(QFile::exists(f.dir.filePath(siblingName)), !sibling.isNull());
        if (!sibling.isNull())
            QCOMPARE(f.dir.readFile(siblingName), sibling);
        // Where the sibling's name is in another case, no second file may have appeared under the
        // usual spelling.
        QVERIFY(siblingName == kSibling || !QFile::exists(f.dir.filePath(kSibling)));
    }

    // A program directory and settings file the user cannot write to: the
    // write's error reaches the operator, the rest of the handler is skipped,
    // the window still opens.
    void unwritableProgramDirectory_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("start-up without a loop wait") << QByteArray();
        QTest::newRow("Start with a loop wait on file") << QByteArray("LoopWait=50\n");
    }
    void unwritableProgramDirectory()
    {
        QFETCH(QByteArray, stored);
        SavedForm f;
        if (!stored.isEmpty())
            f.setMain(stored);
        f.dir.writeFile(kSibling, "[MAIN]\nExLoopAddr=3040\n");
        const QByteArray before = f.settings();
        const QString dir = f.dir.path();
        const QStringList expected{QStringLiteral("Unable to write to ") + dir + kSettings};
        {
            // Root's override of permission checks would let the writes below succeed, so the
            // modes set here would have no effect. It is dropped for this block only.
            WithoutDacOverride asOrdinaryUser;
            // Both locks are needed for the error: with the directory alone locked the save
            // succeeds, as readOnlyProgramDirectoryWritableFile shows.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
            QVERIFY(QFile::setPermissions(dir + kSettings, QFile::ReadOwner));
            f.openFromProgramDir();
            TTestForm &w = *f.form;
            if (stored.isEmpty()) {
                // FormCreate ends at the loop wait's write.
                QCOMPARE(f.ui.errors, expected);
                QCOMPARE(RunEngineProbe::nMillDelay(w.engine()), 0);
                // The sibling file does offer 3040. The empty field shows that its address is read
                // after the loop wait's write, in the part that was skipped.
                QCOMPARE(w.edtPPort->text(), QString());
            } else {
                // With a loop wait on file, start-up has nothing to write, so the first error
                // comes from Start's save.
                QVERIFY(f.ui.errors.isEmpty());
                QCOMPARE(RunEngineProbe::nMillDelay(w.engine()), 50);
                QCOMPARE(w.edtPPort->text(), QStringLiteral("3040"));
                w.chkUseLpt->setChecked(false);
                f.start();
                QCOMPARE(f.ui.errors, expected);
                // The run goes on; only the closing log line is missing.
                QVERIFY(w.engine().snapshot().state == RunState::Running &&
                        RunEngineProbe::idleHandlerInstalled(w.engine()));
                QCOMPARE(f.logLines().constLast(), QStringLiteral("Saving Current Config "));
                w.btnStop->click();
            }
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Removing files from a directory needs write permission on it, so the modes are given
            // back before the fixture is torn down.
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(dir + kSettings, QFile::ReadOwner | QFile::WriteOwner);
        }
        QCOMPARE(f.settings(), before);
        QVERIFY(!f.ui.endedWith.has_value());
    }

    // A program directory the user cannot add files to, holding a settings
    // file they may write (an installation whose directory stays locked): the
    // setup is saved all the same, into the file where it is.
    void readOnlyProgramDirectoryWritableFile_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("start-up without a loop wait") << QByteArray();
        QTest::newRow("Start with a loop wait on file") << QByteArray("LoopWait=50\n");
    }
    void readOnlyProgramDirectoryWritableFile()
    {
        QFETCH(QByteArray, stored);
        SavedForm f;
        if (!stored.isEmpty())
            f.setMain(stored);
        f.dir.writeFile(kSibling, "[MAIN]\nExLoopAddr=3040\n");
        const QString dir = f.dir.path();
        // Listed after the test's own files are in place and before the window opens. The same
        // list at the end shows that saving left no temporary or backup file behind.
        const QStringList entries = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        {
            WithoutDacOverride asOrdinaryUser;
            // Only the directory is locked. A save that wrote a new file beside the old one and
            // renamed it over would fail here, so the existing file has to be written in place.
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
            f.openFromProgramDir();
            TTestForm &w = *f.form;
            // 50 in both rows, by different routes: written at start-up in the first, read from
            // the file in the second.
            QCOMPARE(RunEngineProbe::nMillDelay(w.engine()), 50);
            QCOMPARE(w.edtPPort->text(), QStringLiteral("3040"));
            w.chkUseLpt->setChecked(false);
            f.start();
            QCOMPARE(f.logLines().constLast(), QStringLiteral("Current Config Saved "));
            w.btnStop->click();
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QVERIFY(f.ui.errors.isEmpty());
        QVERIFY(f.settings().startsWith(f.ports));
        // The window outlives the block, so its controls can still be read. PPort is 3040 here:
        // the sibling's address, shown at start-up, is saved with the rest.
        QCOMPARE(f.mainSection(), "[MAIN]\nLoopWait=50\n" + savedSetup(*f.form));
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    }
};

QTEST_MAIN(TestSavedSettings)
#include "tst_savedsettings.moc"
