/*
 * Fetches and stores the speech API keys, in the environment or in the system keychain. Each
 * keychain access goes through run_job, which hands a job-building lambda to the one keychain
 * thread and blocks the calling thread on a future until the answer or the time limit. Reads turn
 * the outcome into a SpeechKey in read_entry; writes turn it into an error text that is empty on
 * success.
 */
#include "core/speech_key_store.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <future>
#include <memory>
#include <qt6keychain/keychain.h>

namespace murmex
{

namespace
{

// A copy of what a job reported, because the job deletes itself once finished and the waiting
// thread must not touch it. error_text may be filled even on success, as reason_of looks only at
// the bus, so callers test error first.
struct Outcome {
    QKeychain::Error error = QKeychain::NoError;
    QString error_text;
    QString text;
};

// QtKeychain queues its jobs on one executor object that belongs to the thread of the first job, and its D-Bus
// use is not safe from several threads. Every job therefore runs on one keychain thread for the process's life.
QObject *keychain_context()
{
    // A static local is initialised once even when several threads arrive together. The object is
    // moved to the new thread so that calls queued on it run in that thread's event loop.
    static QObject *const context = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        thread->start();
        auto *object = new QObject;
        object->moveToThread(thread);
        return object;
    }();
    return context;
}

// QtKeychain says only "Unknown error" when there is no session bus to reach the Secret Service through.
QString reason_of(const QString &error_text)
{
#ifdef Q_OS_LINUX
    // The bus can be reachable through its socket in the runtime folder with the variable unset,
    // so both must be absent before the text is replaced.
    const QString bus_socket = QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).filePath(QStringLiteral("bus"));
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !QFileInfo::exists(bus_socket))
        return QStringLiteral("no D-Bus session to reach the Secret Service");
#endif
    return error_text;
}

// Must not be called on the keychain thread itself: the wait would block the very loop that has to
// run the job.
template<typename MakeJob> Outcome run_job(MakeJob make_job)
{
    // Shared because the queued call and the finished handler both need it, and a promise cannot
    // be copied.
    auto done = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> outcome = done->get_future();
    QMetaObject::invokeMethod(
        keychain_context(),
        [make_job, done] {
            // Built here rather than by the caller, so the job belongs to the keychain thread.
            QKeychain::Job *job = make_job();
            job->setAutoDelete(true);
            QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job *finished) {
                Outcome result { finished->error(), reason_of(finished->errorString()), QString() };
                if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(finished))
                    result.text = read->textData();
                done->set_value(result);
            });
            job->start();
        },
        Qt::QueuedConnection);
    // The job may finish after this gives up; the promise outlives the wait, so its late answer goes nowhere.
    if (outcome.wait_for(std::chrono::seconds(KEYCHAIN_WAIT_SECONDS)) != std::future_status::ready)
        return { QKeychain::OtherError,
                 QStringLiteral("no answer from the system keychain within %1 s").arg(KEYCHAIN_WAIT_SECONDS),
                 QString() };
    return outcome.get();
}

SpeechKey read_entry(const QString &entry)
{
    const Outcome outcome = run_job([entry] {
        auto *job = new QKeychain::ReadPasswordJob(KEYCHAIN_SERVICE);
        job->setKey(entry);
        return job;
    });
    if (outcome.error == QKeychain::EntryNotFound)
        return {};
    if (outcome.error != QKeychain::NoError)
        return { QString(), KeyOrigin::None, outcome.error_text };
    // A stored entry of blanks counts as no key: it trims to an empty text, with origin None and
    // no error.
    const QString key = outcome.text.trimmed();
    return { key, key.isEmpty() ? KeyOrigin::None : KeyOrigin::Keychain, QString() };
}

} // namespace

QString SpeechKeyStore::environment_key()
{
    return qEnvironmentVariable(SPEECH_KEY_VARIABLE.toUtf8().constData()).trimmed();
}

SpeechKey SpeechKeyStore::read_keychain()
{
    return read_entry(KEYCHAIN_ENTRY);
}

QString SpeechKeyStore::write_keychain(const QString &key)
{
    // The lambda owns its text, since it may run after this call has given up. A timeout is
    // therefore no proof that nothing was written.
    const Outcome outcome = run_job([text = key.trimmed()] {
        auto *job = new QKeychain::WritePasswordJob(KEYCHAIN_SERVICE);
        job->setKey(KEYCHAIN_ENTRY);
        job->setTextData(text);
        return job;
    });
    return outcome.error == QKeychain::NoError ? QString() : outcome.error_text;
}

SpeechKey SpeechKeyStore::resolve()
{
    // A key in the environment ends the search here, so the keychain is not asked and there is no
    // wait.
    const QString from_environment = environment_key();
    if (!from_environment.isEmpty())
        return { from_environment, KeyOrigin::Environment, QString() };
    return read_keychain();
}

SpeechKey SpeechKeyStore::read_custom_server_key()
{
    return read_entry(CUSTOM_SERVER_KEYCHAIN_ENTRY);
}

QString SpeechKeyStore::write_custom_server_key(const QString &key)
{
    const QString text = key.trimmed();
    // The return type is spelled out because the two branches build different job classes.
    const Outcome outcome = run_job([text]() -> QKeychain::Job * {
        if (text.isEmpty()) {
            auto *job = new QKeychain::DeletePasswordJob(KEYCHAIN_SERVICE);
            job->setKey(CUSTOM_SERVER_KEYCHAIN_ENTRY);
            return job;
        }
        auto *job = new QKeychain::WritePasswordJob(KEYCHAIN_SERVICE);
        job->setKey(CUSTOM_SERVER_KEYCHAIN_ENTRY);
        job->setTextData(text);
        return job;
    });
    // Removing an entry that is not there counts as success, since the wanted state already holds.
    return outcome.error == QKeychain::NoError || (text.isEmpty() && outcome.error == QKeychain::EntryNotFound)
        ? QString()
        : outcome.error_text;
}

} // namespace murmex
