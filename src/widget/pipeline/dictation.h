#pragma once

#include "core/settings.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace murmex::widget
{

enum class DictationMode { batch, live };

// `going_on` until a step ends the dictation: `done` once its outcome is recorded, `cancelled` when the user gave
// it up, `failed` when a step threw.
enum class DictationOutcome { going_on, done, cancelled, failed };

// One dictation as it passes the pipeline's steps: a Batch recording from its stop to its recorded outcome, or one
// Live chunk from its flush to the typing queue.
struct Dictation {
    DictationMode mode = DictationMode::batch;
    // The settings for this dictation: those in force when its target was chosen, with the rule of the target's
    // application over them; null for the settings in force now.
    std::shared_ptr<const config::Settings> settings;
    QString source;
    QString audio_path;
    QString raw_text;
    // The language the service heard; "" when it did not say or the setting named one.
    QString language;
    QString text;
    QStringList actions;
    DictationOutcome outcome = DictationOutcome::going_on;
    QString error;
    // A failure that says nothing against the recording (one too long for the service): it is kept.
    bool keep_audio = false;
    // The disk refused the kept file: the upload file is the only whole copy, and `superseded_audio` the kept file
    // with the take's start.
    bool held_in_memory = false;
    QString superseded_audio;
    // Typing failed and the text was left on the clipboard.
    bool on_clipboard = false;
    // Monotonic seconds when the stop began.
    double began = 0.0;
    // Set on the UI thread when the user gives the dictation up or the window closes; shared, so that a request
    // running on another thread can watch it.
    std::shared_ptr<const std::atomic<bool>> cancelled;
    // The window the text goes to, as it had the focus when the target was chosen; none where that cannot be told.
    std::optional<unsigned long long> window;

    bool was_cancelled() const { return cancelled && *cancelled; }
};

} // namespace murmex::widget
