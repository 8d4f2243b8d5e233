#pragma once
// Keeps the desktop's screen saver off while the tool tests, through the
// session's org.freedesktop.ScreenSaver service. Where there is no session bus
// or no such service, it quietly does nothing.

#include <QDBusConnection>
#include <QString>

class ScreenSaverInhibitor {
public:
    explicit ScreenSaverInhibitor(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor &) = delete;
    ScreenSaverInhibitor &operator=(const ScreenSaverInhibitor &) = delete;

    // Asks once; later calls keep the first inhibition.
    void inhibit(const QString &application, const QString &reason);
    bool active() const { return m_cookie != 0; }

private:
    QDBusConnection m_bus;
    uint m_cookie = 0;
};
