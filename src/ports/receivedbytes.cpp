/*
 * Buffers received bytes up to a capacity and, with decoding on, undoes the terminal's error marks
 * in a state machine fed one byte at a time. The state outlives each call of take, which is how a
 * sequence cut off by the end of one read goes on in the next.
 */
#include "ports/receivedbytes.h"

void ReceivedBytes::setDecodingMarks(bool decode)
{
    m_decoding = decode;
    // A half-read mark means nothing under the new setting; bytes already stored stay as they are.
    m_state = State::Plain;
}

void ReceivedBytes::append(char byte)
{
    if (m_bytes.size() < m_capacity)
        m_bytes.append(byte);
}

void ReceivedBytes::take(const QByteArray &raw)
{
    if (!m_decoding) {
        // With the buffer full the length is 0 and nothing is added. It must not fall below 0,
        // which append takes as a request to measure the string itself.
        m_bytes.append(raw.constData(), qMin<qsizetype>(m_capacity - m_bytes.size(), raw.size()));
        return;
    }
    // For example 41h FFh 00h 07h FFh FFh is stored as 41h 00h FFh, with one marked byte counted.
    for (const char byte : raw) {
        switch (m_state) {
        case State::Plain:
            if (byte == '\xFF')
                m_state = State::AfterFF;
            else
                append(byte);
            break;
        case State::AfterFF:
            if (byte == '\0') {
                m_state = State::AfterFF00;
            } else {
                // FFh FFh is a real FFh; nothing else follows FFh, but should
                // it, both bytes are data.
                append('\xFF');
                if (byte != '\xFF')
                    append(byte);
                m_state = State::Plain;
            }
            break;
        case State::AfterFF00:
            ++m_markedTotal;
            append('\0');
            m_state = State::Plain;
            break;
        }
    }
}

QByteArray ReceivedBytes::takeFront(qsizetype count)
{
    QByteArray front = m_bytes.left(count);
    m_bytes.remove(0, count);
    return front;
}

void ReceivedBytes::clear()
{
    m_bytes.clear();
    m_state = State::Plain;
}
