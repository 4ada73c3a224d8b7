#pragma once

#include "core/settings.h"
#include "history/dictation.h"

#include <QAbstractListModel>
#include <QStringList>

namespace murmex::history
{
class HistoryStore;
}

namespace murmex::settings
{

// The History tab's list: the dictations newest first, filtered by the search, with their actions, and the
// history's three settings, which are saved and applied as soon as they change.
class HistoryModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE set_search NOTIFY search_changed)
    Q_PROPERTY(int count READ count NOTIFY count_changed)
    Q_PROPERTY(bool keep_text READ keep_text WRITE set_keep_text NOTIFY settings_changed)
    Q_PROPERTY(QString keep_audio READ keep_audio WRITE set_keep_audio NOTIFY settings_changed)
    Q_PROPERTY(QStringList keep_audio_options READ keep_audio_options CONSTANT)
    Q_PROPERTY(QString disk_cap READ disk_cap WRITE set_disk_cap NOTIFY settings_changed)
    Q_PROPERTY(QStringList disk_cap_options READ disk_cap_options CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY notice_changed)

public:
    enum Role { IdRole = Qt::UserRole + 1, TimeRole, ModeRole, TextRole, FailedRole, HasAudioRole, AppRole };

    // The store outlives the model.
    explicit HistoryModel(history::HistoryStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString search() const;
    void set_search(const QString &search);
    int count() const;
    bool keep_text() const;
    void set_keep_text(bool keep);
    QString keep_audio() const;
    void set_keep_audio(const QString &label);
    static QStringList keep_audio_options();
    QString disk_cap() const;
    void set_disk_cap(const QString &label);
    static QStringList disk_cap_options();
    QString notice() const;

    // Puts the dictation's text on the clipboard.
    Q_INVOKABLE void copy(qint64 id);
    // Asks for the dictation's audio to be transcribed again; the widget carries it out.
    Q_INVOKABLE void retry(qint64 id);
    Q_INVOKABLE void remove(qint64 id);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void refresh();
    // Something the tab should say, such as why a Retry went nowhere.
    void show_notice(const QString &notice);

signals:
    void search_changed();
    void count_changed();
    void settings_changed();
    void notice_changed();
    void copied(const QString &text);
    void retry_requested(qint64 id, const QString &audio_path);

private:
    const history::Dictation *_row(qint64 id) const;
    void _set_rows(history::Dictations rows);
    void _save(const config::Settings &settings);
    void _set_notice(const QString &notice);

    history::HistoryStore &_store;
    history::Dictations _rows;
    QString _search;
    config::Settings _settings;
    QString _notice;
    quint64 _asked = 0;
};

} // namespace murmex::settings
