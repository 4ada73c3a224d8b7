#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// How the fake realtime service hears words when a test speaks in tones: a burst of a sine at 500 Hz × (n + 1) is
// word n, told once the burst is followed by the service's streaming delay of quiet (or by the next burst, or the
// end of the audio), as the real service trails the audio it hears. Its words do not depend on where a stream starts or
// how its audio is cut into chunks, so a test can tell whether audio was heard twice, or not at all.
namespace murmex::fakes
{

class ToneEar
{
public:
    static constexpr int STEP_HZ = 500;

    ToneEar(int sample_rate, int level, int delay_ms = 0);
    // One chunk of 16-bit mono PCM; the word it lets the ear tell, if any.
    std::optional<int> hear(const QByteArray &pcm);
    // The end of the audio; the word of a burst still going on, if there is one.
    std::optional<int> end();
    // Loud chunks of the burst going on; 0 between bursts.
    int burst_chunks() const { return _burst_chunks; }

private:
    std::optional<int> _word() const;
    // The burst's word, and the ear ready for the next burst.
    std::optional<int> _close();

    int _sample_rate;
    int _level;
    int _delay_ms;
    std::optional<int> _pending; // a word heard, not yet told
    long long _quiet = 0; // samples of quiet since it
    int _burst_chunks = 0;
    long long _position = 0; // samples into the burst
    int _sign = 0;
    int _crossings = 0;
    long long _first_crossing = 0;
    long long _last_crossing = 0;
};

// The tone words a whole recording holds (mono, -1.0 to 1.0), heard in chunks of 120 ms; " ?" for a tone past
// `words`.
QString tone_words_in(const std::vector<float> &samples, int sample_rate, const QStringList &words, int level);

} // namespace murmex::fakes
