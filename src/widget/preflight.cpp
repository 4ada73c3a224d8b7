#include "widget/preflight.h"

#include "widget/speech_key_provider.h"

#include <chrono>

namespace murmex::widget
{

namespace
{

// The longest the pre-flight waits for the web service before target selection begins. The runtime tuning
// only adjusts a session, so past this the session goes on with the record held (or the local settings) and
// the fetch finishes on its worker for later sessions. A healthy service answers well within it.
constexpr std::chrono::milliseconds PREFLIGHT_SERVICE_WAIT { 1000 };

} // namespace

Preflight::Preflight(std::shared_ptr<SessionCore> core)
    : _core(std::move(core))
{
}

void Preflight::run(std::function<void(const Outcome &)> done)
{
    const unsigned long long check = ++_serial;
    _core->ports.start_thread([core = _core, self = this, check, done = std::move(done)] {
        const auto until = std::chrono::steady_clock::now() + PREFLIGHT_SERVICE_WAIT;
        // The web service is asked on a worker of its own while the key is read; the session never waits
        // for it beyond the pre-flight's bound.
        core->tuning.begin_runtime_refresh();
        Outcome outcome;
        try {
            // A custom server has a key of its own, often none; the vendor's is not needed.
            if (core->cfg()->speech_service != config::SpeechService::custom)
                core->speech_key._get_runtime_api_key();
        } catch (const SpeechKeyError &error) {
            outcome.failure = QString::fromStdString(error.what());
            outcome.key_missing = true;
        } catch (const ServiceError &error) {
            outcome.failure = QString::fromStdString(error.what());
        } catch (const std::exception &error) {
            outcome.failure = QStringLiteral("Unable to initialize API: %1").arg(QString::fromStdString(error.what()));
        } catch (...) {
            outcome.failure = QStringLiteral("Unable to initialize API: unknown error");
        }
        if (outcome.failure.isEmpty())
            core->tuning.await_runtime_refresh(until);
        core->post([self, check, outcome, done] {
            if (check == self->_serial)
                done(outcome);
        });
    });
}

void Preflight::cancel()
{
    ++_serial;
}

} // namespace murmex::widget
