#pragma once

class QQmlApplicationEngine;

namespace murmex::settings
{

// Opens the settings window on the engine.
void settings_entry(QQmlApplicationEngine &engine);

} // namespace murmex::settings
