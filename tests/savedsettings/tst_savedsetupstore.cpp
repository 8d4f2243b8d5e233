// The saved setup on its own, with no engine and no window: the keys of the
// one table written from a setup in their order, texts as typed, switches as
// "Y"/"N"; read back with the defaults for missing keys and only exactly "Y"
// ticking a switch.

#include "run/savedsetupstore.h"
#include "settings/tinireg.h"
#include "support/programdir.h"
#include "support/scriptedsetup.h"

#include <QTest>

namespace {
const QString kSettings = QStringLiteral("Vodrik2.INI");

// Texts as the window's boxes hold them, blanks and all.
struct TypedSetup : ScriptedSetup {
    QString baudText, loopText;
    SetupNumber baud() const override { return SetupNumber::typed(baudText); }
    SetupNumber loop() const override { return SetupNumber::typed(loopText); }
};
} // namespace

class TestSavedSetupStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesTheTableInOrder()
    {
        ProgramDir dir;
        TIniReg store(nullptr);
        TypedSetup setup;
        setup.baudText = QStringLiteral("9600 ");
        setup.loopText = QStringLiteral("07");
        setup.com = 3;
        setup.lpt = 2;
        setup.address = QStringLiteral("378");
        setup.useComm = true;
        setup.string = true;
        SavedSetupStore(store, dir.path()).save(setup);
        // A trailing blank survives in quotes.
        const QList<QByteArray> lines = dir.readFile(kSettings).split('\n');
        const qsizetype main = lines.indexOf(QByteArray("[MAIN]"));
        QVERIFY2(main >= 0, dir.readFile(kSettings).constData());
        const QList<QByteArray> expected{"Baud=\"9600 \"", "ComP=3",     "LPort=2",      "PPort=378", "Loop=07",
                                         "UseComm=Y",      "AutoLoop=N", "SendString=Y", "DoLoop=N"};
        QCOMPARE(lines.mid(main + 1, expected.size()), expected);

        // Read back as written.
        const SavedSetup saved = SavedSetupStore(store, dir.path()).read();
        QCOMPARE(saved.baud, QStringLiteral("9600 "));
        QCOMPARE(saved.loop, QStringLiteral("07"));
        QCOMPARE(saved.comPort, QStringLiteral("3"));
        QCOMPARE(saved.overrideAddress, QStringLiteral("378"));
        QVERIFY(saved.comSwitching && !saved.autoSwitch && saved.stringMode && !saved.loopSwitching);
        // Each key's saved value is the text the live setup gave it.
        for (const SavedSetupKey &key : savedSetupKeys())
            QCOMPARE(key.saved(saved), key.value(setup));
    }

    void readsDefaultsAndOnlyExactlyY()
    {
        ProgramDir dir;
        dir.writeFile(kSettings, "[MAIN]\nUseComm=y\nAutoLoop=Yes\nSendString=N\n");
        TIniReg store(nullptr);
        const SavedSetup saved = SavedSetupStore(store, dir.path()).read();
        QCOMPARE(saved.baud, QStringLiteral("57000"));
        QCOMPARE(saved.comPort, QStringLiteral("1"));
        QCOMPARE(saved.lptPort, QStringLiteral("1"));
        QCOMPARE(saved.overrideAddress, QString());
        QCOMPARE(saved.loop, QStringLiteral("1"));
        QVERIFY(!saved.comSwitching);
        QVERIFY(!saved.autoSwitch);
        QVERIFY(!saved.stringMode);
        QVERIFY(saved.loopSwitching);
    }
};

QTEST_GUILESS_MAIN(TestSavedSetupStore)
#include "tst_savedsetupstore.moc"
