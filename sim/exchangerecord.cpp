/*
 * Turns one record of served traffic into a tab-separated log line, and gives the heading that
 * names the columns. The two wire columns follow the record's flag in the line but an argument in
 * the heading, so both must be given the same choice for a log to line up.
 */
#include "exchangerecord.h"

#include <QList>

QByteArray ExchangeRecord::actionText() const
{
    // The order here, not the bit values, sets the order in the text: Echo | Drop gives
    // "echo,drop".
    static constexpr std::pair<Action, const char *> kNames[] = {
        {Echo, "echo"},   {Corrupt, "corrupt"}, {Drop, "drop"},     {Pump, "pump"},         {NoPump, "nopump"},
        {Delay, "delay"}, {Late, "late"},       {Silent, "silent"}, {Overflow, "overflow"},
    };
    QList<QByteArray> names;
    for (const auto &[bit, name] : kNames)
        if (actions & bit)
            names.append(name);
    return names.isEmpty() ? QByteArray("-") : names.join(',');
}

QByteArray ExchangeRecord::logLine() const
{
    const auto hex = [](const QByteArray &b) { return b.isEmpty() ? QByteArray("-") : b.toHex().toUpper(); };
    const auto number = [](qint64 v) { return v < 0 ? QByteArray("-") : QByteArray::number(v); };
    return QByteArray::number(rxMs) + '\t' + (txMs < 0 ? QByteArray("-") : QByteArray::number(txMs)) + '\t' +
           (loop < 0 ? QByteArray("-") : QByteArray::number(loop)) + '\t' + hex(rx) + '\t' + hex(tx) + '\t' +
           actionText() + (wire ? '\t' + number(wireRxUs) + '\t' + number(wireTxUs) : QByteArray()) + '\n';
}

QByteArray ExchangeRecord::logHeader(bool wire)
{
    return QByteArray("# zqx-sim exchange log; lines starting with # are notes\n") +
           (wire ? "# rx_ms\ttx_ms\tloop\trx\ttx\tactions\twire_rx_us\twire_tx_us\n"
                 : "# rx_ms\ttx_ms\tloop\trx\ttx\tactions\n");
}
