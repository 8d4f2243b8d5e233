#pragma once
// What the test port has taken in and not yet handed on, with the bytes the
// line discipline marked as received with a parity or framing error (or a
// break). With PARMRK such a byte x arrives as the three bytes FFh 00h x and
// a real FFh as FFh FFh; both are decoded here, before anything counts the
// reply's length. A marked byte is handed on as 0, as the terminal driver
// itself gives one without PARMRK: 0 ends a reply in the receive record, so
// it can never pass as a good echo. A mark split over two reads is joined.

#include <QByteArray>
#include <cstdint>

class ReceivedBytes {
public:
    explicit ReceivedBytes(qsizetype capacity) : m_capacity(capacity) {}

    // Decode the marks (the line discipline marks errors) or take every byte
    // as it is.
    void setDecodingMarks(bool decode);
    // Adds what one read gave; bytes beyond the capacity are dropped.
    void take(const QByteArray &raw);
    qsizetype size() const { return m_bytes.size(); }
    // The first count bytes, removed; count must not exceed size().
    QByteArray takeFront(qsizetype count);
    // Forgets the bytes and any half-read mark (the driver's input was flushed).
    void clear();
    // Marked bytes decoded since this object was made, dropped ones included.
    std::int64_t markedTotal() const { return m_markedTotal; }

private:
    enum class State { Plain, AfterFF, AfterFF00 };
    void append(char byte);

    qsizetype m_capacity;
    QByteArray m_bytes;
    bool m_decoding = false;
    State m_state = State::Plain;
    std::int64_t m_markedTotal = 0;
};
