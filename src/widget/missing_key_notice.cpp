/*
 * Keeps the idle status in step with whether a speech key was found. A failed lookup sets a flag
 * and a later success clears it, while the status text changes only when no session is using it.
 */
#include "widget/missing_key_notice.h"

#include "widget/speech_key_provider.h"

namespace murmex::widget
{

namespace
{

const QString NO_KEY_STATUS = QStringLiteral("No speech key");

} // namespace

MissingKeyNotice::MissingKeyNotice(SessionView &view, const SessionState &state, std::shared_ptr<SessionCore> core)
    : _view(view)
    , _state(state)
    , _core(std::move(core))
{
}

void MissingKeyNotice::show(const QString &message)
{
    // A custom server has a key of its own, often none; the vendor's is not needed.
    if (_core->cfg()->speech_service == config::SpeechService::custom)
        return;
    // Remembered even when the widget is busy, so that show_idle_status() can report it later.
    _missing = true;
    if (!_idle())
        return;
    show_idle_status();
    _view.show_snack_bar(message);
}

void MissingKeyNotice::recheck()
{
    if (!_missing)
        return;
    if (_core->cfg()->speech_service == config::SpeechService::custom) {
        _found();
        return;
    }
    // The lookup runs off the UI thread and its result is posted back. Errors other than a missing
    // key leave the notice as it is.
    _core->ports.start_thread([core = _core, self = this] {
        try {
            core->speech_key._get_runtime_api_key();
            core->post([self] { self->_found(); });
        } catch (const SpeechKeyError &missing) {
            core->post([self, message = QString::fromStdString(missing.what())] { self->show(message); });
        } catch (...) {
        }
    });
}

void MissingKeyNotice::show_idle_status()
{
    if (_missing)
        _view._set_status(NO_KEY_STATUS, QStringLiteral("DANGER"));
    else
        _view._set_status(QStringLiteral("Ready"), QStringLiteral("MUTED"));
}

void MissingKeyNotice::_found()
{
    _missing = false;
    if (_idle())
        show_idle_status();
}

// Recording, waiting for a click and an API check in progress each rule out idle, so the notice
// does not overwrite their status.
bool MissingKeyNotice::_idle() const
{
    return _state.action == ActionState::start && !_state._is_recording && !_state._waiting_click
        && !_state._api_check_in_flight;
}

} // namespace murmex::widget
