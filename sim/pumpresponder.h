#pragma once
// Plays the pumps on a pump loop: a request byte equal to a configured pump
// number is answered with the number and the number plus 60h/70h/80h/90h for
// Idle/Call/Auth/Busy, but only while the line runs at a rate inside the
// pump's baud window. The state may step Idle->Call->Auth->Busy->Idle over time.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class PumpResponder {
public:
    enum class State { Idle, Call, Auth, Busy };
    struct Window {
        int low = 0;
        int high = 0;
    };

    void setPumps(const QList<int> &pumps) { m_pumps = pumps; }
    const QList<int> &pumps() const { return m_pumps; }
    void setWindow(std::optional<Window> window) { m_window = window; }
    std::optional<Window> window() const { return m_window; }
    // cycleMs 0 keeps the state still.
    void setCycleMs(qint64 cycleMs) { m_cycleMs = cycleMs; }
    qint64 cycleMs() const { return m_cycleMs; }
    // The state from nowMs on; a cycle steps on from there.
    void setState(State state, qint64 nowMs);
    State stateAt(qint64 nowMs) const;

    bool isPump(quint8 byte) const { return m_pumps.contains(int(byte)); }
    bool inWindow(int baud) const { return !m_window || (baud >= m_window->low && baud <= m_window->high); }
    // The two-byte answer of `pump` in `state` (the second byte wraps past FFh).
    static QByteArray reply(quint8 pump, State state);

    static QString stateName(State state);
    static std::optional<State> parseState(const QString &text);
    // "5700-5800"; nullopt for anything else or LOW > HIGH.
    static std::optional<Window> parseWindow(const QString &text);

private:
    QList<int> m_pumps;
    std::optional<Window> m_window;
    qint64 m_cycleMs = 0;
    State m_base = State::Idle;
    qint64 m_baseMs = 0;
};
