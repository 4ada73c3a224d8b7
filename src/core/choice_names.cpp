/*
 * Turns a setting's enum value into the text the settings file uses for it. The enum type of the
 * argument selects the overload, and each overload passes its own table to name_in, so callers
 * need not know the tables. A value found in no row comes back as the table's first name.
 */
#include "core/choice_names.h"

namespace murmex::config
{

using namespace choice_names;

QString name_of(BatchModel value)
{
    return name_in(MODELS, value);
}

QString name_of(DuckMedia value)
{
    return name_in(DUCK_MEDIA, value);
}

QString name_of(KeepAudio value)
{
    return name_in(KEEP_AUDIO, value);
}

QString name_of(Theme value)
{
    return name_in(THEMES, value);
}

QString name_of(Mode value)
{
    return name_in(MODES, value);
}

QString name_of(Source value)
{
    return name_in(SOURCES, value);
}

QString name_of(DictationProfile value)
{
    return name_in(PROFILES, value);
}

QString name_of(ReliabilityMode value)
{
    return name_in(RELIABILITY_MODES, value);
}

QString name_of(HotkeyMode value)
{
    return name_in(HOTKEY_MODES, value);
}

QString name_of(Polish value)
{
    return name_in(POLISHES, value);
}

QString name_of(UploadFormat value)
{
    return name_in(UPLOAD_FORMATS, value);
}

QString name_of(SpeechService value)
{
    return name_in(SPEECH_SERVICES, value);
}

} // namespace murmex::config
