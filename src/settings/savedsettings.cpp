// The saved setup: "Vodrik2.INI" beside the program, section "MAIN", written
// at every Start and on the changes during a run, restored on request.

#include "app/ttestform.h"

#include "settings/existingfilename.h"
#include "settings/tinireg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {
QString yesNo(const QCheckBox *box) { return box->isChecked() ? QStringLiteral("Y") : QStringLiteral("N"); }
} // namespace

void TTestForm::pointStoreAtSettings()
{
    RegistrySetup->setIsIni(true);
    RegistrySetup->setPath(m_programDir);
    RegistrySetup->setKey(QStringLiteral("Vodrik2"));
    RegistrySetup->setSubKey(QStringLiteral("MAIN"));
}

void TTestForm::SaveRegistry()
{
    pointStoreAtSettings();
    RegistrySetup->WriteString(QStringLiteral("Baud"), cmbBAUD->currentText());
    RegistrySetup->WriteString(QStringLiteral("ComP"), cmbCOMMS->currentText());
    RegistrySetup->WriteString(QStringLiteral("LPort"), cmbLPTPORT->currentText());
    RegistrySetup->WriteString(QStringLiteral("PPort"), edtPPort->text());
    RegistrySetup->WriteString(QStringLiteral("Loop"), cmbLOOP->currentText());
    RegistrySetup->WriteString(QStringLiteral("UseComm"), yesNo(chkComm));
    RegistrySetup->WriteString(QStringLiteral("AutoLoop"), yesNo(chkAutoS));
    RegistrySetup->WriteString(QStringLiteral("SendString"), yesNo(Str));
    RegistrySetup->WriteString(QStringLiteral("DoLoop"), yesNo(chkUseLpt));
}

void TTestForm::btnLastClick()
{
    pointStoreAtSettings();
    const auto read = [this](const char *name, const char *fallback) {
        return RegistrySetup->ReadString(QLatin1String(name), QLatin1String(fallback));
    };
    cmbBAUD->setEditText(read("Baud", "57000"));
    cmbCOMMS->setEditText(read("ComP", "1"));
    cmbLPTPORT->setEditText(read("LPort", "1"));
    edtPPort->setText(read("PPort", ""));
    setLoopText(read("Loop", "1"));
    // Only exactly "Y" ticks a box; setting a box raises its click handler
    // when the state changes, as the operator's click would.
    chkComm->setChecked(read("UseComm", "N") == QStringLiteral("Y"));
    chkAutoS->setChecked(read("AutoLoop", "N") == QStringLiteral("Y"));
    Str->setChecked(read("SendString", "Y") == QStringLiteral("Y"));
    chkUseLpt->setChecked(read("DoLoop", "Y") == QStringLiteral("Y"));
}

void TTestForm::readLoopWait()
{
    // Looked up in the current directory, not the program's: the two agree
    // when the program is started from its own directory. Any case of the
    // name will do, as on the original platform; a directory of that name is
    // no settings file.
    const QString here = existingFileName(QDir::current().filePath(QStringLiteral("Vodrik2.INI")));
    if (here.isEmpty() || !QFileInfo(here).isFile())
        btnLast->setEnabled(false);
    pointStoreAtSettings();
    if (RegistrySetup->ReadInteger(QStringLiteral("LoopWait"), -1) == -1)
        RegistrySetup->WriteInteger(QStringLiteral("LoopWait"), 50);
    nMillDelay = RegistrySetup->ReadInteger(QStringLiteral("LoopWait"), 50);
}

void TTestForm::readOverrideAddress()
{
    RegistrySetup->setPath(m_programDir);
    RegistrySetup->setKey(QStringLiteral("Kestal"));
    RegistrySetup->setSubKey(QStringLiteral("MAIN"));
    edtPPort->setText(RegistrySetup->ReadString(QStringLiteral("ExLoopAddr"), QString()));
}
