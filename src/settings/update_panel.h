#pragma once

#include "service/response_parsing.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace murmex::settings
{

class SettingsWindow;

// What tells a replaced program file from the one that was there: its file number, size and change time.
struct ProgramStamp {
    qint64 file = -1;
    qint64 size = -1;
    qint64 modified = -1;
    bool operator==(const ProgramStamp &) const = default;
};

// The "Updates & Telemetry" card: checks the web service for a newer version whose manifest is signed with the
// release key, downloads and verifies the package, starts its installer and, once the install has replaced the
// program, restarts it; by itself when the two switches say so, and one hand-over per version.
class UpdatePanel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings start-up makes the card's state beside the window's.")
    Q_PROPERTY(QString status_text READ status_text NOTIFY status_text_changed)
    Q_PROPERTY(QColor status_color READ status_color NOTIFY status_color_changed)
    Q_PROPERTY(bool check_enabled READ check_enabled NOTIFY check_enabled_changed)
    Q_PROPERTY(bool notice_visible READ notice_visible NOTIFY notice_visible_changed)
    Q_PROPERTY(QString headline READ headline NOTIFY headline_changed)
    Q_PROPERTY(QString notes_text READ notes_text NOTIFY notes_text_changed)
    Q_PROPERTY(QString download_text READ download_text NOTIFY download_text_changed)
    // A system package: its updates come through the package manager, and the card offers only to download and
    // open the package.
    Q_PROPERTY(bool package_install MEMBER package_install CONSTANT)
    // False when the build names no web service: no update checks, runtime settings or event uploads.
    Q_PROPERTY(bool service_configured READ service_configured CONSTANT)
    // A step about to launch an installer or close the window, said before it runs; empty when none waits.
    Q_PROPERTY(QString pending_text READ pending_text NOTIFY pending_text_changed)

public:
    explicit UpdatePanel(SettingsWindow *window, QObject *parent = nullptr);
    // Stops a download still running and removes its part.
    ~UpdatePanel() override;

    // What the card's controls call.
    Q_INVOKABLE void check_now() { _on_check_now(); }
    Q_INVOKABLE void on_updates_toggle();
    Q_INVOKABLE void open_update_download() { _open_update_download(); }
    Q_INVOKABLE void install_update() { _install_update(); }
    Q_INVOKABLE void restart_app() { _restart_app(); }
    Q_INVOKABLE void ignore_update_version() { _ignore_update_version(); }
    // The waiting step is dropped; its button still does it.
    Q_INVOKABLE void stop_pending();

    void _check_updates(bool manual);
    void _on_check_now();
    // handed_over: the version whose package was already handed to the desktop or its installer.
    void _finish_update_check(const service::UpdateInfo &info, bool manual, const QString &ignored_version,
                              bool updates_enabled, const QString &handed_over = {});
    void _fail_update_check(const QString &message, bool manual);
    // The offered update failed its signature or manifest checks: nothing of it is fetched.
    void _refuse_update(const QString &message, bool manual);
    void _open_update_download();
    void _install_update();
    void _restart_app();
    void _ignore_update_version();

    QString status_text() const { return _status_text; }
    QColor status_color() const { return _status_color; }
    bool check_enabled() const { return _check_enabled; }
    bool notice_visible() const { return _notice_visible; }
    QString headline() const { return _headline; }
    QString notes_text() const { return _notes_text; }
    QString download_text() const { return _download_text; }
    QString pending_text() const { return _pending_text; }
    bool service_configured() const;
    QString downloaded_package() const { return _downloaded_package; }
    bool download_running() const { return _download_running; }

    // The program started again by a restart; the running executable unless changed.
    QString restart_program;
    // The widget a restart replaces, 0 for none; by default the parent process when it runs restart_program.
    qint64 widget_process = -1;
    // Web-service address and package folder; empty: the service client's defaults.
    QString service_url;
    QString download_folder;
    // The key release manifests must be signed with; the build's own unless a test sets it.
    QString update_public_key;
    bool package_install = false;
    // How long a step that launches an installer or closes the window is announced before it runs.
    int announce_ms = 10000;

signals:
    void status_text_changed();
    void status_color_changed();
    void check_enabled_changed();
    void notice_visible_changed();
    void headline_changed();
    void notes_text_changed();
    void download_text_changed();
    void pending_text_changed();
    void check_finished();
    void download_finished();
    void restarted();

private:
    void _set_status(const QString &suffix, const QColor &color);
    void _set_check_enabled(bool enabled);
    void _set_notice_visible(bool visible);
    void _set_download_text(const QString &text);
    void _set_pending_text(const QString &text);
    // Restarts once the program's file has been replaced, which only a finished install does.
    void _restart_when_replaced();
    // Says what is about to happen, then does it unless stopped.
    void _announce(const QString &text, std::function<void()> step);

    SettingsWindow *_window;
    bool _check_in_flight = false;
    bool _download_running = false;
    std::optional<service::UpdateInfo> _latest_update;
    // Set only by a download that passed verification and is still the latest one.
    QString _downloaded_package;
    quint64 _download_generation = 0;
    // Shared with the download worker, which may outlive the panel.
    std::shared_ptr<std::atomic<bool>> _closing = std::make_shared<std::atomic<bool>>(false);

    QTimer _replacement_watch;
    QTimer _pending_timer;
    std::function<void()> _pending_step;
    QString _pending_text;
    ProgramStamp _program_before_install;

    QString _status_text;
    QColor _status_color;
    bool _check_enabled = true;
    bool _notice_visible = false;
    QString _headline;
    QString _notes_text;
    QString _download_text;
};

} // namespace murmex::settings
