/*
 * Runs a whole dictation without devices, network or real keyboard. Harness writes a settings
 * file, ports() wraps the harness fields in callbacks, and make() gives them to a controller; a
 * test then sets the fields that steer the fakes, drives the controller with presses and timers,
 * and reads back what was recorded. Work started through start_thread runs on real threads, so the
 * mutex guards what they share with the test, and settle() has to come before results are read.
 * The hold flags stop a worker at a chosen point until the test clears them.
 */
#pragma once

// Recording stand-ins for everything the session controller reaches through SessionPorts, and a fixture that
// drives a session. Post-processing and the settings file are the real ones.
#include "core/config.h"
#include "platform/typing_backend.h"
#include "recording_view.h"
#include "text/output_handler.h"
#include "widget/live_session.h"
#include "widget/pipeline/transcribe_step.h"
#include "widget/session_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fakes
{

using namespace murmex::widget;
using murmex::config::Record;

// Has no clock behind it: the job runs only when fire_timer() or a test calls it. Cancelling sets
// a flag and leaves the job callable, so a test can still run it and play a timer that went off
// just before it was cancelled.
class FakeTimer : public TimerHandle
{
public:
    FakeTimer(double delay_, std::function<void()> job_)
        : delay(delay_)
        , job(std::move(job_))
    {
    }
    void cancel() override { cancelled = true; }
    double delay;
    std::function<void()> job;
    std::atomic<bool> cancelled { false };
    bool fired = false;
};

// The listener's callback and stop flag outlive the listener, so a test can press after the controller let it go.
struct ListenerState {
    murmex::platform::PointerCallback callback;
    std::atomic<bool> stopped { false };
};

// run() returns at once because no device is watched; Harness::press() calls the stored callback
// instead. The stop flag lives in the shared state, where it can be read after the controller has
// destroyed the listener.
class FakeListener : public murmex::platform::PointerListener
{
public:
    explicit FakeListener(std::shared_ptr<ListenerState> state_)
        : state(std::move(state_))
    {
    }
    void run() override { }
    void stop() override { state->stopped = true; }
    std::shared_ptr<ListenerState> state;
};

// Declared ahead because the recorder and the stream hold a reference to it. Their bodies that use
// its fields stand below the struct, where the type is complete.
struct Harness;

// Keys handed to the harness as they would go to a target.
class KeysInto : public murmex::platform::TypingBackend
{
public:
    std::function<bool(const std::u32string &text, double interval)> deliver;
    bool available() override { return true; }
    bool type(const std::u32string &text, double interval) override { return deliver(text, interval); }
    // Refuses chords, since shortcuts reach the harness through the send_shortcut port and not
    // through this backend.
    bool chord(const std::vector<std::string> &) override { return false; }
    bool user_holds_modifiers() override { return false; }
};

// Each instance belongs to one source and reads the harness while it works, so the harness must
// outlive it. kept_path() stays empty unless keep_to() named a folder before start().
class FakeRecorder : public BatchRecorder
{
public:
    FakeRecorder(Harness &harness_, QString source_)
        : harness(harness_)
        , source(std::move(source_))
    {
    }
    void start() override;
    QString stop() override;
    // A kept take is a file in the folder from the start on.
    void keep_to(const QString &folder) override { keep_folder = folder; }
    QString kept_path() const override { return kept; }
    Harness &harness;
    QString source;
    QString keep_folder, kept;
};

// The callbacks are public so that a test can speak for the service, for example with
// callbacks.on_delta("Hello"). Nothing arrives by itself before stop().
class FakeStream : public LiveStream
{
public:
    FakeStream(Harness &harness_, QString key_, QString source_, LiveCallbacks callbacks_)
        : harness(harness_)
        , key(std::move(key_))
        , source(std::move(source_))
        , callbacks(std::move(callbacks_))
    {
    }
    void start() override { started = true; }
    void stop() override;
    Harness &harness;
    QString key, source;
    LiveCallbacks callbacks;
    bool started = false;
    std::atomic<int> stops { 0 };
};

// The stored typing modes with the pace each gives a Batch transcript and a Live chunk; "" is a settings file
// without the key.
struct TypingModeRow {
    const char *mode;
    QString batch_pace;
    QString live_pace;
};
inline std::vector<TypingModeRow> typing_mode_rows()
{
    // Taken from the production function, so the expected fast pace follows a change there. The
    // other paces are fixed text and must match how QString::number() prints the interval, such as
    // "0.03".
    const QString fast = QString::number(TextDelivery::typing_interval(murmex::config::TypingMode::fast, false));
    return {
        { "", "0.03", "0.01" }, { "compatible", "0.03", "0.01" }, { "fast", fast, fast }, { "paste", "paste", "paste" }
    };
}
inline std::vector<std::pair<const char *, QString>> typing_modes(bool live = false)
{
    // Narrows the table to one pace per mode: with live false "compatible" pairs with "0.03", with
    // live true with "0.01".
    std::vector<std::pair<const char *, QString>> modes;
    for (const TypingModeRow &row : typing_mode_rows())
        modes.emplace_back(row.mode, live ? row.live_pace : row.batch_pace);
    return modes;
}

// One fixture per test function: a settings file in a temporary folder, the fakes and the controller.
struct Harness {
    QTemporaryDir dir;
    RecordingView view;

    // Guards the fields that worker threads and the test both touch. It is not recursive, so code
    // holding it must not call typed(), events_of(), stream() or pending_timer(), which lock it
    // themselves.
    std::mutex mutex;
    QStringList keyboard; // "type:<text>" and "shortcut:<keys>" in the order they happened
    QStringList paces; // each delivery's pause per character, or "paste"
    QStringList clipboard;
    std::vector<EventFields> events;
    std::vector<std::shared_ptr<FakeTimer>> timers;
    std::vector<std::shared_ptr<FakeStream>> streams;
    std::vector<std::shared_ptr<ListenerState>> listeners;
    QStringList recorders_started, wav_files;
    // What surrounds a recording (cues, quiet media): how often it began, and whether it is in force.
    int surroundings_begun = 0;
    bool surrounded = false;
    QString last_prompt, last_model, last_transcribe_key;
    QStringList custom_server_requests; // "<base address> <model> <language>" of each custom server request
    QStringList last_vocabulary;
    int key_requests = 0, runtime_fetches = 0;

    // What the fakes do.
    std::atomic<bool> typing_works { true };
    bool clipboard_works = true;
    std::atomic<bool> hold_typing { false }; // typing waits while this is set
    bool listener_available = true;
    std::optional<unsigned long long> focused_window = 7; // the window with the keyboard focus
    // The applications of the windows, by the names rules match.
    std::map<unsigned long long, QStringList> window_apps { { 7, { "gedit", "Gedit" } }, { 8, { "xterm", "XTerm" } } };
    QString key = QStringLiteral("key-1");
    bool key_missing = false;
    std::atomic<bool> hold_key { false };
    QStringList failing_sources;
    QString transcript = QStringLiteral("hello there");
    QString transcribe_error;
    bool transcribe_error_keeps_recording = false; // the error is one that says nothing against the recording
    QString transcript_language;
    QList<SpeechNotice> transcript_notices;
    LiveHints last_live_hints;
    QStringList drain_on_stop;
    // With the default value and nothing to drain, stopping a stream does not call on_done at all;
    // any other value makes it report that end.
    LiveEnd end_on_stop = LiveEnd::complete;
    RuntimeTuningPtr runtime;
    bool runtime_unreachable = false;
    // The web service takes the request and says nothing until released.
    std::atomic<bool> hold_runtime { false };
    // The speech service is busy until released.
    std::atomic<bool> hold_transcribe { false };
    std::atomic<bool> in_transcribe { false };
    // Counts runtime configuration requests made on the application's own thread, where waiting
    // for a network answer would freeze the widget.
    std::atomic<int> ui_thread_fetches { 0 };
    QString last_recorder_mode;
    // Both clocks return this value, so time stands still until a test changes it, and durations
    // come out the same on each run.
    double now = 1000.0;
    // A history in the fixture's folder, a real one, keeps each take; Retry makes its uploads from the kept files.
    bool with_history = false;
    QStringList uploads_from_kept;
    std::atomic<int> threads_running { 0 };
    int session_counter = 0;

    // Declared after the fields its ports point to, so member destruction, which runs in reverse
    // order, would also take the controller down before them.
    std::unique_ptr<SessionController> app;

    explicit Harness(const Record &overrides = Record::object())
    {
        // Set before any controller exists, so that code looking for the settings folder finds
        // this fixture's. The variable belongs to the whole process, and the next Harness replaces
        // it.
        qputenv("MURMEX_CONFIG_DIR", dir.path().toUtf8());
        write_config(overrides);
    }
    ~Harness()
    {
        // The holds go first: a worker still spinning on one would keep threads_running above zero
        // and make settle() run into its time limit. The controller is destroyed only after the
        // threads are done, because their work may still use it.
        hold_key = false;
        hold_transcribe = false;
        hold_typing = false;
        hold_runtime = false;
        settle();
        app.reset();
    }

    QString config_path() const { return QDir(dir.path()).filePath("config.json"); }

    void write_config(const Record &overrides)
    {
        Record record = murmex::config::DEFAULT_CONFIG;
        record["device_id"] = "0123456789abcdef0123456789abcdef";
        record["mode"] = "Batch";
        // Applied last, so a test's own value wins over the defaults and the two fixed entries
        // above; { "mode", "Live" } replaces "Batch".
        for (const auto &[key_, value] : overrides.items())
            record[key_] = value;
        murmex::config::save_to(record, config_path());
    }

    // The callbacks capture the harness by pointer and mostly read its fields when called, so a
    // test may change those fields in the middle of a session. The harness must outlive the
    // controller and every thread it starts.
    SessionPorts ports()
    {
        SessionPorts p;
        p.list_input_devices = [] {};
        p.make_recorder = [this](const QString &source, int, bool, const QString &mode) {
            last_recorder_mode = mode;
            return std::make_shared<FakeRecorder>(*this, source);
        };
        p.make_live_stream = [this](const QString &api_key, int, const QString &source, LiveCallbacks callbacks,
                                    const LiveHints &hints, std::shared_ptr<LiveAudio>) {
            auto stream = std::make_shared<FakeStream>(*this, api_key, source, std::move(callbacks));
            std::lock_guard lock(mutex);
            last_live_hints = hints;
            streams.push_back(stream);
            return stream;
        };
        // A held answer ignores a cancel, as one already on its way would.
        p.transcribe = [this](const QString &api_key, const QString &model, const QString &, const QString &,
                              const QString &prompt, const QStringList &vocabulary, const std::atomic<bool> &) {
            // Set before the wait, so a test can tell that the request has reached the service
            // while the answer is held. It is not cleared afterwards, so it marks the first
            // request of a fixture only.
            in_transcribe = true;
            while (hold_transcribe)
                std::this_thread::yield();
            std::lock_guard lock(mutex);
            last_prompt = prompt;
            last_vocabulary = vocabulary;
            last_model = model;
            last_transcribe_key = api_key;
            // The error is thrown after the request was recorded and the hold released, so a late
            // failure can be played too. The exception type carries the difference:
            // RecordingKeptError says nothing against the recording, while a plain runtime_error
            // does.
            if (!transcribe_error.isEmpty() && transcribe_error_keeps_recording)
                throw RecordingKeptError(transcribe_error.toStdString());
            if (!transcribe_error.isEmpty())
                throw std::runtime_error(transcribe_error.toStdString());
            Transcript result(transcript);
            result.language = transcript_language;
            result.notices = transcript_notices;
            return result;
        };
        p.transcribe_on_custom_server = [this](const QString &base_url, const QString &model, const QString &,
                                               const QString &language, const std::atomic<bool> &) {
            // Ignores the hold and the configured error, and leaves the last_ fields alone, so a
            // request that came this way can be told from one to the vendor's service.
            std::lock_guard lock(mutex);
            custom_server_requests << base_url + u' ' + model + u' ' + language;
            return Transcript(transcript);
        };
        p.cleanup_temp = [](const QString &path) { QFile::remove(path); };
        // Read once, while the ports are being built, so with_history must be set before make();
        // setting it later has no effect on that controller.
        if (with_history)
            p.open_history
                = [this] { return std::make_unique<murmex::history::HistoryStore>(QDir(dir.path()).filePath("data")); };
        p.upload_from_recording = [this](const QString &kept, bool, const QString &) {
            std::lock_guard lock(mutex);
            // Numbered by the files listed so far: after one finished take the copy is
            // voxtral_retry_1.wav. The lock is held from reading the count to adding the path, so
            // two uploads cannot get the same number.
            const QString path
                = QDir(dir.path()).filePath(QStringLiteral("voxtral_retry_%1.wav").arg(wav_files.size()));
            QFile::copy(kept, path);
            uploads_from_kept << kept;
            wav_files << path;
            return path;
        };
        p.recording_starting = [this](const murmex::config::Settings &) {
            ++surroundings_begun;
            surrounded = true;
        };
        p.recording_ended = [this] { surrounded = false; };
        p.process_transcript = process_with_settings;
        // Typed and pasted text both show as "type:<text>"; `paces` tells how each went out.
        const auto deliver = [this](const QString &text, const QString &pace) {
            // Waits before taking the lock. Spinning with it held would block the logging port and
            // the test's own reads, which need the same mutex.
            while (hold_typing)
                std::this_thread::yield();
            std::lock_guard lock(mutex);
            // Noted before the failure check, so a refused delivery leaves a pace but no keyboard
            // entry.
            paces << pace;
            if (!typing_works)
                return false;
            keyboard << QStringLiteral("type:") + text;
            return true;
        };
        // The backend's own piece rule decides how a long text goes out: each piece arrives as one "type:".
        auto keys = std::make_shared<KeysInto>();
        keys->deliver = [deliver](const std::u32string &text, double interval) {
            return deliver(QString::fromStdU32String(text), QString::number(interval));
        };
        // The cancel flag is passed on to the real piece-by-piece typing, which is what lets a
        // closing window stop a long text partway.
        p.type_text = [keys](const QString &text, double interval, const std::atomic<bool> *cancelled) {
            return murmex::text::type_text(*keys, text, interval, cancelled);
        };
        p.paste_text = [deliver](const QString &text) { return deliver(text, QStringLiteral("paste")); };
        p.send_shortcut = [this](const QStringList &keys) {
            std::lock_guard lock(mutex);
            keyboard << QStringLiteral("shortcut:") + keys.join('+');
            return true;
        };
        p.copy_to_clipboard = [this](const QString &text) {
            if (!clipboard_works)
                return false;
            clipboard << text;
            return true;
        };
        p.create_pointer_listener
            = [this](murmex::platform::PointerCallback callback) -> std::unique_ptr<murmex::platform::PointerListener> {
            if (!listener_available)
                return nullptr;
            // Owned jointly by the listener and the harness list, which keeps the callback alive
            // for press() when the controller drops the listener.
            auto state = std::make_shared<ListenerState>();
            state->callback = std::move(callback);
            listeners.push_back(state);
            return std::make_unique<FakeListener>(state);
        };
        p.focused_window = [this] {
            std::lock_guard lock(mutex);
            return focused_window;
        };
        p.application_names = [this](unsigned long long window) {
            std::lock_guard lock(mutex);
            const auto found = window_apps.find(window);
            // A window missing from the map, such as 9, has no names, so no rule can match it by
            // application.
            return found == window_apps.end() ? QStringList() : found->second;
        };
        // Reports the start at once and launches nothing.
        p.run_settings_process = [](const QStringList &, const std::function<void()> &on_started) { on_started(); };
        p.speech_key = [this] {
            // Spins outside the lock, so the test can go on reading the harness while a key
            // request hangs.
            while (hold_key)
                std::this_thread::yield();
            std::lock_guard lock(mutex);
            ++key_requests;
            if (key_missing)
                throw std::runtime_error("No speech API key");
            return key;
        };
        p.get_runtime_config = [this](const QString &, const QString &, const QString &) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                ++ui_thread_fetches;
            while (hold_runtime)
                std::this_thread::yield();
            std::lock_guard lock(mutex);
            ++runtime_fetches;
            // An unreachable service throws, whereas a reachable one without tuning returns the
            // null pointer that runtime holds by default. The controller meets these as two
            // different cases.
            if (runtime_unreachable)
                throw ServiceError("unreachable");
            return runtime;
        };
        p.log_event = [this](const EventFields &event, bool) {
            std::lock_guard lock(mutex);
            events.push_back(event);
        };
        p.new_session_id = [this] { return QStringLiteral("session-%1").arg(++session_counter); };
        p.normalize_error_code = [](const QString &message) { return message.left(8).toLower(); };
        p.wall_clock = [this] { return now; };
        p.monotonic_clock = [this] { return now; };
        p.start_timer = [this](double seconds, std::function<void()> job) {
            auto timer = std::make_shared<FakeTimer>(seconds, std::move(job));
            std::lock_guard lock(mutex);
            timers.push_back(timer);
            return timer;
        };
        p.start_thread = [this](std::function<void()> work) {
            // Raised on the calling thread before the new one exists; raised inside it, settle()
            // could see zero and return before the work had begun. The matching decrement is the
            // thread's last use of the harness, which matters because the thread is detached and
            // cannot be joined.
            ++threads_running;
            std::thread([this, work = std::move(work)] {
                work();
                --threads_running;
            }).detach();
        };
        return p;
    }

    SessionController &make()
    {
        app = std::make_unique<SessionController>(view, ports());
        return *app;
    }

    // Lets every started thread finish and every posted call run.
    void settle()
    {
        // Finished work may post a call to this thread, and that call may start another thread, so
        // one pass is not enough. Each round waits for the threads and then runs what they posted.
        // A thread held on purpose fails the wait after 10000 ms.
        for (int round = 0; round < 3; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(threads_running.load() == 0, 10000);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    std::shared_ptr<FakeTimer> pending_timer()
    {
        std::lock_guard lock(mutex);
        // Searched from the newest back, skipping timers that were cancelled or already fired, so
        // an older timer comes up again once the newer ones are spent.
        for (auto it = timers.rbegin(); it != timers.rend(); ++it)
            if (!(*it)->cancelled && !(*it)->fired)
                return *it;
        return nullptr;
    }

    // Runs the latest pending timer's job as its own thread would.
    double fire_timer(bool then_settle = true)
    {
        auto timer = pending_timer();
        if (!timer)
            return -1.0;
        // Marked before the job runs, so a job that looks for or starts a timer does not find this
        // one still pending.
        timer->fired = true;
        timer->job();
        // Pass false while a hold flag keeps a worker busy, since settling would then wait for a
        // thread that cannot finish.
        if (then_settle)
            settle();
        return timer->delay;
    }

    void press(int x, int y, int button = 1, bool pressed = true)
    {
        // Goes to the newest listener, even one already stopped. With no listener the check
        // records a failure and returns from press() only; the calling test carries on.
        QVERIFY(!listeners.empty());
        listeners.back()->callback(x, y, button, pressed);
    }

    // Start, then a left press outside the widget.
    void begin_recording()
    {
        // The first action arms the session and the button reads "Cancel" while a target is
        // awaited. The press outside the widget then chooses the target and starts the recording.
        app->run_action_handler();
        settle();
        QCOMPARE(view.action, QStringLiteral("Cancel"));
        press(100, 100);
        settle();
    }

    std::shared_ptr<FakeStream> stream()
    {
        std::lock_guard lock(mutex);
        return streams.empty() ? nullptr : streams.back();
    }

    // Events of one type, in order.
    std::vector<EventFields> events_of(const QString &type)
    {
        std::lock_guard lock(mutex);
        std::vector<EventFields> found;
        for (const auto &event : events)
            if (event.event_type == type)
                found.push_back(event);
        return found;
    }

    QStringList typed()
    {
        std::lock_guard lock(mutex);
        return keyboard;
    }
    QStringList delivery_paces()
    {
        std::lock_guard lock(mutex);
        return paces;
    }
};

inline void FakeRecorder::start()
{
    // Throws before the source is listed, so recorders_started holds only sources that really
    // began. For "system" the message is "No system device".
    if (harness.failing_sources.contains(source))
        throw std::runtime_error(("No " + source + " device").toStdString());
    harness.recorders_started << source;
    if (!keep_folder.isEmpty()) {
        QDir().mkpath(keep_folder);
        // Numbered after the source was added, so the first take is recording-1.wav.
        kept = QDir(keep_folder).filePath(QStringLiteral("recording-%1.wav").arg(harness.recorders_started.size()));
        QFile file(kept);
        if (file.open(QIODevice::WriteOnly))
            file.write("RIFF kept");
    }
}

inline QString FakeRecorder::stop()
{
    // Named by source alone, so a second microphone take writes voxtral_mic.wav again and
    // wav_files lists that path twice. The file is real, which lets tests check whether the
    // controller deleted or kept it.
    const QString path = QDir(harness.dir.path()).filePath(QStringLiteral("voxtral_%1.wav").arg(source));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("RIFF");
    std::lock_guard lock(harness.mutex);
    harness.wav_files << path;
    return path;
}

inline void FakeStream::stop()
{
    // Counted first, then the callbacks run inside this call on the caller's thread, so the words
    // and the end arrive before stop() returns.
    ++stops;
    // A stream drains the words spoken before the stop, then ends.
    for (const QString &piece : harness.drain_on_stop)
        callbacks.on_delta(piece);
    if (!harness.drain_on_stop.isEmpty() || harness.end_on_stop != LiveEnd::complete)
        callbacks.on_done(harness.end_on_stop);
}

} // namespace fakes
