/*
 * Serves stored dictations to a list view and carries out the user's actions on them. Rows are a
 * snapshot: refresh asks the store for those matching the search, and _set_rows swaps in the
 * answer as a whole. The store's changed signal triggers the same path, so remove and clear do not
 * touch the rows themselves. The three history settings go through _save, which updates the local
 * copy, the stored settings and the store's retention, then tells the bindings.
 */
#include "settings/history_model.h"

#include "history/history_store.h"
#include "history/retention.h"

#include <QClipboard>
#include <QGuiApplication>

namespace murmex::settings
{

namespace
{

// Label and value are paired by position with the list that follows, so an entry added, removed or
// moved in one needs the same change in the other.
const QStringList KEEP_AUDIO_LABELS { QStringLiteral("Never"), QStringLiteral("1 day"), QStringLiteral("7 days") };
const QList<config::KeepAudio> KEEP_AUDIO { config::KeepAudio::never, config::KeepAudio::one_day,
                                            config::KeepAudio::seven_days };
const QStringList DISK_CAP_LABELS { QStringLiteral("250 MB"), QStringLiteral("1 GB"), QStringLiteral("5 GB"),
                                    QStringLiteral("No limit") };
// In megabytes, paired by position with the labels above: "5 GB" is 5 * 1024 = 5120, and 0 stands
// for no limit.
const QList<int> DISK_CAP_MB { 250, 1024, 5120, 0 };

QString mode_label(const QString &mode)
{
    return mode.isEmpty() ? mode : mode.left(1).toUpper() + mode.mid(1);
}

// The first non-empty of final text, error and raw text wins, so an error hides raw text that copy
// would still deliver.
QString shown_text(const history::Dictation &row)
{
    if (!row.text.isEmpty())
        return row.text;
    if (!row.error.isEmpty())
        return row.error;
    if (!row.raw_text.isEmpty())
        return row.raw_text;
    if (row.status == history::Status::interrupted)
        return QStringLiteral("Stopped before its text arrived.");
    return {};
}

// A row that already has text does not count as failed, whatever its status.
bool failed(const history::Dictation &row)
{
    return history::waits_for_text(row.status) && row.text.isEmpty();
}

} // namespace

HistoryModel::HistoryModel(history::HistoryStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , _store(store)
    , _settings(config::settings_from(config::load()))
{
    // The signals are connected before the first request below, so a notice or change that follows
    // from it is not missed.
    connect(&_store, &history::HistoryStore::changed, this, &HistoryModel::refresh);
    connect(&_store, &history::HistoryStore::opened, this, [this] {
        if (!_store.available())
            _set_notice(QStringLiteral("The history could not be opened, so dictations are not being kept."));
        else if (!_store.moved_aside().isEmpty())
            _set_notice(QStringLiteral("The history file could not be read. It was set aside and a new one started."));
    });
    connect(&_store, &history::HistoryStore::over_cap, this, [this] {
        _set_notice(QStringLiteral("Recordings waiting for their text take more room than the disk limit allows."));
    });
    _store.set_retention(history::retention_of(_settings));
    refresh();
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const history::Dictation &row = _rows[index.row()];
    switch (role) {
    case IdRole:
        return row.id;
    case TimeRole:
        return row.started_at.toLocalTime().toString(QStringLiteral("d MMM yyyy, HH:mm"));
    case ModeRole:
        return mode_label(row.mode);
    case Qt::DisplayRole:
    case TextRole:
        return shown_text(row);
    case FailedRole:
        return failed(row);
    case HasAudioRole:
        return !row.audio_path.isEmpty();
    case AppRole:
        return row.target_app;
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryModel::roleNames() const
{
    // These are the names a QML delegate binds to, so renaming one breaks the page without a
    // compile error. The id is exposed as "row_id" because id has its own meaning in QML.
    return { { IdRole, "row_id" },     { TimeRole, "time" },          { ModeRole, "mode" },      { TextRole, "text" },
             { FailedRole, "failed" }, { HasAudioRole, "has_audio" }, { AppRole, "application" } };
}

QString HistoryModel::search() const
{
    return _search;
}

void HistoryModel::set_search(const QString &search)
{
    if (search == _search)
        return;
    _search = search;
    emit search_changed();
    refresh();
}

int HistoryModel::count() const
{
    return int(_rows.size());
}

bool HistoryModel::keep_text() const
{
    return _settings.history_keep_text;
}

void HistoryModel::set_keep_text(bool keep)
{
    config::Settings settings = _settings;
    settings.history_keep_text = keep;
    _save(settings);
}

QString HistoryModel::keep_audio() const
{
    // A value missing from the list gives index -1, for which value() returns an empty string
    // instead of failing as [] would.
    return KEEP_AUDIO_LABELS.value(KEEP_AUDIO.indexOf(_settings.history_keep_audio));
}

void HistoryModel::set_keep_audio(const QString &label)
{
    const auto index = KEEP_AUDIO_LABELS.indexOf(label);
    if (index < 0)
        return;
    // Edits a copy, because _save compares it with _settings to see whether anything changed.
    config::Settings settings = _settings;
    settings.history_keep_audio = KEEP_AUDIO[index];
    _save(settings);
}

QStringList HistoryModel::keep_audio_options()
{
    return KEEP_AUDIO_LABELS;
}

QString HistoryModel::disk_cap() const
{
    const auto index = DISK_CAP_MB.indexOf(_settings.history_disk_cap_mb);
    // A cap set outside the offered choices is still shown: 300 reads "300 MB".
    return index >= 0 ? DISK_CAP_LABELS[index] : QStringLiteral("%1 MB").arg(_settings.history_disk_cap_mb);
}

void HistoryModel::set_disk_cap(const QString &label)
{
    const auto index = DISK_CAP_LABELS.indexOf(label);
    if (index < 0)
        return;
    config::Settings settings = _settings;
    settings.history_disk_cap_mb = DISK_CAP_MB[index];
    _save(settings);
}

QStringList HistoryModel::disk_cap_options()
{
    return DISK_CAP_LABELS;
}

QString HistoryModel::notice() const
{
    return _notice;
}

void HistoryModel::show_notice(const QString &notice)
{
    _set_notice(notice);
}

void HistoryModel::_set_notice(const QString &notice)
{
    if (notice == _notice)
        return;
    _notice = notice;
    emit notice_changed();
}

void HistoryModel::_save(const config::Settings &settings)
{
    if (settings == _settings)
        return;
    _settings = settings;
    // A config.json broken by hand is left alone; the choice still holds for this window.
    config::update_settings([&](config::Settings &stored) {
        // Only the history's own fields are copied, so other settings changed elsewhere since this
        // model loaded its copy are not overwritten with old values.
        stored.history_keep_text = settings.history_keep_text;
        stored.history_keep_audio = settings.history_keep_audio;
        stored.history_disk_cap_mb = settings.history_disk_cap_mb;
    });
    _store.set_retention(history::retention_of(settings));
    emit settings_changed();
}

// The pointer leads into _rows and is good only until the next _set_rows; null means the id is not
// in the current list, for example because the search filters it out.
const history::Dictation *HistoryModel::_row(qint64 id) const
{
    for (const history::Dictation &row : _rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

void HistoryModel::copy(qint64 id)
{
    const history::Dictation *row = _row(id);
    if (!row)
        return;
    // Falls back to the raw text but not to the error that shown_text may display, so an error
    // message never reaches the clipboard.
    const QString text = row->text.isEmpty() ? row->raw_text : row->text;
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
    emit copied(text);
}

void HistoryModel::retry(qint64 id)
{
    // Without a recording there is nothing to transcribe, so the request is dropped silently.
    if (const history::Dictation *row = _row(id); row && !row->audio_path.isEmpty())
        emit retry_requested(row->id, row->audio_path);
}

void HistoryModel::remove(qint64 id)
{
    _store.remove(id);
}

void HistoryModel::clear()
{
    _store.clear();
}

// Each request remembers its own number. If requests 4 and 5 are both under way, _asked is 5 and
// the answer to 4 is discarded.
void HistoryModel::refresh()
{
    // Answers arrive in order; only the latest is shown, so a search typed quickly does not flash older lists.
    const quint64 asked = ++_asked;
    _store.list(_search, this, [this, asked](history::Dictations rows) {
        if (asked == _asked)
            _set_rows(std::move(rows));
    });
}

void HistoryModel::_set_rows(history::Dictations rows)
{
    // Compared before the move, which replaces the old rows. Equally long lists still reset the
    // model, but count_changed stays quiet.
    const bool resized = rows.size() != _rows.size();
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
    if (resized)
        emit count_changed();
}

} // namespace murmex::settings
