#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

// Where the realtime transcriber's audio comes from: a blocking capture loop that runs on a reader thread of its
// own, so the transcriber's event loop keeps handling service events while the next chunk is recorded.
namespace murmex::speech
{

class AudioChunkSource
{
public:
    using Deliver = std::function<void(const QByteArray &pcm)>;
    using Report = std::function<void(const QString &message)>;

    virtual ~AudioChunkSource() = default;
    // Captures until `stop` is set or capture ends, handing each chunk of 16-bit mono PCM to `deliver`.
    // A failure that should end the stream is thrown; one the stream survives goes to `report`.
    virtual void run(const std::atomic<bool> &stop, const Deliver &deliver, const Report &report) = 0;
};

} // namespace murmex::speech
