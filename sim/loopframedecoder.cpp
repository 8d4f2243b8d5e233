/*
 * Sorts a byte stream into selection frames and garbage, using the length of the partial frame as
 * its state. That partial survives from one feed to the next, while garbage is reported by the end
 * of each feed.
 */
#include "loopframedecoder.h"

namespace {
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
bool isDigitByte(char b) { return b >= 0x30 && b <= 0x39; }
} // namespace

QList<LoopFrameDecoder::Event> LoopFrameDecoder::feed(const QByteArray &bytes)
{
    QList<Event> events;
    for (const char b : bytes)
        take(b, events);
    emitGarbage(events);
    return events;
}

QList<LoopFrameDecoder::Event> LoopFrameDecoder::flush()
{
    QList<Event> events;
    m_garbage += m_partial;
    m_partial.clear();
    emitGarbage(events);
    return events;
}

void LoopFrameDecoder::take(char byte, QList<Event> &events)
{
    switch (m_partial.size()) {
    case 1:
        if (isDigitByte(byte)) {
            m_partial.append(byte);
            return;
        }
        break;
    case 2:
        if (byte == kEtx) {
            // Garbage that came before the frame goes out first, so events keep the order of the
            // bytes.
            emitGarbage(events);
            m_partial.append(byte);
            events.append({Event::Selected, m_partial.at(1) - 0x30, m_partial});
            m_partial.clear();
            return;
        }
        break;
    default:
        break;
    }
    // The byte does not continue a frame: what was gathered is garbage, and the
    // byte itself may open the next frame.
    m_garbage += m_partial;
    m_partial.clear();
    // For 02h 02h 35h 03h the first 02h becomes garbage and the second opens the frame that
    // selects loop 5.
    if (byte == kStx)
        m_partial.append(byte);
    else
        m_garbage.append(byte);
}

void LoopFrameDecoder::emitGarbage(QList<Event> &events)
{
    if (m_garbage.isEmpty())
        return;
    events.append({Event::Garbage, -1, m_garbage});
    m_garbage.clear();
}
