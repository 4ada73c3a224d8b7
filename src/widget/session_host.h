#pragma once

#include "widget/action_state.h"
#include "widget/kept_dictation.h"

#include <QString>

namespace murmex::widget
{

// The speech service turned the key down (HTTP 401 or 403): neither a retry nor another source can help.
bool _is_refused_key(const QString &error_text);

// What the Batch and Live sessions ask of the controller that runs them; UI thread only.
class SessionHost
{
public:
    virtual ~SessionHost() = default;
    virtual void _set_action(ActionState state) = 0;
    virtual void _on_transcription_error(const QString &error_text) = 0;
    // Forgets the key and ends the session with the refused-key message.
    virtual void _on_refused_key() = 0;
    virtual void _reset_to_ready() = 0;
    virtual void _handle_typing_failure(const QString &raw) = 0;
    // Offers "Copy raw" again when a typing failure of the session still waits for it.
    virtual void offer_copy_raw() = 0;
    // A dictation failed with its recording kept: the button offers Retry.
    virtual void offer_retry(const KeptDictation &kept) = 0;
};

} // namespace murmex::widget
