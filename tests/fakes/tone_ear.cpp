/*
 * Recognises words coded as tones by counting zero crossings over a burst of sound. hear() takes
 * 16-bit samples chunk by chunk; the first quiet chunk closes a burst, and its word waits in
 * _pending until enough quiet has passed or new sound begins. end() brings out what is left when
 * the audio stops, and tone_words_in() runs a whole recording through the same steps.
 */
#include "fakes/tone_ear.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace murmex::fakes
{

ToneEar::ToneEar(int sample_rate, int level, int delay_ms)
    : _sample_rate(sample_rate)
    , _level(level)
    , _delay_ms(delay_ms)
{
}

std::optional<int> ToneEar::hear(const QByteArray &pcm)
{
    int peak = 0;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t sample;
        std::memcpy(&sample, pcm.constData() + i, 2);
        peak = std::max(peak, std::abs(int(sample)));
    }
    if (peak <= _level) {
        // _close() sets _quiet to 0 before this chunk is added, so the delay counts from the end
        // of the burst: 480 ms at 16000 Hz is 7680 quiet samples.
        if (_burst_chunks > 0)
            _pending = _close();
        _quiet += pcm.size() / 2;
        if (_pending && _quiet * 1000 >= qint64(_delay_ms) * _sample_rate)
            return std::exchange(_pending, std::nullopt);
        return std::nullopt;
    }
    // A waiting word is told before the new burst can replace it.
    const std::optional<int> told = std::exchange(_pending, std::nullopt);
    ++_burst_chunks;
    // Zero crossings with a dead band, so the quiet edges of the burst count none.
    const int band = _level / 4;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2, ++_position) {
        int16_t sample;
        std::memcpy(&sample, pcm.constData() + i, 2);
        const int sign = sample > band ? 1 : sample < -band ? -1 : 0;
        if (sign == 0 || sign == _sign)
            continue;
        // The first sign is a starting point, not a crossing.
        if (_sign != 0) {
            if (_crossings++ == 0)
                _first_crossing = _position;
            _last_crossing = _position;
        }
        _sign = sign;
    }
    return told;
}

std::optional<int> ToneEar::end()
{
    if (_burst_chunks > 0)
        _pending = _close();
    return std::exchange(_pending, std::nullopt);
}

std::optional<int> ToneEar::_close()
{
    const std::optional<int> word = _word();
    _burst_chunks = 0;
    _position = 0;
    _sign = 0;
    _crossings = 0;
    _quiet = 0;
    return word;
}

std::optional<int> ToneEar::_word() const
{
    if (_crossings < 3 || _last_crossing <= _first_crossing)
        return std::nullopt;
    // Two crossings a period.
    const double hz = (_crossings - 1) / 2.0 * _sample_rate / double(_last_crossing - _first_crossing);
    // 21 crossings over 400 samples at 16000 Hz are 10 periods, or 400 Hz. Word 0 sits at one
    // STEP_HZ, word 2 at three; a tone below half a step gives -1 and no word.
    const int word = int(std::lround(hz / STEP_HZ)) - 1;
    return word >= 0 ? std::optional<int>(word) : std::nullopt;
}

QString tone_words_in(const std::vector<float> &samples, int sample_rate, const QStringList &words, int level)
{
    ToneEar ear(sample_rate, level);
    QString heard;
    const auto tell = [&](std::optional<int> word) {
        if (word)
            heard += words.value(*word, QStringLiteral(" ?"));
    };
    const std::size_t chunk = std::size_t(sample_rate) * 12 / 100;
    for (std::size_t from = 0; from < samples.size(); from += chunk) {
        QByteArray pcm;
        for (std::size_t i = from; i < std::min(samples.size(), from + chunk); ++i) {
            const auto value = std::int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767));
            pcm.append(reinterpret_cast<const char *>(&value), 2);
        }
        tell(ear.hear(pcm));
    }
    // A burst that lasts to the final sample has no quiet chunk to close it.
    tell(ear.end());
    return heard;
}

} // namespace murmex::fakes
