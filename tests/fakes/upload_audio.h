#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// What the fake speech service hears in an uploaded file: WAV, FLAC or Ogg/Opus, told apart by their first bytes.
namespace murmex::fakes
{

struct UploadAudio {
    QByteArray format; // "wav", "flac", "opus"; empty when the bytes are none of these
    long long sample_rate = 0; // of the decoded samples: Ogg/Opus always decodes at 48 kHz
    std::vector<float> samples; // mono, -1.0 to 1.0
    QString error; // why the file could not be decoded

    double seconds() const { return sample_rate > 0 ? double(samples.size()) / double(sample_rate) : 0.0; }
    // Root mean square of samples [from, to) given in seconds.
    double rms(double from = 0.0, double to = 1e9) const;
};

UploadAudio decode_upload(const QByteArray &bytes);

} // namespace murmex::fakes
