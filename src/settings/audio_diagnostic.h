#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>
#include <utility>

namespace murmex::settings
{

class SettingsWindow;

inline constexpr double RMS_THRESHOLD = 0.01;
inline constexpr double PEAK_THRESHOLD = 0.08;

// The "Audio Diagnostic" card: two seconds from the microphone, then two of system audio, with the recorder
// that Batch dictation uses, and a level verdict for each.
class AudioDiagnostic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings start-up makes the card's state beside the window's.")
    Q_PROPERTY(QString mic_text READ mic_text NOTIFY mic_text_changed)
    Q_PROPERTY(QColor mic_color READ mic_color NOTIFY mic_color_changed)
    Q_PROPERTY(QString system_text READ system_text NOTIFY system_text_changed)
    Q_PROPERTY(QColor system_color READ system_color NOTIFY system_color_changed)
    Q_PROPERTY(bool running READ running NOTIFY running_changed)

public:
    explicit AudioDiagnostic(SettingsWindow *window, QObject *parent = nullptr);

    // Records and measures one source; runs on the worker thread.
    static std::pair<bool, QString> _diagnostic_probe(const QString &source, const QString &label);
    // The result line of 16-bit PCM WAV bytes.
    static std::pair<bool, QString> _measure(const QByteArray &wav, const QString &label);

    // The card's button; ignored while a test runs.
    Q_INVOKABLE void run_audio_diagnostic() { _run_audio_diagnostic(); }
    void _run_audio_diagnostic();
    void _set_diag_line(const QString &source, const QString &message, bool ok);
    void _finish_diagnostic(bool all_signals_ok);

    QString mic_text() const { return _mic_text; }
    QString system_text() const { return _system_text; }
    QColor mic_color() const { return _mic_color; }
    QColor system_color() const { return _system_color; }
    bool running() const { return _running; }

signals:
    void mic_text_changed();
    void mic_color_changed();
    void system_text_changed();
    void system_color_changed();
    void running_changed();
    void finished();

private:
    SettingsWindow *_window;
    QString _mic_text;
    QColor _mic_color;
    QString _system_text;
    QColor _system_color;
    bool _running = false;
};

} // namespace murmex::settings
