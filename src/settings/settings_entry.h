#pragma once

class QQmlApplicationEngine;

namespace murmex::settings
{

// Opens the settings window on the engine; at_speech_key: on the System tab with the key field focused.
void settings_entry(QQmlApplicationEngine &engine, bool at_speech_key = false);

} // namespace murmex::settings
