/*
 * Takes one inhibition over the given bus and gives it back on destruction. The cookie from the
 * service's reply links the two calls, and zero means none is held. Each call blocks its caller
 * for at most a second.
 */
#include "app/screensaverinhibitor.h"

#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kCallTimeoutMs = 1000;
} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus) : m_bus(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (!active() || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << m_cookie;
    m_bus.call(call, QDBus::Block, kCallTimeoutMs);
}

void ScreenSaverInhibitor::inhibit(const QString &application, const QString &reason)
{
    if (active() || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
    call << application << reason;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    // An error reply, a timeout included, leaves the cookie at zero, so a later call asks again.
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        m_cookie = reply.arguments().constFirst().toUInt();
}
