#pragma once
// What assistive technology reads from a counter display: its name (the
// accessible name or its caption's text) and its value, the counter as shown.

#include <QAccessibleWidget>

class LedDisplay;

class LedDisplayAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LedDisplayAccessible(LedDisplay *display);

    // Gives every LedDisplay this interface; done once, by the first display.
    static void install();
    // True while assistive technology listens (a screen reader runs).
    static bool listening();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QString text(QAccessible::Text t) const override;

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override { return 1; }

private:
    const LedDisplay *display() const;
};
