/*
 * Works out which state the pumps are in at a given moment and builds their two-byte answers. It
 * also turns option text into states and baud windows. Nothing ticks between calls: the state is
 * computed on demand from a base state, its time and the cycle length.
 */
#include "pumpresponder.h"

#include <QStringList>

void PumpResponder::setState(State state, qint64 nowMs)
{
    m_base = state;
    m_baseMs = nowMs;
}

PumpResponder::State PumpResponder::stateAt(qint64 nowMs) const
{
    if (m_cycleMs <= 0 || nowMs <= m_baseMs)
        return m_base;
    // Call set at 0 with a 5000 ms cycle gives 2 whole steps at 12000, so 1 + 2 = 3, Busy.
    const qint64 steps = (nowMs - m_baseMs) / m_cycleMs;
    return State((int(m_base) + steps % 4) % 4);
}

QByteArray PumpResponder::reply(quint8 pump, State state)
{
    // Indexed by State, so the order must follow the enum.
    static constexpr quint8 kOffset[] = {0x60, 0x70, 0x80, 0x90};
    QByteArray r;
    r.append(char(pump));
    r.append(char(quint8(pump + kOffset[int(state)])));
    return r;
}

QString PumpResponder::stateName(State state)
{
    switch (state) {
    case State::Idle:
        return QStringLiteral("Idle");
    case State::Call:
        return QStringLiteral("Call");
    case State::Auth:
        return QStringLiteral("Auth");
    case State::Busy:
        return QStringLiteral("Busy");
    }
    return {};
}

std::optional<PumpResponder::State> PumpResponder::parseState(const QString &text)
{
    const QString t = text.trimmed().toLower();
    for (State s : {State::Idle, State::Call, State::Auth, State::Busy})
        if (t == stateName(s).toLower())
            return s;
    return std::nullopt;
}

std::optional<PumpResponder::Window> PumpResponder::parseWindow(const QString &text)
{
    // "-5-10" splits into three parts and is refused.
    const QStringList parts = text.split(u'-');
    if (parts.size() != 2)
        return std::nullopt;
    bool okLow = false;
    bool okHigh = false;
    const Window w{parts.at(0).trimmed().toInt(&okLow), parts.at(1).trimmed().toInt(&okHigh)};
    if (!okLow || !okHigh || w.low <= 0 || w.low > w.high)
        return std::nullopt;
    return w;
}
