/*
 * Pairs enum values with their settings-file names and looks a name up by value. Each table is a
 * compile-time list of rows, and name_in scans it from the front. Row order matters: the first row
 * doubles as the answer for a value that has no row.
 */
#pragma once

#include "core/settings.h"

#include <QString>
#include <initializer_list>

// The names the settings file gives each choice, one table per setting.
namespace murmex::config::choice_names
{

// `text` is a bare pointer that the row does not own; the tables below fill it with string
// literals, which last for the whole run.
template<class E> struct Name {
    E value;
    const char *text;
};

// An initializer_list only refers to its rows, so copying one into name_in is cheap. The rows of
// the tables below live as long as the program.
template<class E> using Names = std::initializer_list<Name<E>>;

// Constant-initialised, so tables elsewhere may name the choices during start-up.
inline constexpr Names<BatchModel> MODELS
    = { { BatchModel::mini, "voxtral-mini-2507" }, { BatchModel::small, "voxtral-small-2507" } };
inline constexpr Names<Theme> THEMES = { { Theme::dark, "dark" }, { Theme::light, "light" } };
inline constexpr Names<Mode> MODES = { { Mode::live, "Live" }, { Mode::batch, "Batch" } };
inline constexpr Names<Source> SOURCES = { { Source::mic, "mic" }, { Source::system, "system" } };
inline constexpr Names<DictationProfile> PROFILES = { { DictationProfile::notes, "notes" },
                                                      { DictationProfile::chat, "chat" },
                                                      { DictationProfile::email, "email" },
                                                      { DictationProfile::docs, "docs" },
                                                      { DictationProfile::code_notes, "code_notes" } };
inline constexpr Names<ReliabilityMode> RELIABILITY_MODES = { { ReliabilityMode::latency, "latency" },
                                                              { ReliabilityMode::balanced, "balanced" },
                                                              { ReliabilityMode::accuracy, "accuracy" } };
inline constexpr Names<HotkeyMode> HOTKEY_MODES = { { HotkeyMode::toggle, "toggle" }, { HotkeyMode::hold, "hold" } };
inline constexpr Names<UploadFormat> UPLOAD_FORMATS
    = { { UploadFormat::opus, "opus" }, { UploadFormat::flac, "flac" }, { UploadFormat::wav, "wav" } };
// These names contain a space and differ from the enumerators, so the text cannot be derived from
// the identifier.
inline constexpr Names<KeepAudio> KEEP_AUDIO
    = { { KeepAudio::never, "never" }, { KeepAudio::one_day, "1 day" }, { KeepAudio::seven_days, "7 days" } };
inline constexpr Names<Polish> POLISHES
    = { { Polish::off, "off" },         { Polish::clean, "clean" }, { Polish::email, "email" },
        { Polish::message, "message" }, { Polish::notes, "notes" }, { Polish::custom, "custom" } };
inline constexpr Names<SpeechService> SPEECH_SERVICES
    = { { SpeechService::mistral, "mistral" }, { SpeechService::custom, "custom" } };
inline constexpr Names<DuckMedia> DUCK_MEDIA
    = { { DuckMedia::off, "off" }, { DuckMedia::lower, "lower" }, { DuckMedia::mute, "mute" } };
inline constexpr Names<TypingMode> TYPING_MODES
    = { { TypingMode::compatible, "compatible" }, { TypingMode::fast, "fast" }, { TypingMode::paste, "paste" } };

// Needs a table with at least one row, since the fallback reads the first without a check. For
// SOURCES, Source::system gives "system", while a value outside the table gives "mic". Texts are
// read as Latin-1, so names must stay within that set.
template<class E> QString name_in(Names<E> names, E value)
{
    for (const Name<E> &name : names)
        if (name.value == value)
            return QString::fromLatin1(name.text);
    return QString::fromLatin1(names.begin()->text);
}

} // namespace murmex::config::choice_names
