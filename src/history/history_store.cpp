/*
 * Turns calls made on the store's own thread into jobs that run one after another on a worker
 * thread, where the database lives. Results come back as queued calls: answers go to the caller's
 * context object, signals to the store itself. Jobs share the Worker struct, and the other members
 * belong to the store's thread, so neither side needs a lock. A recording goes through begin,
 * change and finish under one ticket, and finishing it also starts a retention pass.
 */
#include "history/history_store.h"

#include "core/config.h"
#include "history/history_database.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace murmex::history
{

// Lives on the worker thread: only jobs touch it.
struct HistoryStore::Worker {
    // Created by the first job the constructor posts, so later jobs use it without a null check;
    // it may still be closed.
    std::unique_ptr<HistoryDatabase> database;
    // Holds a ticket from its successful begin until its finish. A begin that failed leaves no
    // entry, so later calls with that ticket do nothing.
    QHash<Ticket, qint64> rows;
    // Ids begun in this run and not yet finished, handed to the database so that it can tell them
    // from rows an earlier run left interrupted.
    QSet<qint64> recording;
    // None until the owner sets one: nothing is removed under rules the user did not choose.
    std::optional<RetentionPolicy> policy;
    // Result of the last retention pass, kept to notice when the cap starts to be exceeded.
    bool over_cap = false;
};

namespace
{

QString folder_or_default(const QString &folder)
{
    return folder.isEmpty() ? config::data_folder() : folder;
}

// Runs the answer on the context's thread, which needs a running event loop. The lambda is mutable
// so that the value can be moved out of it instead of copied.
template<typename T> void post_answer(QObject *context, std::function<void(T)> answer, T value)
{
    if (!context || !answer)
        return;
    QMetaObject::invokeMethod(
        context, [answer = std::move(answer), value = std::move(value)]() mutable { answer(std::move(value)); },
        Qt::QueuedConnection);
}

} // namespace

HistoryStore::HistoryStore(const QString &folder, QObject *parent)
    : QObject(parent)
    , _folder(folder_or_default(folder))
    , _worker(std::make_shared<Worker>())
{
    _thread.setObjectName(QStringLiteral("history"));
    // Has no parent because Qt refuses to move an object with a parent to another thread; the
    // destructor deletes it.
    _runner = new QObject;
    _runner->moveToThread(&_thread);
    _thread.start();
    const QString folder_path = _folder;
    const QString recordings = recordings_folder();
    _post([this, folder_path, recordings](Worker &worker) {
        worker.database = std::make_unique<HistoryDatabase>(folder_path);
        const bool ok = worker.database->open();
        // Runs even when the database did not open. The execute bit lets the owner enter the
        // folder.
        if (QDir().mkpath(recordings))
            QFile::setPermissions(recordings, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (ok)
            _retain(worker);
        const QString moved = worker.database->moved_aside();
        // The fields are set on the store's thread and before the signal, so whoever handles
        // opened() reads the final values.
        QMetaObject::invokeMethod(
            this,
            [this, ok, moved] {
                _available = ok;
                _moved_aside = moved;
                emit opened();
            },
            Qt::QueuedConnection);
    });
}

HistoryStore::~HistoryStore()
{
    // The last job closes the database on its own thread and ends the loop, so every earlier job runs first.
    _post([](Worker &worker) {
        worker.database.reset();
        QThread::currentThread()->quit();
    });
    // Jobs capture this store, so it must outlive the last of them. Once the thread has ended,
    // nothing runs on the runner and it can be deleted from here.
    _thread.wait();
    delete _runner;
}

QString HistoryStore::path() const
{
    return QDir(_folder).filePath(QString::fromLatin1(HistoryDatabase::FILE_NAME));
}

QString HistoryStore::recordings_folder() const
{
    return QDir(_folder).filePath(QStringLiteral("recordings"));
}

bool HistoryStore::available() const
{
    return _available;
}

QString HistoryStore::moved_aside() const
{
    return _moved_aside;
}

// Queued calls to one object run in the order they were posted, which the ticket calls and
// settle() rely on.
void HistoryStore::_post(std::function<void(Worker &)> job)
{
    QMetaObject::invokeMethod(
        _runner, [worker = _worker, job = std::move(job)] { job(*worker); }, Qt::QueuedConnection);
}

// Runs on the worker.
void HistoryStore::_retain(Worker &worker)
{
    if (!worker.database->is_open() || !worker.policy)
        return;
    const RetentionReport report
        = worker.database->apply(*worker.policy, QDateTime::currentDateTimeUtc(), worker.recording);
    // Only the step from under to over is reported: passes giving false, true, true, false, true
    // emit over_cap at the second and the fifth.
    const bool starts = report.over_cap && !worker.over_cap;
    worker.over_cap = report.over_cap;
    const qint64 cap = worker.policy->disk_cap_bytes;
    const qint64 bytes = report.audio_bytes;
    // Audio can go while its row stays, so either count means that lists are out of date.
    const bool removed = report.rows_removed > 0 || report.audio_removed > 0;
    QMetaObject::invokeMethod(
        this,
        [this, starts, removed, bytes, cap] {
            if (removed)
                emit changed();
            if (starts)
                emit over_cap(bytes, cap);
        },
        Qt::QueuedConnection);
}

void HistoryStore::set_retention(const RetentionPolicy &policy)
{
    _post([this, policy](Worker &worker) {
        worker.policy = policy;
        _retain(worker);
    });
}

HistoryStore::Ticket HistoryStore::begin(const DictationStart &start, QObject *context, Answer<qint64> row)
{
    // Numbered here, before the row exists, so the caller can use the ticket at once: the job that
    // inserts it runs before any later change or finish.
    const Ticket ticket = _next_ticket++;
    QPointer<QObject> guard(context);
    _post([this, ticket, start, guard, row = std::move(row)](Worker &worker) {
        // An id of 0 stands for a closed database as well as a failed write.
        const qint64 id
            = worker.database->is_open() ? worker.database->begin(start, QDateTime::currentDateTimeUtc()) : 0;
        post_answer<qint64>(guard.data(), row, id);
        if (id == 0)
            return;
        worker.rows.insert(ticket, id);
        worker.recording.insert(id);
        QMetaObject::invokeMethod(this, &HistoryStore::changed, Qt::QueuedConnection);
    });
    return ticket;
}

void HistoryStore::change(Ticket ticket, const DictationChange &change)
{
    _post([this, ticket, change](Worker &worker) {
        const auto row = worker.rows.constFind(ticket);
        if (row != worker.rows.cend() && worker.database->change(*row, change))
            QMetaObject::invokeMethod(this, &HistoryStore::changed, Qt::QueuedConnection);
    });
}

void HistoryStore::finish(Ticket ticket, Status status, const DictationChange &change)
{
    _post([this, ticket, status, change](Worker &worker) {
        const auto row = worker.rows.constFind(ticket);
        if (row == worker.rows.cend())
            return;
        // Copied out first, because removing the entry invalidates the iterator.
        const qint64 id = *row;
        worker.rows.remove(ticket);
        _finish(worker, id, status, change);
    });
}

void HistoryStore::change_row(qint64 id, const DictationChange &change)
{
    _post([this, id, change](Worker &worker) {
        if (worker.database->is_open() && worker.database->change(id, change))
            QMetaObject::invokeMethod(this, &HistoryStore::changed, Qt::QueuedConnection);
    });
}

void HistoryStore::finish_row(qint64 id, Status status, const DictationChange &change)
{
    _post([this, id, status, change](Worker &worker) { _finish(worker, id, status, change); });
}

// Runs on the worker.
void HistoryStore::_finish(Worker &worker, qint64 id, Status status, const DictationChange &change)
{
    // Must come before the retention pass below, which would otherwise still treat this row as
    // being recorded.
    worker.recording.remove(id);
    if (!worker.database->is_open())
        return;
    if (worker.database->finish(id, status, change, QDateTime::currentDateTimeUtc()))
        QMetaObject::invokeMethod(this, &HistoryStore::changed, Qt::QueuedConnection);
    // Runs even if the write failed, and may emit changed() a second time.
    _retain(worker);
}

void HistoryStore::list(const QString &search, QObject *context, Answer<Dictations> answer)
{
    QPointer<QObject> guard(context);
    _post([search, guard, answer = std::move(answer)](Worker &worker) {
        // A closed database still gets an answer, an empty list, so the caller is not left
        // waiting.
        Dictations rows = worker.database->is_open() ? worker.database->list(search) : Dictations();
        post_answer<Dictations>(guard.data(), answer, std::move(rows));
    });
}

void HistoryStore::newest_waiting(QObject *context, Answer<std::optional<Dictation>> answer)
{
    QPointer<QObject> guard(context);
    _post([guard, answer = std::move(answer)](Worker &worker) {
        std::optional<Dictation> row;
        // A row counts as interrupted until it is finished, so without the recording set a
        // dictation in progress could be returned as waiting.
        if (worker.database->is_open())
            row = worker.database->newest_waiting(worker.recording);
        post_answer<std::optional<Dictation>>(guard.data(), answer, std::move(row));
    });
}

void HistoryStore::find(qint64 id, QObject *context, Answer<std::optional<Dictation>> answer)
{
    QPointer<QObject> guard(context);
    _post([id, guard, answer = std::move(answer)](Worker &worker) {
        std::optional<Dictation> row;
        if (worker.database->is_open())
            row = worker.database->find(id);
        post_answer<std::optional<Dictation>>(guard.data(), answer, std::move(row));
    });
}

void HistoryStore::remove(qint64 id)
{
    _post([this, id](Worker &worker) {
        if (worker.database->is_open() && worker.database->remove(id))
            QMetaObject::invokeMethod(this, &HistoryStore::changed, Qt::QueuedConnection);
    });
}

void HistoryStore::clear()
{
    _post([this](Worker &worker) {
        if (worker.database->is_open() && worker.database->clear(worker.recording)) {
            // Lets the next pass that exceeds the cap report it again.
            worker.over_cap = false;
            QMetaObject::invokeMethod(this, &HistoryStore::changed, Qt::QueuedConnection);
        }
    });
}

void HistoryStore::settle(QObject *context, Answer<bool> answer)
{
    QPointer<QObject> guard(context);
    _post([guard, answer = std::move(answer)](Worker &worker) {
        // The value tells whether the database is open, not whether the earlier writes succeeded.
        post_answer<bool>(guard.data(), answer, worker.database->is_open());
    });
}

} // namespace murmex::history
