#pragma once

class QQmlApplicationEngine;

namespace murmex::widget
{

// Creates the widget's one controller (the root window's "app" property) and opens the floating widget window; the
// engine owns both.
void widget_entry(QQmlApplicationEngine &engine);

} // namespace murmex::widget
