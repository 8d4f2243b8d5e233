/*
 * Compares each new image with the registers remembered per base and reports the selections that
 * show. Bases and registers are parallel lists sharing one index.
 */
#include "parallelportdecoder.h"

ParallelPortDecoder::ParallelPortDecoder(const QList<int> &bases) : m_bases(bases), m_regs(bases.size()) {}

ParallelPortDecoder::Registers ParallelPortDecoder::read(const QByteArray &image, int base)
{
    Registers r;
    if (base >= 0 && qsizetype(base) + 2 < image.size()) {
        r.data = quint8(image.at(base));
        r.control = quint8(image.at(base + 2));
    }
    return r;
}

// Primed registers are unarmed, so a 1 already standing in control is not reported until something
// changes.
void ParallelPortDecoder::prime(const QByteArray &image)
{
    for (qsizetype i = 0; i < m_bases.size(); ++i)
        m_regs[i] = read(image, m_bases.at(i));
}

QList<ParallelPortDecoder::Selection> ParallelPortDecoder::update(const QByteArray &image)
{
    QList<Selection> out;
    for (qsizetype i = 0; i < m_bases.size(); ++i) {
        Registers &old = m_regs[i];
        Registers now = read(image, m_bases.at(i));
        if (now.control < 0) {
            old = now;
            continue;
        }
        const bool changed = now.data != old.data || now.control != old.control;
        now.armed = old.armed || now.control == 0;
        // Data going from 4 to 6 with control still 1 reports loop 7; disarming then keeps an
        // unchanged image from reporting it again.
        if (now.control == 1 && (now.armed || changed)) {
            out.append({m_bases.at(i), now.data + 1, quint8(now.data)});
            now.armed = false;
        }
        old = now;
    }
    return out;
}
