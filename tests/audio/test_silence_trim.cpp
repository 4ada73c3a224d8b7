/*
 * Checks where adaptive_trim_silence cuts the quiet start and end off a recording. Data rows give
 * one level per 20 ms frame, `frames_at` turns them into interleaved samples, and the result must
 * equal a slice of that same input. The expected positions are worked out by hand from frames of
 * 320 samples and the margins of each mode, so a change to either in the trimmer shows up here. A
 * last test uses a very low rate, where the frame length reaches its lower bound.
 */
#include "audio/silence_trim.h"

#include <QTest>

using murmex::audio::adaptive_trim_silence;
using murmex::audio::AudioBuffer;

namespace
{

constexpr int RATE = 16000;
constexpr int FRAME = 320;

// A recording of 20 ms frames, each at one constant level; `layout` "mono", "stereo" (channels whose mean is
// the level) or "opposed" (channels that cancel out in the mean).
AudioBuffer frames_at(const QList<double> &levels, int extra_samples, const QString &layout)
{
    AudioBuffer audio;
    audio.channels = layout == QLatin1String("mono") ? 1 : 2;
    // Appends one sample for each channel, interleaved. A stereo level of 0.4 becomes 0.6 and 0.2,
    // whose mean is 0.4 again; an opposed one becomes 0.4 and -0.4, loud in both channels but 0 in
    // the mean.
    auto push = [&](double level) {
        if (layout == QLatin1String("mono"))
            audio.samples.push_back(float(level));
        else if (layout == QLatin1String("stereo"))
            audio.samples.insert(audio.samples.end(), { float(level * 1.5), float(level * 0.5) });
        else
            audio.samples.insert(audio.samples.end(), { float(level), float(-level) });
    };
    for (double level : levels)
        for (int i = 0; i < FRAME; ++i)
            push(level);
    for (int i = 0; i < extra_samples; ++i)
        push(levels.isEmpty() ? 0.0 : levels.back());
    return audio;
}

QList<double> quiet_with(int count, double base, const QList<std::pair<int, double>> &loud)
{
    QList<double> levels(count, base);
    for (const auto &[index, level] : loud)
        levels[index] = level;
    return levels;
}

} // namespace

