#pragma once
// Fusion with a dark colour scheme, as desktops with a dark theme give it.
// Header only: just the window tests and their picture takers use it.

#include <QColor>
#include <QPalette>
#include <initializer_list>
#include <utility>

inline QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), text(255, 255, 255);
    for (auto [role, color] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, window},
             {QPalette::WindowText, text},
             {QPalette::Base, QColor(42, 42, 42)},
             {QPalette::AlternateBase, QColor(66, 66, 66)},
             {QPalette::ToolTipBase, QColor(255, 255, 220)},
             {QPalette::ToolTipText, QColor(0, 0, 0)},
             {QPalette::Text, text},
             {QPalette::Button, window},
             {QPalette::ButtonText, text},
             {QPalette::BrightText, QColor(255, 0, 0)},
             {QPalette::Highlight, QColor(42, 130, 218)},
             {QPalette::HighlightedText, QColor(0, 0, 0)},
             {QPalette::PlaceholderText, QColor(160, 160, 160)}})
        p.setColor(role, color);
    return p;
}
