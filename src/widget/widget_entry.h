#pragma once

class QQmlApplicationEngine;

namespace murmex::widget
{

// Opens the floating widget window on the engine.
void widget_entry(QQmlApplicationEngine &engine);

} // namespace murmex::widget
