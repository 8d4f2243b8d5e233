#pragma once
// A private X server (Xvfb) on a display number it picks itself, for running
// the tool on a real X platform (xcb) beside the offscreen one. Ends with the
// object.

#include <QProcess>
#include <QString>

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool running() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; } // ":N"
    QString failure() const { return m_failure; } // why it is not running

private:
    QProcess m_server;
    QString m_display;
    QString m_failure;
};
