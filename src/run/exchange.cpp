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

TTestForm::ExchangeMode TTestForm::exchangeMode() const
{
    if (!Str->isChecked())
        return ExchangeMode::SingleCharacter;
    return pumpPanelShown() ? ExchangeMode::PumpPoll : ExchangeMode::String;
}

bool TTestForm::DataRequest()
{
    // The mode is taken once: a tick of "Send String" during the wait applies
    // to the next exchange.
    const ExchangeMode mode = exchangeMode();
    if (mode == ExchangeMode::PumpPoll)
        return pumpRequest();
    if (mode == ExchangeMode::String)
        return sendAndWait(mode, 100, 12, stringModeBlock()) == SendEnd::Reply && DataSetup(mode, receivedBlock());

    positionCheck(nCellPos, nCharPos);
    if (nCharPos < 1 || nCharPos > cTestChars.size())
        return false;
    const QByteArray block = textToBytes(cTestChars.mid(nCharPos - 1, 1));
    switch (sendAndWait(mode, 1, 5, block)) {
    case SendEnd::Reply:
        return DataSetup(mode, receivedBlock());
    case SendEnd::NoReply:
        advancePositions(nCellPos, nCharPos);
        positionCheck(nCellPos, nCharPos);
        return false;
    case SendEnd::Abandoned:
        // Not judged: the next exchange sends this character again.
        return false;
    }
    return false;
}

bool TTestForm::DataSend(std::int32_t Trigger, std::int32_t Delay, const QByteArray &cData)
{
    return sendAndWait(exchangeMode(), Trigger, Delay, cData) == SendEnd::Reply;
}

TTestForm::SendEnd TTestForm::sendAndWait(ExchangeMode mode, std::int32_t Trigger, std::int32_t Delay,
                                          const QByteArray &cData)
{
    if (!bLoopSet)
        return SendEnd::NoReply;
    StopIt = false;
    CommsOK = false;
    if (mode != ExchangeMode::SingleCharacter) {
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
        return SendEnd::NoReply;
    if (pumpPanelShown())
        return timedSend(Delay, cData);

    TestCom->FlushInBuffer();
    TestCom->FlushOutBuffer();
    cTxData = cData;
    TestCom->PutString(cData);
    const quint16 armed = TESTHandle;
    TestCom->SetTimerTrigger(armed, Delay, true);
    const quint64 serial = TestCom->timerTriggerSerial(armed);
    // Dispatch events until the reply or the time-out. The wait is given up,
    // uncounted, once its trigger is removed or replaced (Stop, Close, a new
    // baud rate): the flags may then be another exchange's, started inside
    // this wait, whose reply is not this one's.
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (m_ending || !bTestRunning || armedTriggerGone(armed, serial))
            return SendEnd::Abandoned;
        if (CommsOK)
            return SendEnd::Reply;
        if (StopIt || !TestCom->Open())
            return SendEnd::NoReply;
    }
}

bool TTestForm::armedTriggerGone(quint16 handle, quint64 serial) const
{
    return TESTHandle != handle || TestCom->timerTriggerSerial(handle) != serial;
}

bool TTestForm::DataSetup(const QByteArray &cBlock) { return DataSetup(exchangeMode(), cBlock); }

bool TTestForm::DataSetup(ExchangeMode mode, const QByteArray &cBlock)
{
    if (mode != ExchangeMode::SingleCharacter) {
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
    // The reply ends the span: a pause before the next send (a loop switch, a
    // slow repaint) is no missing reply.
    if (TestCom->timerTriggerActive(TESTHandle))
        TestCom->SetTimerTrigger(TESTHandle, 0, false);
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
    m_testDeviceLost = true;
    m_idle->remove();
    throw ECommError(reason);
}
