// The loop-back exchange: build the test data, send it, wait for the echo,
// compare, show and count.

#include "app/ttestform.h"

#include "core/ansi.h"
#include "core/conversions.h"
#include "ports/apdexceptions.h"
#include "ports/testserialport.h"
#include "run/idledriver.h"
#include "run/positions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

namespace {
// The string mode's block: the character codes 51 to 150.
QByteArray stringModeBlock()
{
    QString text;
    for (int code = 51; code <= 150; ++code)
        text += QChar(code);
    return textToBytes(text);
}
} // namespace

bool TTestForm::DataRequest()
{
    if (!Str->isChecked()) {
        positionCheck(nCellPos, nCharPos);
        if (nCharPos < 1 || nCharPos > cTestChars.size())
            return false;
        const QByteArray block = textToBytes(cTestChars.mid(nCharPos - 1, 1));
        if (DataSend(1, 5, block))
            return DataSetup(receivedBlock());
        advancePositions(nCellPos, nCharPos);
        positionCheck(nCellPos, nCharPos);
        return false;
    }
    if (pumpPanelShown())
        return pumpRequest();
    if (DataSend(100, 12, stringModeBlock()))
        return DataSetup(receivedBlock());
    return false;
}

bool TTestForm::DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData)
{
    if (!bLoopSet)
        return false;
    StopIt = false;
    CommsOK = false;
    if (Str->isChecked()) {
        edtSTX->setText(bytesToText(cData));
    } else {
        positionCheck(nCellPos, nCharPos);
        if (QLineEdit *tx = cell(QStringLiteral("edtTX"), nCellPos))
            tx->setText(bytesToText(cData));
    }
    if (Trigger == 0)
        CommsOK = true;
    TestCom->setTriggerLength(quint16(Trigger));
    if (cData.size() > TestCom->OutBuffFree())
        return false;
    if (pumpPanelShown())
        return timedSend(Delay, cData);

    TestCom->FlushInBuffer();
    TestCom->FlushOutBuffer();
    cTxData = cData;
    TestCom->PutString(cData);
    TestCom->SetTimerTrigger(TESTHandle, Delay, true);
    // Dispatch events until the reply or the time-out. A Stop or Close inside
    // the wait removes the trigger under it, so those end the wait as well.
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } while (!CommsOK && !StopIt && bTestRunning && !m_ending && TestCom->Open());
    return CommsOK;
}

bool TTestForm::DataSetup(const QByteArray &cBlock)
{
    if (Str->isChecked()) {
        edtSRX->clear();
        repaintNow(edtSRX);
        bool passed = true;
        try {
            for (int i = 0; i < 100; ++i) {
                if (i < cBlock.size()) {
                    edtSRX->setText(edtSRX->text() + bytesToText(cBlock.mid(i, 1)));
                    repaintNow(edtSRX);
                }
                if (i >= cBlock.size() || i >= cTxData.size() || cTxData.at(i) != cBlock.at(i))
                    passed = false;
            }
        } catch (...) {
            passed = false;
        }
        if (passed) {
            nPassCount = checkedAdd(nPassCount, 1);
            return true;
        }
        nErrorCount = checkedAdd(nErrorCount, 1);
        return false;
    }

    positionCheck(nCellPos, nCharPos);
    // An empty block on either side is no match: there is nothing to compare.
    if (!cBlock.isEmpty() && !cTxData.isEmpty() && cBlock.at(0) == cTxData.at(0)) {
        if (QLineEdit *rx = cell(QStringLiteral("edtR"), nCellPos))
            rx->setText(bytesToText(cBlock.left(1)));
        nPassCount = checkedAdd(nPassCount, 1);
        advancePositions(nCellPos, nCharPos);
        return true;
    }
    nErrorCount = checkedAdd(nErrorCount, 1);
    advancePositions(nCellPos, nCharPos);
    positionCheck(nCellPos, nCharPos);
    return false;
}

void TTestForm::TestComTriggerAvail(quint16 Count)
{
    std::array<std::uint8_t, 128> block{};
    try {
        const QByteArray taken = TestCom->GetBlock(Count);
        // The record holds 128 bytes; the flush below discards the rest.
        std::memcpy(block.data(), taken.constData(), std::min<size_t>(size_t(taken.size()), block.size()));
    } catch (const EBufferIsEmpty &) {
        throw;
    } catch (const EAPDException &) {
        // Other port errors are ignored; the block stays as it was.
    }
    std::memcpy(aReceiveData.data(), block.data(), std::min<size_t>(Count, aReceiveData.size()));
    TestCom->FlushInBuffer();
    CommsOK = true;
}

void TTestForm::TestComTriggerTimer(quint16)
{
    StopIt = true;
    nErrorCount = checkedAdd(nErrorCount, 1);
}

void TTestForm::TestComDeviceLost(const QString &reason)
{
    // One report, and no exchange runs on a port that is gone: the operator
    // stops and starts again once the device is back.
    m_idle->remove();
    throw ECommError(reason);
}
