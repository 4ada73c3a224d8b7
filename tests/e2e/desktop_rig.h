#pragma once

#include "fakes/fake_speech_service.h"
#include "fakes/fake_web_service.h"
#include "support/speech_service_thread.h"

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

// What an end-to-end test needs around the real murmex binary: a private settings folder and temporary folder,
// both outside services faked on 127.0.0.1, a target window, and the desktop tools a user's hands stand in for
// (xdotool clicks, espeak-ng speech played into the virtual microphone, screenshots of the X screen).
namespace murmex::e2e
{

using Json = nlohmann::ordered_json;

struct WindowBox {
    QString id;
    QRect rect;
};

class DesktopRig
{
public:
    static constexpr const char *SPEECH_KEY = "e2e-speech-key";

    DesktopRig();
    ~DesktopRig();

    // Empty when the desktop (DISPLAY, PulseAudio, the programs) is ready, else what is missing.
    static QString missing_parts();

    QString folder() const { return _dir.path(); }
    QString config_path() const;
    QString temp_folder() const;
    // config.json with the given keys over the defaults that keep the widget steady (no idle shrinking, no update
    // checks), written before murmex starts.
    void write_config(const Json &overrides) const;
    Json read_config() const;

    test_support::SpeechServiceThread speech { QString::fromLatin1(SPEECH_KEY) };
    std::unique_ptr<fakes::FakeWebService> web = std::make_unique<fakes::FakeWebService>();
    // Stops the web service; murmex keeps its address, where nothing answers any more.
    void stop_web_service() { web.reset(); }

    // Added to murmex's environment at its next start (QT_SCALE_FACTOR for a high-density screen).
    QMap<QString, QString> extra_environment;
    // The Qt platform of later target windows ("wayland", "xcb"); empty for Qt's own choice.
    QString target_platform;
    QProcessEnvironment murmex_environment() const;
    // Later murmex starts see no microphone: their ALSA configuration names no usable device.
    void without_microphone();
    QProcess *start_murmex(const QStringList &arguments = {});
    QProcess *start_target(const QString &title);
    QString target_text() const;
    // The target's key presses in order, each "<text or key code>[ ctrl][ shift][ alt][ meta]".
    QStringList target_keys() const;

    // The visible window whose title is exactly `title`; empty while there is none.
    std::optional<WindowBox> find_window(const QString &title) const;
    // Looks for the window until it shows or the time is up, measured on the wall clock.
    std::optional<WindowBox> wait_for_window(const QString &title, int timeout_ms) const;
    int count_windows(const QString &title) const;
    bool click(const QPoint &point, int button = 1) const;
    // Key presses into whatever window has the focus, by X key name ("Up", "Return").
    bool keys(const QStringList &names) const;
    // Centres of the widget's buttons, from its window box (the controls sit at its right end).
    static QPoint action_button(const QRect &widget, double scale = 1.0);
    static QPoint settings_button(const QRect &widget);
    static QPoint close_button(const QRect &widget);
    // A point of the target window that the always-on-top widget does not cover.
    static QPoint free_point(const QRect &target, const QRect &widget);

    // Reliability events written so far, oldest first.
    QList<Json> events() const;
    QStringList event_types() const;
    std::optional<Json> event(const QString &type) const;

    // Spoken text as a WAV file, with the silence in front that the capture start swallows.
    QString speech_wav(const QString &text);
    // Plays the file into a sink: "micfeed" feeds the virtual microphone, "speaker" is the system output.
    QProcess *play_sound(const QString &wav, const QString &device = QStringLiteral("micfeed"));

    QImage grab(const QRect &area) const;
    // The upload files in the widget's temporary folder, in every format.
    QStringList upload_files() const;
    static QString run(const QString &program, const QStringList &arguments, int *exit_code = nullptr);

private:
    void _keep_sinks_live();
    QProcess *_start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);

    QTemporaryDir _dir;
    QString _web_url;
    QString _alsa_config;
    std::list<std::unique_ptr<QProcess>> _processes;
    int _wav_count = 0;
};

} // namespace murmex::e2e
