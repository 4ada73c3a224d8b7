#pragma once

#include <QString>
#include <stdexcept>

// The speech-service key for both transcription paths: MISTRAL_API_KEY when set, otherwise the system keychain,
// which the settings window fills. Blocks on the keychain: call it off the UI thread.
namespace murmex::widget
{

// No key anywhere; the message tells the user where to put one and never holds a key.
class SpeechKeyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString provide_speech_key();

} // namespace murmex::widget
