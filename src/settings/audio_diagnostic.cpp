/*
 * Records a short sample from two audio sources, measures its loudness, and shows a verdict for
 * each plus a final status. _run_audio_diagnostic puts the card into its testing state, then a
 * detached thread probes the sources in turn so that the window stays responsive. That thread does
 * not change the card itself: it hands each result through post_to_ui to _set_diag_line, and last
 * of all to _finish_diagnostic, which clears _running and so allows the next test. A QPointer
 * guards each posted call against a card deleted in the meantime.
 */
#include "settings/audio_diagnostic.h"

#include "audio/portaudio_session.h"
#include "audio/recorder.h"
#include "core/settings.h"
#include "settings/notify_assign.h"
#include "settings/settings_window.h"
#include "settings/ui_post.h"

#include <QFile>
#include <QPointer>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <thread>

namespace murmex::settings
{

namespace
{

// Probed in this order. The first of each pair is the source given to the recorder and matched in
// _set_diag_line; the second opens the result line.
const std::pair<const char *, const char *> PROBES[] = { { "mic", "Mic" }, { "system", "System" } };

QString four_decimals(double value)
{
    return QString::number(value, 'f', 4);
}

} // namespace

AudioDiagnostic::AudioDiagnostic(SettingsWindow *window, QObject *parent)
    : QObject(parent)
    , _window(window)
    , _mic_text(QStringLiteral("Mic: not tested"))
    , _mic_color(window->color(QStringLiteral("MUTED")))
    , _system_text(QStringLiteral("System: not tested"))
    , _system_color(window->color(QStringLiteral("MUTED")))
{
}

// The bool says only that frames were measured: a weak signal still returns true, with its verdict
// in the text.
std::pair<bool, QString> AudioDiagnostic::_measure(const QByteArray &wav, const QString &label)
{
    // Walk the RIFF chunks: the format chunk gives the channel count, the data chunk the samples.
    int channels = 1;
    QByteArray samples;
    // Chunks begin after the 12-byte RIFF header: tag, size and form type, four bytes each.
    qsizetype at = 12;
    while (wav.startsWith("RIFF") && at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const qsizetype size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        // mid() stops at the end of the bytes, so a chunk that declares more than was written
        // yields what is there.
        const QByteArray body = wav.mid(at + 8, size);
        if (id == "fmt " && body.size() >= 4)
            channels = std::max<int>(1, qFromLittleEndian<quint16>(body.constData() + 2));
        else if (id == "data")
            samples = body;
        // Chunks are padded to an even length and the pad byte is not counted in the size: a size
        // of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    // Two bytes per sample, so 64000 data bytes are 32000 frames in mono and 16000 in stereo. The
    // division drops a trailing partial frame, which keeps the loop below within the samples.
    const qsizetype frames = samples.size() / (2 * channels);
    if (frames == 0)
        return { false, label + QStringLiteral(": no audio frames captured") };

    double sum_of_squares = 0.0;
    double peak = 0.0;
    const auto *pcm = reinterpret_cast<const uchar *>(samples.constData());
    for (qsizetype frame = 0; frame < frames; ++frame) {
        double mixed = 0.0;
        for (int channel = 0; channel < channels; ++channel)
            mixed += qFromLittleEndian<qint16>(pcm + 2 * (frame * channels + channel));
        // Channels are averaged before scaling: stereo samples of 16384 and 0 give a level of
        // about 0.25.
        const double level = mixed / channels / 32767.0;
        sum_of_squares += level * level;
        peak = std::max(peak, std::abs(level));
    }
    const double rms = std::sqrt(sum_of_squares / double(frames));
    // Either measure is enough. A steady level of 0.02 passes by its RMS although its peak is
    // under 0.08; a brief click with a peak of 0.1 passes even if its RMS is under 0.01.
    const bool signal = rms >= RMS_THRESHOLD || peak >= PEAK_THRESHOLD;
    return { true,
             label + QStringLiteral(": RMS ") + four_decimals(rms) + QStringLiteral(" | Peak ") + four_decimals(peak)
                 + QStringLiteral(" | ")
                 + (signal ? QStringLiteral("signal detected") : QStringLiteral("low signal")) };
}

// Blocks for the two seconds of recording. A std::exception becomes a failed result here, because
// one that escaped the worker thread would end the program and the other source would go untested.
std::pair<bool, QString> AudioDiagnostic::_diagnostic_probe(const QString &source, const QString &label)
{
    QString path;
    std::pair<bool, QString> result;
    try {
        const long long sample_rate = config::settings_from(config::load()).sample_rate;
        audio::Recorder recorder(source, sample_rate, 1, false, QStringLiteral("latency"));
        recorder.start();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        path = recorder.stop();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        result = _measure(file.readAll(), label);
    } catch (const std::exception &error) {
        result = { false, label + QStringLiteral(": ") + QString::fromUtf8(error.what()) };
    }
    // Reached after success and failure alike. The path is set only once stop() has returned, so
    // an earlier exception leaves nothing to delete, and the QFile above has already closed the
    // file by going out of scope.
    if (!path.isEmpty())
        QFile::remove(path);
    return result;
}

void AudioDiagnostic::_run_audio_diagnostic()
{
    if (_running)
        return;
    notify_assign(this, _running, true, &AudioDiagnostic::running_changed);
    const QColor muted = _window->color(QStringLiteral("MUTED"));
    _window->set_status(QStringLiteral("Running audio diagnostic..."), muted);
    notify_assign(this, _mic_text, QStringLiteral("Mic: testing..."), &AudioDiagnostic::mic_text_changed);
    notify_assign(this, _system_text, QStringLiteral("System: testing..."), &AudioDiagnostic::system_text_changed);
    notify_assign(this, _mic_color, muted, &AudioDiagnostic::mic_color_changed);
    notify_assign(this, _system_color, muted, &AudioDiagnostic::system_color_changed);

    std::thread([self = QPointer<AudioDiagnostic>(this)] {
        // The first start of the audio layer in a process probes every device and can outlast the two seconds
        // of a probe; holding it open for the whole test pays that once, before the first recording.
        const audio::PortAudioSession audio_layer;
        bool all_signals_ok = true;
        for (const auto &[source, label] : PROBES) {
            const auto [ok, message] = _diagnostic_probe(QString::fromLatin1(source), QString::fromLatin1(label));
            // A weak signal arrives with ok true, so it is recognised by the wording _measure puts
            // in the message; the two texts have to change together.
            if (!ok || message.contains(QStringLiteral("low signal"), Qt::CaseInsensitive))
                all_signals_ok = false;
            post_to_ui([self, source = QString::fromLatin1(source), message, ok] {
                if (self)
                    self->_set_diag_line(source, message, ok);
            });
        }
        post_to_ui([self, all_signals_ok] {
            if (self)
                self->_finish_diagnostic(all_signals_ok);
        });
    }).detach();
}

// A source other than "mic" lands on the system line.
void AudioDiagnostic::_set_diag_line(const QString &source, const QString &message, bool ok)
{
    const QColor color = ok ? _window->color(QStringLiteral("SUCCESS")) : WARNING;
    if (source == QLatin1String("mic")) {
        notify_assign(this, _mic_text, message, &AudioDiagnostic::mic_text_changed);
        notify_assign(this, _mic_color, color, &AudioDiagnostic::mic_color_changed);
    } else {
        notify_assign(this, _system_text, message, &AudioDiagnostic::system_text_changed);
        notify_assign(this, _system_color, color, &AudioDiagnostic::system_color_changed);
    }
}

void AudioDiagnostic::_finish_diagnostic(bool all_signals_ok)
{
    notify_assign(this, _running, false, &AudioDiagnostic::running_changed);
    if (all_signals_ok)
        _window->set_status(QStringLiteral("Audio diagnostic complete"), _window->color(QStringLiteral("SUCCESS")));
    else
        _window->set_status(QStringLiteral("Audio diagnostic found issues"), WARNING);
    emit finished();
}

} // namespace murmex::settings
