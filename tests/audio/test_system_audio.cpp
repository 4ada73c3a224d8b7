/*
 * Checks how a source for recording the system's own sound is picked, from the scoring of device
 * names up to the final choice on each platform. The lower tests pin the score and the channel
 * counts to try; the last one fills a fake audio layer with device lists and lets
 * `_resolve_system_microphone` choose from them. Its rows tell in which order the lists are
 * consulted, since several of them hold more than one plausible device. No real audio hardware is
 * needed.
 */
#include "audio/audio_error.h"
#include "audio/system_audio.h"
#include "fake_system_audio_layer.h"

#include <QTest>

using murmex::audio::AudioError;
namespace audio = murmex::audio;

namespace
{

// The hints are compared whole with the message of the AudioError, so a change of wording, even of
// punctuation, has to be made on both sides.
const QString LINUX_HINT = "No system-audio monitor source found on Linux. Enable a PulseAudio/PipeWire monitor "
                           "source (usually '*monitor') and retry.";
const QString MAC_HINT = "No system-audio loopback device found on macOS. Install and route output through a virtual "
                         "device like BlackHole, Loopback, or Soundflower, then select System source again.";
const QString WINDOWS_HINT = "No system-audio loopback source found. Enable Stereo Mix/loopback and retry.";

} // namespace

