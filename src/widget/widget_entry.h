#pragma once

#include <QString>

class QQmlApplicationEngine;

namespace murmex::widget
{

// Creates the widget's one controller (the root window's "app" property) and opens the floating widget window; the
// engine owns both. The widget listens for this account's command-line requests, and opens with `opening_request`
// ("toggle", "start") when one is given.
void widget_entry(QQmlApplicationEngine &engine, const QString &opening_request = {});

} // namespace murmex::widget