class TestSilenceTrim : public QObject
{
    Q_OBJECT

private slots:
    void keeps_speech_with_margins_data()
    {
        QTest::addColumn<QList<double>>("levels");
        QTest::addColumn<int>("extra_samples");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("mode");
        // Kept stretch in frames of the input; -1 means the recording comes back unchanged.
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");

        QTest::newRow("digital silence") << QList<double>(50, 0.0) << 0 << "mono"
                                         << "balanced" << -1 << -1;
        // Four frames are 1280 samples and the extra of -1 leaves 1279, so the recording is
        // returned whole although its last frame is loud.
        QTest::newRow("shorter than four frames") << QList<double> { 0.0, 0.0, 0.0, 0.9 } << -1 << "mono"
                                                  << "balanced" << -1 << -1;
        QTest::newRow("constant level") << QList<double>(50, 0.3) << 0 << "mono"
                                        << "balanced" << -1 << -1;
        // Frame 50 covers samples 16000 up to 16320. Balanced keeps 180 ms before it (2880
        // samples) and 350 ms after it (5600), which gives 13120 to 21920.
        QTest::newRow("one loud frame, balanced") << quiet_with(100, 0.0, { { 50, 0.5 } }) << 0 << "mono"
                                                  << "balanced" << 16000 - 2880 << 16320 + 5600;
        QTest::newRow("one loud frame, latency") << quiet_with(100, 0.0, { { 50, 0.5 } }) << 0 << "mono"
                                                 << "latency" << 16000 - 1600 << 16320 + 3520;
        QTest::newRow("one loud frame, accuracy") << quiet_with(100, 0.0, { { 50, 0.5 } }) << 0 << "mono"
                                                  << "accuracy" << 16000 - 4000 << 16320 + 8000;
        QTest::newRow("unknown mode is balanced") << quiet_with(100, 0.0, { { 50, 0.5 } }) << 0 << "mono"
                                                  << "adaptive" << 16000 - 2880 << 16320 + 5600;
        QTest::newRow("speech in the first frame") << quiet_with(100, 0.0, { { 0, 0.5 } }) << 0 << "mono"
                                                   << "balanced" << 0 << 320 + 5600;
        // The margin would end at 32000 + 5600, past the recording, so the stretch stops at its
        // end: 100 whole frames plus the 100 extra samples, 32100 in all.
        QTest::newRow("speech in the last frame keeps the partial frame")
            << quiet_with(100, 0.0, { { 99, 0.5 } }) << 100 << "mono"
            << "balanced" << 31680 - 2880 << 32100;
        // If 0.002 counted as speech, the stretch would start at 10 * 320 - 2880 = 320. A multiple
        // of a floor of 0 is 0 as well, so it takes a fixed minimum to keep such faint frames out.
        QTest::newRow("quiet speech before the lead-in is cut")
            << quiet_with(100, 0.0, { { 10, 0.002 }, { 11, 0.002 }, { 12, 0.002 }, { 50, 0.5 } }) << 0 << "mono"
            << "balanced" << 16000 - 2880 << 16320 + 5600;
        // With a factor of 2.2 the floor of 0.01 gives a threshold of 0.022: 0.03 is speech here,
        // while 0.02 in the next row is not.
        QTest::newRow("threshold follows the noise floor") << quiet_with(100, 0.01, { { 50, 0.03 } }) << 0 << "mono"
                                                           << "balanced" << 16000 - 2880 << 16320 + 5600;
        QTest::newRow("below the multiple of the noise floor") << quiet_with(100, 0.01, { { 50, 0.02 } }) << 0 << "mono"
                                                               << "balanced" << -1 << -1;
        // Levels: 25 silent frames, then 0.004. The interpolated floor (0.003) puts the threshold at 0.0066.
        QTest::newRow("noise floor interpolated between frames") <<
            [] {
                // In sorted order places 0 to 24 hold 0.0 and place 25 holds 0.004; the floor of
                // 0.003 lies three quarters of the way between those two. A floor of 0.004 would
                // give a threshold of 0.0088 and miss the frame at 0.008.
                QList<double> levels = quiet_with(100, 0.004, { { 60, 0.008 } });
                std::fill(levels.begin(), levels.begin() + 25, 0.0);
                return levels;
            }() << 0 << "mono"
                                                                 << "balanced" << 60 * 320 - 2880 << 61 * 320 + 5600;
        QTest::newRow("stereo cut on the same frames") << quiet_with(100, 0.0, { { 50, 0.4 } }) << 0 << "stereo"
                                                       << "balanced" << 16000 - 2880 << 16320 + 5600;
        QTest::newRow("stereo levels come from the channel mean")
            << quiet_with(100, 0.0, { { 50, 0.4 } }) << 0 << "opposed"
            << "balanced" << -1 << -1;
    }

    void keeps_speech_with_margins()
    {
        QFETCH(QList<double>, levels);
        QFETCH(int, extra_samples);
        QFETCH(QString, layout);
        QFETCH(QString, mode);
        QFETCH(int, start);
        QFETCH(int, end);

        // given a recording; a negative extra cuts the last frame short
        AudioBuffer audio = frames_at(levels, std::max(0, extra_samples), layout);
        if (extra_samples < 0)
            audio.samples.resize(audio.samples.size() - std::size_t(-extra_samples * audio.channels));

        // when it is trimmed
        const AudioBuffer trimmed = adaptive_trim_silence(audio, RATE, mode);

        // then the kept stretch is exactly the expected frames, all channels
        if (start < 0) {
            QVERIFY(trimmed == audio);
            return;
        }
        AudioBuffer expected;
        expected.channels = audio.channels;
        // `start` and `end` count samples per channel, so with two channels 13120 becomes place
        // 26240 in the interleaved list.
        expected.samples.assign(audio.samples.begin() + start * audio.channels,
                                audio.samples.begin() + end * audio.channels);
        QCOMPARE(int(trimmed.frames()), end - start);
        QVERIFY(trimmed == expected);
    }

    void frames_are_never_shorter_than_128_samples()
    {
        // given a 100 Hz recording, where 20 ms would be 2 samples
        const AudioBuffer low = frames_at(quiet_with(100, 0.0, { { 50, 0.5 } }), 0, "mono");
        // Margins are times, so at 100 Hz they shrink to 18 and 35 samples and the stretch is
        // 15982 to 16419, 437 samples. `frames_at` still writes 320 samples per level, whatever
        // the rate.
        const AudioBuffer trimmed = adaptive_trim_silence(low, 100, "balanced");
        // then analysis frames are 128 samples: loud samples 16000..16319 fall in
        // analysis frames 125..127, and the stretch runs from 125*128 - 18 to 128*128 + 35.
        QCOMPARE(int(trimmed.frames()), (128 * 128 + 35) - (125 * 128 - 18));
    }
};

QTEST_GUILESS_MAIN(TestSilenceTrim)
#include "test_silence_trim.moc"
