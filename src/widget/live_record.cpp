#include "widget/live_record.h"

#include "history/retention.h"
#include "widget/session_core.h"

#include <QPointer>

namespace murmex::widget
{

LiveRecord::LiveRecord(std::shared_ptr<SessionCore> core)
    : _core(std::move(core))
{
}

LiveRecord::~LiveRecord()
{
    abandon();
}

void LiveRecord::begin(const config::Settings &record, const QString &source, const QString &application)
{
    abandon();
    if (!_history && _core->ports.open_history)
        _history = _core->ports.open_history();
    if (_history)
        _history->set_retention(history::retention_of(record));
    if (_core->ports.make_live_audio)
        _audio = _core->ports.make_live_audio(_history ? _history->recordings_folder() : QString(), record.sample_rate);
    _open = true;
    _kept = { 0, _audio ? _audio->path() : QString() };
    if (_history)
        _ticket = _history->begin({ QStringLiteral("live"), source, application, _kept.audio_path }, _history.get(),
                                  [this, path = _kept.audio_path](qint64 row) {
                                      // A later session may have begun before the row's id came back.
                                      if (_kept.audio_path == path)
                                          _kept.row = row;
                                  });
}

void LiveRecord::finish(history::Status status, const QString &error)
{
    if (!std::exchange(_open, false))
        return;
    auto audio = std::exchange(_audio, nullptr);
    const QPointer<history::HistoryStore> store = _history.get();
    _core->live_typing.when_typed(
        [core = _core, audio, store, ticket = _ticket, status, error](const LiveTyped &typed) {
            // The file is whole before the row may let the retention rules remove it.
            if (audio)
                audio->finish();
            history::DictationChange change;
            change.raw_text = typed.raw;
            change.text = typed.text;
            if (!error.isEmpty())
                change.error = error;
            if (audio)
                change.duration_ms = audio->duration_ms();
            const history::Status outcome
                = status == history::Status::delivered && typed.failures > 0 ? history::Status::clipboard : status;
            core->post([store, ticket, outcome, change] {
                if (store)
                    store->finish(ticket, outcome, change);
            });
        });
}

void LiveRecord::abandon()
{
    _open = false;
    if (auto audio = std::exchange(_audio, nullptr))
        audio->finish();
}

} // namespace murmex::widget
