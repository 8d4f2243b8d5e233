#pragma once
// Reads loop selections out of an image of the I/O-port space. The tool selects
// loop n at base B by writing 0 to B+2 (control), n-1 to B (data), then 1 to
// B+2. Writes may be seen one by one or only after all three; a selection is
// taken when the control register reads 1 after a 0 was seen there or after
// either register changed.

#include <QByteArray>
#include <QList>

class ParallelPortDecoder {
public:
    struct Selection {
        int base = 0;
        int loop = 0; // data + 1
        quint8 data = 0;
    };

    explicit ParallelPortDecoder(const QList<int> &bases);
    const QList<int> &bases() const { return m_bases; }

    // Takes the registers as they are now, without reporting anything.
    void prime(const QByteArray &image);
    QList<Selection> update(const QByteArray &image);

private:
    struct Registers {
        int data = -1; // -1: outside the image
        int control = -1;
        bool armed = false; // a 0 was seen in the control register
    };
    static Registers read(const QByteArray &image, int base);

    QList<int> m_bases;
    QList<Registers> m_regs;
};
