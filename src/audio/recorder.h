#pragma once

#include "audio/audio_buffer.h"
#include "audio/audio_error.h"
#include "audio/recording_file_writer.h"
#include "core/settings.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace murmex::audio
{

class UploadEncoder;

// A capture device and the source it belongs to ("mic" or "system").
struct InputDevice {
    QString name;
    QString source;
    bool operator==(const InputDevice &) const = default;
};

// What a capture thread shares with its recorder. The thread holds its own reference, so the state stays valid
// when a stop gives up waiting for it or the recorder is gone.
struct CaptureState {
    std::mutex lock;
    std::vector<AudioBuffer> _frames;
    std::atomic<bool> _recording { false };
    // Whether any audio was captured; the blocks may already have gone to the kept file.
    std::atomic<bool> _captured { false };
    // The take's file when it is kept on disk while captured; only the capture thread writes to it until it ends.
    std::shared_ptr<RecordingFileWriter> _keeper;
    std::optional<AudioError> _thread_error;
    bool thread_running = false;
    std::condition_variable thread_ended;
    // Wakes the capture thread as soon as the take ends, instead of at its next round.
    std::condition_variable wake;
    // Set before the capture thread starts when the take is encoded as it comes; gets a copy of every block.
    std::shared_ptr<UploadEncoder> encoder;
};

// Records one take from the microphone or from what the computer plays, and turns it into a trimmed,
// peak-normalised temporary WAV file.
class Recorder
{
public:
    explicit Recorder(QString source = QStringLiteral("mic"), long long sample_rate = 16000, int channels = 1,
                      bool silence_trim_enabled = true, QString reliability_mode = QStringLiteral("balanced"));
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    QString source;
    long long sample_rate;
    int channels;
    bool silence_trim_enabled;
    QString reliability_mode;
    // When set, each take is written to a new file in this folder while it is captured (RecordingFileWriter), so
    // a long take does not grow in memory and a crash leaves it on disk; stop makes the upload file from it.
    // Empty (the default) keeps the take in memory.
    QString keep_folder;
    // The format of the file stop() writes. Opus is encoded while the take is captured, so a stop only waits for
    // its last block; FLAC and WAV are written at the stop, from the kept file when there is one.
    config::UploadFormat upload_format = config::UploadFormat::wav;

    // Throws AudioError when capture fails at once. Does nothing while recording.
    void start();
    // The path of a new temporary upload file in upload_format; throws AudioError when nothing was captured.
    QString stop();
    bool is_recording() const;
    // Whether the take holds any captured audio yet.
    bool has_audio() const;
    // The kept file of the current or last take: known from start on; empty when takes are kept in memory.
    QString kept_path() const;
    // Whether the last stop found that the kept file could not take the whole take (a full disk): the rest was held
    // in memory, and the upload file holds all of it while the kept file holds only its start.
    bool held_in_memory() const;

private:
    QString _finish_kept(bool thread_ended, const std::optional<AudioError> &failure);
    QString _finish_held(const RecordingFileWriter &keeper);

    std::shared_ptr<CaptureState> _capture;
    QString _kept_path;
    bool _held_in_memory = false;
    bool _thread = false;
};

// Frames per capture block: 50 ms, never fewer than 256.
std::size_t block_frames(long long sample_rate);

// Mixes the blocks to mono when `channels` is 1, trims when asked, normalises and writes the file; the blocks are
// consumed. With an encoder that was fed the same blocks, the file is its Ogg/Opus stream of the kept stretch.
QString _finish_recording(std::vector<AudioBuffer> blocks, long long sample_rate, int channels,
                          bool silence_trim_enabled, const QString &reliability_mode,
                          config::UploadFormat format = config::UploadFormat::wav, UploadEncoder *encoder = nullptr);

// Every capture device: the microphone layer's input devices, then the system-audio layer's. Never throws.
std::vector<InputDevice> list_input_devices();

} // namespace murmex::audio
