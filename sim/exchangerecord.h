#pragma once
// One chunk of test-port traffic as the simulator served it, and its line in
// the exchange log:
//   rx_ms <TAB> tx_ms <TAB> loop <TAB> rx_hex <TAB> tx_hex <TAB> actions
// times in ms on the monotonic clock (tx_ms "-" when nothing went back), loop
// "-" while none is selected, hex upper case without spaces ("-" when empty),
// actions a comma list out of: echo corrupt drop pump nopump delay late silent overflow.
// On a simulated wire two columns follow: wire_rx_us, when the last byte of the
// request reached the unit, and wire_tx_us, when the last byte of the reply
// reached the PC ("-" if none), in µs on the same clock; tx_ms is then that
// moment too.

#include <QByteArray>

struct ExchangeRecord {
    enum Action : unsigned {
        Echo = 1u << 0, // a byte went back unchanged
        Corrupt = 1u << 1, // a byte went back changed
        Drop = 1u << 2, // a byte was left out
        Pump = 1u << 3, // a pump poll was answered
        NoPump = 1u << 4, // a pump poll went unanswered: the line's baud rate is outside the window
        Delay = 1u << 5, // the reply waited --delay
        Late = 1u << 6, // the reply waited --late-ms on top
        Silent = 1u << 7, // nothing was answered
        Overflow = 1u << 8, // the reply did not fit the bounded queues and was discarded
    };

    qint64 rxMs = 0;
    qint64 txMs = -1;
    int loop = -1;
    QByteArray rx;
    QByteArray tx;
    unsigned actions = 0;
    bool wire = false; // the line is played at its real speed
    qint64 wireRxUs = -1;
    qint64 wireTxUs = -1;

    QByteArray actionText() const;
    QByteArray logLine() const; // with the trailing newline
    static QByteArray logHeader(bool wire = false);
};
