/*
 * Connects the widget's session ports to the audio, speech, platform, text and web service code.
 * Small adapter classes wrap the recorder, the live take and the live stream behind the widget's
 * interfaces, and lambdas cover the rest, translating types and errors so that session code meets
 * only its own. State meant to outlast one dictation, such as refused formats and models or the
 * open audio session, sits in shared objects captured by the lambdas and lives as long as they do.
 */
#include "widget/production_ports.h"

#include "audio/kept_recording.h"
#include "audio/portaudio_session.h"
#include "audio/recorder.h"
#include "audio/recording_surroundings.h"
#include "audio/wav_file.h"
#include "core/speech_key_store.h"
#include "platform/display_session.h"
#include "platform/focused_window.h"
#include "platform/pointer_listener.h"
#include "platform/process_launch.h"
#include "platform/typing_backend.h"
#include "platform/window_application.h"
#include "service/reliability.h"
#include "service/website_api_error.h"
#include "service/website_client.h"
#include "speech/live_take.h"
#include "speech/realtime_transcriber.h"
#include "speech/transcriber.h"
#include "speech/upload_formats.h"
#include "text/output_handler.h"
#include "widget/speech_key_provider.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <mutex>

namespace murmex::widget
{

namespace
{

// Puts an audio::Recorder behind the BatchRecorder interface. Folder and upload format are plain
// settings on the recorder, changed after construction.
class RecorderPort : public BatchRecorder
{
public:
    RecorderPort(const QString &source, int sample_rate, bool trim, const QString &mode,
                 std::shared_ptr<const speech::UploadFormats> formats)
        : _recorder(source, sample_rate, 1, trim, mode)
        , _formats(std::move(formats))
    {
    }
    void start() override { _recorder.start(); }
    QString stop() override { return _recorder.stop(); }
    void keep_to(const QString &folder) override { _recorder.keep_folder = folder; }
    QString kept_path() const override { return _recorder.kept_path(); }
    bool held_in_memory() const override { return _recorder.held_in_memory(); }
    // The shared record has the last word on the format: it may answer with another than the one
    // asked for when the service has refused that one.
    void upload_as(config::UploadFormat format) override { _recorder.upload_format = _formats->choice(format); }

private:
    audio::Recorder _recorder;
    std::shared_ptr<const speech::UploadFormats> _formats;
};

// Owns the take that the streams of one Live dictation draw on. A stream reaches it through
// take(), which is not part of the LiveAudio interface.
class LiveAudioPort : public LiveAudio
{
public:
    // The second argument is the number of samples in a chunk: 16000 Hz with a chunk of 100 ms
    // would give 1600. The product is formed in 64 bits so that it cannot overflow an int before
    // the division.
    LiveAudioPort(const QString &folder, int sample_rate)
        : _take(
            std::make_shared<speech::LiveTake>(sample_rate, int(qint64(sample_rate) * speech::DEFAULT_CHUNK_MS / 1000)))
    {
        if (!folder.isEmpty())
            _take->keep_in(folder);
    }
    void use_source(const QString &source) override { _take->use_source(source); }
    void finish() override { _take->finish(); }
    QString path() const override { return _take->path(); }
    qint64 duration_ms() const override { return _take->duration_ms(); }
    const std::shared_ptr<speech::LiveTake> &take() const { return _take; }

private:
    std::shared_ptr<speech::LiveTake> _take;
};

// Text that arrives marks the audio heard, so a later stream is sent only what came after it.
speech::RealtimeTranscriber::TextCallback marking(std::shared_ptr<speech::LiveTake> take,
                                                  std::function<void(const QString &)> on_delta)
{
    // With no take there is nothing to mark, and the callback goes back unchanged, even if it is
    // empty.
    if (!take)
        return on_delta;
    // The wrapper is needed even without a callback of the caller's, since the take must be marked
    // either way.
    return [take = std::move(take), on_delta = std::move(on_delta)](const QString &piece) {
        take->heard_text();
        if (on_delta)
            on_delta(piece);
    };
}

// Turns a RealtimeTranscriber into a LiveStream: the speech code's ends, errors and notices reach
// the callbacks as the widget's own types.
class StreamPort : public LiveStream
{
public:
    // Each callback is moved out of the struct on its own, so on_notice and on_language are still
    // whole when the constructor body takes them. Any callback wrapped in a lambda here may be
    // empty and is tested before the call.
    StreamPort(const QString &api_key, int sample_rate, const QString &source, LiveCallbacks callbacks,
               const LiveHints &hints, std::shared_ptr<speech::ModelChoice> models,
               const std::shared_ptr<speech::LiveTake> &take)
        : _stream(
            api_key, QString::fromLatin1(speech::REALTIME_MODEL), sample_rate, speech::DEFAULT_CHUNK_MS, source,
            marking(take, std::move(callbacks.on_delta)), std::move(callbacks.on_status),
            [on_done = std::move(callbacks.on_done)](speech::RunEnd end) {
                // Only final_text_missing is told apart; every other end counts as complete.
                if (on_done)
                    on_done(end == speech::RunEnd::final_text_missing ? LiveEnd::last_words_missing
                                                                      : LiveEnd::complete);
            },
            [on_error = std::move(callbacks.on_error)](const QString &text, speech::ErrorKind kind) {
                // Likewise, any kind of error but a source error is passed on as a connection
                // error.
                if (on_error)
                    on_error(text,
                             kind == speech::ErrorKind::source ? LiveErrorKind::source : LiveErrorKind::connection);
            })
    {
        _stream.set_hints(hints.language, hints.vocabulary);
        _stream.use_model_choice(std::move(models));
        _stream.on_notice([on_notice = std::move(callbacks.on_notice)](const speech::Notice &notice) {
            if (on_notice)
                on_notice({ notice.event_type, notice.detail });
        });
        _stream.on_language(std::move(callbacks.on_language));
        // The lambda shares ownership of the take, so it stays alive while the stream can still
        // ask for audio. The two numbers are ignored because the take got its rate and chunk size
        // when it was made.
        if (take)
            _stream.use_audio_source([take](int, int) { return take->tap(); });
    }
    void start() override { _stream.start(); }
    // The session stops its stream on a worker, which may wait for the last words; the window's own thread stops
    // one only as it closes, and never waits that long.
    void stop() override
    {
        // Without an application object there is no UI thread to spare, so the stop takes the
        // unbounded branch.
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            _stream.stop(speech::STOP_WAIT_MS);
        else
            _stream.stop();
    }

private:
    speech::RealtimeTranscriber _stream;
};

// Copies the service's answer into the widget's own type, field by field; a new tuning value needs
// a line here to reach the session.
RuntimeTuningPtr tuning_of(const service::RuntimeConfig &config)
{
    auto tuning = std::make_shared<RuntimeTuning>();
    tuning->in_rollout = config.in_rollout;
    tuning->feature_flags = config.feature_flags;
    tuning->live_retry_limit = config.live_retry_limit;
    tuning->silence_trim_enabled = config.silence_trim_enabled;
    tuning->endpointing_mode = config.endpointing_mode;
    return tuning;
}

// A once_flag can be neither copied nor moved, so it lives with its session in one shared object
// that a copyable lambda can hold.
struct HeldAudioLayer {
    std::once_flag opened;
    std::unique_ptr<audio::PortAudioSession> session;
};

} // namespace

SessionPorts production_session_ports()
{
    // Starts from the standard thread ports and sets the others on top.
    SessionPorts ports = standard_thread_ports();
    // The warm-up's audio session stays open for the life of the widget, so a recording opens its stream at once,
    // within the start check, instead of probing every device again.
    auto audio_layer = std::make_shared<HeldAudioLayer>();
    ports.list_input_devices = [audio_layer] {
        // Callers that arrive during the first opening wait for it. If the opening throws, the
        // flag stays unset and the next call tries again.
        std::call_once(audio_layer->opened,
                       [&] { audio_layer->session = std::make_unique<audio::PortAudioSession>(); });
        audio::list_input_devices();
    };
    ports.sweep_stale_recordings = [] { audio::remove_stale_recordings(); };
    ports.open_history = [] { return std::make_unique<history::HistoryStore>(); };
    // Upload formats the service refused stay refused for the life of the widget: later takes are encoded in the
    // next one at once.
    auto formats = std::make_shared<speech::UploadFormats>();
    // The transcribe port captures the same formats object, so a refusal met while sending one
    // take affects what upload_as chooses for the next.
    ports.make_recorder = [formats](const QString &source, int sample_rate, bool trim, const QString &mode) {
        return std::make_shared<RecorderPort>(source, sample_rate, trim, mode, formats);
    };
    // Models the service refused stay refused for the life of the widget, for Batch and Live alike.
    auto models = std::make_shared<speech::ModelChoice>();
    ports.make_live_audio
        = [](const QString &folder, int sample_rate) { return std::make_shared<LiveAudioPort>(folder, sample_rate); };
    ports.make_live_stream
        = [models](const QString &api_key, int sample_rate, const QString &source, LiveCallbacks callbacks,
                   const LiveHints &hints, const std::shared_ptr<LiveAudio> &audio) {
              // Null audio, or audio of another class, gives a null pointer here; the stream is
              // then built without a take, so nothing is marked as heard.
              const auto *kept = dynamic_cast<const LiveAudioPort *>(audio.get());
              return std::make_shared<StreamPort>(api_key, sample_rate, source, std::move(callbacks), hints, models,
                                                  kept ? kept->take() : nullptr);
          };
    // Sends one recording and returns the transcript with its notices. The callbacks below capture
    // locals by reference, so they may only be called while send_upload is running.
    ports.transcribe = [models, formats](const QString &api_key, const QString &model, const QString &wav_path,
                                         const QString &language, const QString &prompt, const QStringList &vocabulary,
                                         const std::atomic<bool> &cancelled) {
        speech::RequestControl control;
        // Points at the caller's flag, which must outlive the request.
        control.cancelled = &cancelled;
        speech::TranscriptionResult result;
        // Kept apart from the result, because each send overwrites that whole.
        QList<speech::Notice> refusals;
        speech::UploadFallback fallback;
        // The text returned serves send_upload; language and notices are picked up from the
        // captured result, which holds the answer of the last send.
        fallback.send = [&](const QString &file) {
            result = speech::TranscriptionClient(api_key, model, models)
                         .transcribe_result(file, language, prompt, vocabulary, control);
            return result.text;
        };
        fallback.on_refused = [&](config::UploadFormat refused, config::UploadFormat next) {
            refusals.push_back({ QStringLiteral("upload_format_fallback"),
                                 config::name_of(refused) + QStringLiteral(" -> ") + config::name_of(next) });
        };
        try {
            speech::send_upload(wav_path, *formats, fallback);
            // Refusals came before the answer, so they go in front of its notices.
            result.notices = refusals + result.notices;
        } catch (const speech::TranscriptionError &error) {
            // TranscribeStep catches this type to keep the audio of a recording that is too long.
            // Other failures are rethrown with their own type.
            if (error.kind() == speech::FailureKind::recording_too_long)
                throw RecordingKeptError(error.what());
            throw;
        }
        Transcript transcript(result.text);
        transcript.language = result.language;
        for (const speech::Notice &notice : result.notices)
            transcript.notices.push_back({ notice.event_type, notice.detail });
        return transcript;
    };
    // The key is read anew for each request, and the file is sent as it is, without the format
    // fallback or the shared model choice.
    ports.transcribe_on_custom_server = [](const QString &base_url, const QString &model, const QString &wav_path,
                                           const QString &language, const std::atomic<bool> &cancelled) {
        // Many such servers want no key; one the keychain cannot give goes without, and a server that needs it
        // says so in its answer.
        const speech::CustomServer server { base_url, model, SpeechKeyStore::read_custom_server_key().key };
        speech::RequestControl control;
        control.cancelled = &cancelled;
        // The empty arguments stand where the other port passes its prompt and vocabulary; a
        // custom server gets neither.
        return Transcript(speech::TranscriptionClient(server).transcribe(wav_path, language, {}, {}, control));
    };
    ports.cleanup_temp = [](const QString &path) { speech::cleanup_temp(path); };
    ports.upload_from_recording = [](const QString &kept_path, bool trim, const QString &mode) {
        return audio::upload_file_from_recording(kept_path, trim, mode);
    };
    auto surroundings
        = std::make_shared<audio::RecordingSurroundings>(audio::RecordingSurroundings::default_record_path());
    // This port and the next share one object, so what is done at the start can be undone at the
    // end.
    ports.recording_starting = [surroundings](const config::Settings &settings) { surroundings->starting(settings); };
    ports.recording_ended = [surroundings] { surroundings->ended(); };
    ports.process_transcript = process_with_settings;
    // Keys go through the typing backend of this session's kind of desktop.
    platform::TypingBackend &keys = platform::session_typing_backend();
    // The lambdas refer to the backend itself, not to the local name, so they stay valid after
    // this function returns as long as the backend exists.
    ports.type_text = [&keys](const QString &text, double interval, const std::atomic<bool> *cancelled) {
        return text::type_text(keys, text, interval, cancelled);
    };
    ports.paste_text = [&keys](const QString &text) { return text::paste_text(keys, text); };
    ports.user_holds_modifiers = [&keys] { return keys.user_holds_modifiers(); };
    ports.send_shortcut = [&keys](const QStringList &chord) {
        std::vector<std::string> names;
        for (const QString &key : chord)
            names.push_back(key.toStdString());
        return text::send_shortcut(keys, names);
    };
    ports.copy_to_clipboard = [](const QString &text) { return text::copy_to_clipboard(text); };
    ports.create_pointer_listener
        = [](platform::PointerCallback callback) { return platform::create_pointer_listener(std::move(callback)); };
    ports.target_is_focused_window = [] { return platform::target_is_focused_window(); };
    // Gives the window id as a plain number, or nullopt when the platform names none.
    ports.focused_window = []() -> std::optional<unsigned long long> {
        if (const auto id = platform::focused_window_id())
            return *id;
        return std::nullopt;
    };
    ports.application_names = [](unsigned long long window) {
        QStringList names;
        for (const std::string &name : platform::window_application_names(window))
            names << QString::fromStdString(name);
        return names;
    };
    ports.register_shortcut = [](const platform::KeyCombination &combination, platform::ShortcutCallback callback) {
        return platform::register_global_shortcut(combination, std::move(callback));
    };
    // Runs this same executable as a child, with --settings ahead of the caller's arguments and
    // the program's own folder as the last argument of the start.
    ports.run_settings_process = [](const QStringList &arguments, const std::function<void()> &on_started) {
        const QString program = QCoreApplication::applicationFilePath();
        std::vector<std::string> options { "--settings" };
        for (const QString &argument : arguments)
            options.push_back(argument.toStdString());
        auto child = platform::start_child_process(program.toStdString(), options,
                                                   QFileInfo(program).absolutePath().toStdString());
        // Called once the child has been started and before the wait, which holds the calling
        // thread until the child ends. A start that throws never gets here.
        on_started();
        child->wait();
    };
    ports.speech_key = [] { return provide_speech_key(); };
    ports.get_runtime_config = [](const QString &channel, const QString &platform, const QString &device_id) {
        try {
            return tuning_of(service::get_runtime_config(channel, platform, device_id));
        } catch (const service::WebsiteAPIError &error) {
            // Preflight and other session code can then catch ServiceError without knowing the web
            // client's types; only the message is carried over.
            throw ServiceError(error.what());
        }
    };
    ports.log_event = [](const EventFields &event, bool send_remote) noexcept {
        // The lambda is noexcept, so an exception that got out would end the process. Building the
        // event is inside the try for that reason, not just sending it.
        try {
            service::log_event_async(service::build_event(event.session_id, event.mode, event.source, event.event_type,
                                                          event.latency_ms, event.error_code, event.detail),
                                     send_remote);
        } catch (...) {
            // Logging never fails the dictation that reports it.
        }
    };
    ports.new_session_id = [] { return service::new_session_id(); };
    ports.normalize_error_code = [](const QString &message) { return service::normalize_error_code(message); };
    return ports;
}

} // namespace murmex::widget
