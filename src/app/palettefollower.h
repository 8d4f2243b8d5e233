#pragma once
// Tells its owner when the desktop's palette changes (a dark theme switched
// on or off while the program runs): a window that set one role of its own
// palette does not otherwise hear of it.

#include <QObject>
#include <functional>

class PaletteFollower : public QObject {
public:
    PaletteFollower(QObject *owner, std::function<void()> changed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_changed;
};