class TestSystemAudio : public QObject
{
    Q_OBJECT

private slots:
    void names_are_scored_by_keywords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("score");
        QTest::newRow("stereo mix") << "Stereo Mix (Realtek Audio)" << 2;
        // A keyword is worth 2 points and "default" 1 point: 1 + 2 + 2 = 5. A plain default device
        // therefore ranks below any device with a keyword.
        QTest::newRow("default, stereo mix and loopback") << "Default Stereo Mix Loopback" << 5;
        QTest::newRow("keyword twice counts once") << "Monitor of Monitor Speakers" << 2;
        QTest::newRow("letter case ignored") << "BLACKHOLE 2ch" << 2;
        QTest::newRow("default alone") << "Default" << 1;
        QTest::newRow("ordinary microphone") << "Built-in Microphone" << 0;
        // Eight keywords at 2 points each and 1 for "default" make 17. A new keyword that occurs
        // in this text would raise the sum.
        QTest::newRow("every keyword and default")
            << "default loopback stereo mix monitor what u hear blackhole soundflower vb-cable virtual audio" << 17;
        QTest::newRow("empty") << "" << 0;
    }

    void names_are_scored_by_keywords()
    {
        QFETCH(QString, name);
        QFETCH(int, score);
        QCOMPARE(audio::_score_system_device_name(name), score);
    }

    void channel_candidates_data()
    {
        QTest::addColumn<int>("preferred");
        QTest::addColumn<std::vector<int>>("candidates");
        QTest::newRow("mono") << 1 << std::vector<int> { 1, 2 };
        QTest::newRow("stereo") << 2 << std::vector<int> { 2, 1 };
        // The preferred count comes first, then 2 and 1 as fallbacks, without repeating a value: 6
        // gives 6, 2, 1, but 2 gives just 2, 1. Values below 1 are raised to 1 beforehand.
        QTest::newRow("six") << 6 << std::vector<int> { 6, 2, 1 };
        QTest::newRow("zero counts as one") << 0 << std::vector<int> { 1, 2 };
        QTest::newRow("negative counts as one") << -3 << std::vector<int> { 1, 2 };
    }

    void channel_candidates()
    {
        QFETCH(int, preferred);
        QFETCH(std::vector<int>, candidates);
        QCOMPARE(audio::_system_channel_candidates(preferred), candidates);
    }

    void device_choice_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("default_output");
        QTest::addColumn<bool>("loopback_fails");
        QTest::addColumn<QStringList>("with_loopback");
        QTest::addColumn<QStringList>("without_loopback");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QString>("chosen"); // a device name, or the error message

        // Both monitors score 2 and the microphone 0. The first of the equals wins, so a search
        // that lets a later equal score replace the best one would return "Monitor of HDMI".
        const QStringList monitors { "Built-in Microphone", "Monitor of Speakers", "Monitor of HDMI" };
        QTest::newRow("linux: equal scores keep list order")
            << "linux"
            << "" << false << monitors << QStringList { "Built-in Microphone" } << QStringList { "Speakers" }
            << "Monitor of Speakers";
        // "Monitor of Default Sink" scores 2 + 1 = 3 and beats the 2 points of the device listed
        // before it.
        QTest::newRow("linux: default raises the score")
            << "linux"
            << "" << false << QStringList { "Monitor of Speakers", "Monitor of Default Sink" } << QStringList {}
            << QStringList {} << "Monitor of Default Sink";
        // Both names score 0, yet this is no error: the first listed device is taken.
        QTest::newRow("linux: ordinary microphone is recorded")
            << "linux"
            << "" << false << QStringList { "Built-in Microphone", "USB Headset" } << QStringList {} << QStringList {}
            << "Built-in Microphone";
        // The `!fail` entry makes the fake's listing fail, as in the row where every listing does.
        // The search must go on to the plain inputs, where "BlackHole 2ch" scores 2 and the
        // microphone 0.
        QTest::newRow("mac: virtual device among plain inputs")
            << "mac"
            << "" << false << QStringList { "!fail" } << QStringList { "MacBook Microphone", "BlackHole 2ch" }
            << QStringList { "MacBook Speakers" } << "BlackHole 2ch";
        QTest::newRow("linux: nothing listed, first output's loopback")
            << "linux"
            << "" << false << QStringList {} << QStringList {} << QStringList { "Speakers", "HDMI" }
            << "loopback:Speakers";
        QTest::newRow("linux: nothing at all")
            << "linux"
            << "" << false << QStringList {} << QStringList {} << QStringList {} << LINUX_HINT;
        QTest::newRow("linux: every listing fails") << "linux"
                                                    << "" << true << QStringList { "!fail" } << QStringList { "!fail" }
                                                    << QStringList { "!fail" } << LINUX_HINT;
        QTest::newRow("mac: nothing at all")
            << "mac"
            << "" << false << QStringList {} << QStringList {} << QStringList {} << MAC_HINT;
        QTest::newRow("windows: default output's loopback")
            << "windows"
            << "Speakers" << false << QStringList { "Microphone" } << QStringList {} << QStringList { "Speakers" }
            << "loopback:Speakers";
        // With loopback failing, a name that contains the default output's name goes before the
        // score: "Speakers (Realtek)" has no keyword, but wins over "Stereo Mix" with its 2
        // points.
        QTest::newRow("windows: device named like the default output")
            << "windows"
            << "Speakers" << true << QStringList { "Microphone", "Stereo Mix", "Speakers (Realtek)" } << QStringList {}
            << QStringList {} << "Speakers (Realtek)";
        // Without a default output the score decides. "What U Hear" and "Stereo Mix" both have 2
        // points, so the earlier one is chosen.
        QTest::newRow("windows: best-named device")
            << "windows"
            << "" << true << QStringList { "Microphone", "What U Hear", "Stereo Mix" } << QStringList {}
            << QStringList {} << "What U Hear";
        // "VB-Cable Output" would score 2, but it stands in the list without loopback devices, so
        // on Windows the search ends in the hint.
        QTest::newRow("windows: plain inputs are not searched for names")
            << "windows"
            << "" << true << QStringList {} << QStringList { "VB-Cable Output" } << QStringList {} << WINDOWS_HINT;
    }

    void device_choice()
    {
        QFETCH(QString, platform);
        QFETCH(QString, default_output);
        QFETCH(bool, loopback_fails);
        QFETCH(QStringList, with_loopback);
        QFETCH(QStringList, without_loopback);
        QFETCH(QStringList, outputs);
        QFETCH(QString, chosen);

        FakeSystemAudioLayer layer;
        layer.default_output_name = default_output;
        layer.loopback_fails = loopback_fails;
        layer.with_loopback = with_loopback;
        layer.without_loopback = without_loopback;
        layer.outputs = outputs;

        // Holds either the device name or the error text, so one column can state both outcomes.
        // If a row fails with an unexpected error, the comparison prints its message.
        QString result;
        try {
            result = QString::fromStdString(audio::_resolve_system_microphone(layer, platform).name);
        } catch (const AudioError &error) {
            result = error.message();
        }
        QCOMPARE(result, chosen);
    }
};

QTEST_GUILESS_MAIN(TestSystemAudio)
#include "test_system_audio.moc"
