#pragma once
// Reads the loop port as the unit does: the frame 02h, 30h + n, 03h selects
// loop n (n = 0 to 9). Frames may arrive split over several reads; anything
// that is not part of a frame is handed back as garbage.

#include <QByteArray>
#include <QList>

class LoopFrameDecoder {
public:
    struct Event {
        enum Kind { Selected, Garbage };
        Kind kind = Garbage;
        int loop = -1; // Selected: n
        QByteArray bytes; // the frame, or the garbage bytes in their order
    };

    QList<Event> feed(const QByteArray &bytes);
    // A frame begun but never finished, as garbage; empty when none is pending.
    QList<Event> flush();
    bool hasPartial() const { return !m_partial.isEmpty(); }

private:
    void take(char byte, QList<Event> &events);
    void emitGarbage(QList<Event> &events);

    QByteArray m_partial; // 02h, or 02h and the digit
    QByteArray m_garbage; // gathered within one feed
};
