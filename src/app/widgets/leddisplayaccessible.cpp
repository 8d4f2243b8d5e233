/*
 * Presents a counter display to Qt accessibility as static text with a numeric value. install()
 * registers both the factory that wraps a display and the observer that tracks whether anyone
 * listens. Text and value are read from the caption at each query, so no copy can go stale.
 */
#include "app/widgets/leddisplayaccessible.h"

#include "app/widgets/leddisplay.h"

#include <limits>

namespace {

QAccessibleInterface *forLedDisplay(const QString &className, QObject *object)
{
    // The cast relies on the class name; null leaves any other object to Qt's remaining factories.
    if (className == QLatin1String("LedDisplay") && object && object->isWidgetType())
        return new LedDisplayAccessible(static_cast<LedDisplay *>(object));
    return nullptr;
}

// Told when a screen reader comes and goes (on X11 the accessibility bridge
// tells QAccessible, which tells its observers).
class ListeningObserver : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override { listening = active; }
    bool listening = false;
};

ListeningObserver &observer()
{
    static ListeningObserver o;
    return o;
}

} // namespace

LedDisplayAccessible::LedDisplayAccessible(LedDisplay *display) : QAccessibleWidget(display, QAccessible::StaticText) {}

void LedDisplayAccessible::install()
{
    // The static's initialiser runs once, so later calls register nothing twice.
    static const bool installed = [] {
        QAccessible::installFactory(&forLedDisplay);
        QAccessible::installActivationObserver(&observer());
        return true;
    }();
    Q_UNUSED(installed);
}

// The observer hears only changes after install(); isActive() covers accessibility already on by
// then.
bool LedDisplayAccessible::listening() { return observer().listening || QAccessible::isActive(); }

const LedDisplay *LedDisplayAccessible::display() const { return static_cast<const LedDisplay *>(object()); }

void *LedDisplayAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString LedDisplayAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return display()->caption();
    return QAccessibleWidget::text(t);
}

QVariant LedDisplayAccessible::currentValue() const
{
    // "42" gives 42; an empty or non-numeric caption gives an invalid QVariant, not a false 0.
    bool ok = false;
    const qlonglong value = display()->caption().toLongLong(&ok);
    return ok ? QVariant(value) : QVariant();
}

QVariant LedDisplayAccessible::maximumValue() const { return qlonglong(std::numeric_limits<std::int32_t>::max()); }

QVariant LedDisplayAccessible::minimumValue() const { return qlonglong(std::numeric_limits<std::int32_t>::min()); }
