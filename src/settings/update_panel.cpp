/*
 * Checks for a newer version, downloads its package, launches the installer and restarts the
 * program once it has been replaced. Checks and downloads run on detached threads that post their
 * results to the UI thread, where the panel's state is changed. A check fills _latest_update, a
 * download fills _downloaded_package, and an install needs both. _check_in_flight and
 * _download_running each admit one job at a time, and _download_generation marks the results of
 * outdated downloads. The installer's automatic start and the restart are announced first, so
 * stop_pending can still cancel them.
 */
#include "settings/update_panel.h"

#include "core/app_info.h"
#include "core/settings.h"
#include "platform/file_status.h"
#include "platform/process_environment.h"
#include "platform/process_identity.h"
#include "platform/termination_signals.h"
#include "service/update_manifest.h"
#include "service/update_service.h"
#include "service/website_client.h"
#include "settings/notify_assign.h"
#include "settings/settings_window.h"
#include "settings/ui_post.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <thread>

namespace murmex::settings
{

namespace
{

// These are names that SettingsWindow::color looks up, not colour values.
const QString MUTED = QStringLiteral("MUTED");
const QString SUCCESS = QStringLiteral("SUCCESS");
const QString NO_SERVICE = QStringLiteral("No update service configured");

// The widget that opened this window still holds the single-instance lock, so a new widget would be turned
// away. When our parent is that widget, it is replaced: the new program waits until the old one has ended.
qint64 _widget_to_replace(const QString &program)
{
    // _restart_app asks a process above zero to close first; with zero it starts the program
    // directly.
    return platform::parent_running(QFile::encodeName(program).toStdString());
}

// Tells one state of the program file from another, so a replaced program shows as a different
// stamp. A missing file gives the default stamp.
ProgramStamp program_stamp(const QString &program)
{
    if (const auto status = platform::file_status(QFile::encodeName(program).toStdString()))
        return { status->inode, status->size, status->modified_ns };
    const QFileInfo info(program);
    if (!info.exists())
        return {};
    // Without a platform status the inode is 0 and the time is in milliseconds; size and time
    // alone then show a change.
    return { 0, info.size(), info.lastModified().toMSecsSinceEpoch() };
}

} // namespace

// The window is used at once for its colours, so it must not be null.
UpdatePanel::UpdatePanel(SettingsWindow *window, QObject *parent)
    : QObject(parent)
    , restart_program(QCoreApplication::applicationFilePath())
    , update_public_key(service::builtin_update_key())
    , package_install(is_installed())
    , _window(window)
{
    _set_status(QString(), window->color(MUTED));
    _pending_timer.setSingleShot(true);
    connect(&_pending_timer, &QTimer::timeout, this, [this] {
        // The step is taken out before it runs: a step that announces another one would otherwise
        // have its successor cleared, and a finished step could run again.
        const auto step = std::exchange(_pending_step, nullptr);
        _set_pending_text(QString());
        if (step)
            step();
    });
}

// Holds one step at a time. A second announcement replaces the first one's step and text and
// starts the full delay again, so the replaced step does not run.
void UpdatePanel::_announce(const QString &text, std::function<void()> step)
{
    _pending_step = std::move(step);
    _pending_timer.start(announce_ms);
    _set_pending_text(text);
}

bool UpdatePanel::service_configured() const
{
    return service::web_service_configured(service_url);
}

// Drops the announced step without running it; with nothing announced there is nothing to lose.
void UpdatePanel::stop_pending()
{
    _pending_timer.stop();
    _pending_step = nullptr;
    _set_pending_text(QString());
}

UpdatePanel::~UpdatePanel()
{
    // A running download was given this flag. Its thread shares ownership, so the flag can still
    // be read after the panel is gone.
    _closing->store(true);
    service::discard_partial_downloads(download_folder);
}

// The suffix brings its own separator: " - Checking..." follows the version directly, and an empty
// suffix leaves just the version.
void UpdatePanel::_set_status(const QString &suffix, const QColor &color)
{
    notify_assign(this, _status_text, QStringLiteral("Current version: v") + APP_VERSION + suffix,
                  &UpdatePanel::status_text_changed);
    notify_assign(this, _status_color, color, &UpdatePanel::status_color_changed);
}

void UpdatePanel::_set_check_enabled(bool enabled)
{
    notify_assign(this, _check_enabled, enabled, &UpdatePanel::check_enabled_changed);
}

void UpdatePanel::_set_notice_visible(bool visible)
{
    notify_assign(this, _notice_visible, visible, &UpdatePanel::notice_visible_changed);
}

void UpdatePanel::_set_pending_text(const QString &text)
{
    notify_assign(this, _pending_text, text, &UpdatePanel::pending_text_changed);
}

void UpdatePanel::_set_download_text(const QString &text)
{
    notify_assign(this, _download_text, text, &UpdatePanel::download_text_changed);
}

// Reads the new choice from the window, so the property must be written before this is called.
// Switching on starts an automatic check, which shows its outcome without snack messages.
void UpdatePanel::on_updates_toggle()
{
    if (!_window->check_for_updates()) {
        _set_notice_visible(false);
        _set_status(QStringLiteral(" - Disabled"), _window->color(MUTED));
        return;
    }
    _check_updates(false);
}

void UpdatePanel::_on_check_now()
{
    _check_updates(true);
}

// A manual check also runs while checks are switched off, and it reports problems or an up-to-date
// result in a snack as well as in the status.
void UpdatePanel::_check_updates(bool manual)
{
    // A request during a running check is dropped, not queued; the running check emits
    // check_finished when it ends.
    if (_check_in_flight)
        return;
    // An automatic check with checks switched off passes both early exits. It still goes through
    // the thread, which then asks no service, and ends in the first branch of
    // _finish_update_check.
    if (!service::web_service_configured(service_url) && (manual || _window->check_for_updates())) {
        _set_notice_visible(false);
        _set_status(QStringLiteral(" - ") + NO_SERVICE, _window->color(MUTED));
        if (manual)
            _window->_show_snack(NO_SERVICE);
        emit check_finished();
        return;
    }
    if (update_public_key.trimmed().isEmpty() && (manual || _window->check_for_updates())) {
        // Nothing offered could be trusted, so the service is not asked.
        _set_notice_visible(false);
        _set_status(QStringLiteral(" - Updates unavailable in this build"), _window->color(MUTED));
        if (manual)
            _window->_show_snack(QStringLiteral("This build of Murmex has no update key, so it offers no updates."));
        emit check_finished();
        return;
    }
    _check_in_flight = true;
    _set_check_enabled(false);
    _set_status(QStringLiteral(" - Checking..."), _window->color(MUTED));

    // Read here because the worker must not touch the window. The result is judged by the choice
    // at the start, even if the user changes it meanwhile.
    const bool updates_enabled = _window->check_for_updates();
    // The thread works on copies, since the panel may be destroyed while it runs. The QPointer is
    // tested only inside the posted calls, on the thread that owns the panel.
    std::thread([self = QPointer<UpdatePanel>(this), manual, updates_enabled, base_url = service_url,
                 folder = download_folder, key = update_public_key] {
        // Parts of downloads cut off by a crash or a killed window are never finished.
        service::discard_partial_downloads(folder);
        const QString ignored_version = config::settings_from(config::load()).ignored_update_version.trimmed();
        const QString handed_over = service::handed_over_version(folder);
        try {
            service::UpdateInfo info;
            // Stands as the result when no request is made: the latest version is then the running
            // one.
            info.latest_version = APP_VERSION;
            if (updates_enabled || manual)
                info = service::get_update_info(APP_VERSION, APP_PLATFORM, APP_CHANNEL, base_url);
            if (info.update_available && !info.download_url.isEmpty()) {
                try {
                    // The verified result replaces the service's answer, so the offer and the
                    // later download use what verification returned. A WebsiteAPIError here counts
                    // as a refusal; one thrown by the request above goes to the outer handler as a
                    // failed check.
                    info = service::verify_update(info, key, APP_VERSION, APP_PLATFORM);
                } catch (const service::WebsiteAPIError &refusal) {
                    post_to_ui([self, message = QString::fromUtf8(refusal.what()), manual] {
                        if (self)
                            self->_refuse_update(message, manual);
                    });
                    return;
                }
            }
            post_to_ui([self, info, manual, ignored_version, updates_enabled, handed_over] {
                if (self)
                    self->_finish_update_check(info, manual, ignored_version, updates_enabled, handed_over);
            });
        } catch (const std::exception &error) {
            post_to_ui([self, message = QString::fromUtf8(error.what()), manual] {
                if (self)
                    self->_fail_update_check(message, manual);
            });
        }
    }).detach();
}

void UpdatePanel::_finish_update_check(const service::UpdateInfo &info, bool manual, const QString &ignored_version,
                                       bool updates_enabled, const QString &handed_over)
{
    _check_in_flight = false;
    _set_check_enabled(true);
    // Nothing was asked, so the status returns to the plain version and keeps its colour.
    if (!updates_enabled && !manual) {
        _set_notice_visible(false);
        _set_status(QString(), _status_color);
        emit check_finished();
        return;
    }
    // With "1.4.0" ignored, an offer of 1.4.0 is passed over even in a manual check, while 1.4.1
    // is offered. A mandatory update is offered regardless.
    const bool ignored = ignored_version == info.latest_version && !info.mandatory;
    const bool offered = info.update_available && !info.download_url.isEmpty() && !ignored;
    if (offered) {
        _latest_update = info;
        // A package verified for an earlier offer is never installed for this one, nor a download still running,
        // nor the step announced for it.
        ++_download_generation;
        _downloaded_package.clear();
        stop_pending();
        _set_download_text(QString());
        notify_assign(this, _headline, QStringLiteral("New version v%1 is available.").arg(info.latest_version),
                      &UpdatePanel::headline_changed);
        notify_assign(this, _notes_text,
                      info.notes.isEmpty() ? QStringLiteral("Performance and reliability improvements are ready.")
                                           : info.notes,
                      &UpdatePanel::notes_text_changed);
        _set_notice_visible(true);
        // A package the desktop was given and did not install is offered again only to a click: handing it over
        // by itself at every opening would never end.
        if (!handed_over.isEmpty() && handed_over == info.latest_version) {
            _set_status(QStringLiteral(" - Update waiting to be installed"), _window->color(SUCCESS));
        } else {
            _set_status(QStringLiteral(" - Update ready"), _window->color(SUCCESS));
            // A package manager's install is never fetched by itself: the user may download it.
            if (_window->auto_install_updates() && !package_install)
                _open_update_download();
        }
    } else {
        _set_notice_visible(false);
        _set_status(QStringLiteral(" - Up to date"), _window->color(MUTED));
        if (manual)
            _window->_show_snack(QStringLiteral("You are already on the latest version."));
    }
    emit check_finished();
}

// Ends a check whose offer failed verification. The notice is hidden, so the refused version
// cannot be chosen from it.
void UpdatePanel::_refuse_update(const QString &message, bool manual)
{
    _check_in_flight = false;
    _set_check_enabled(true);
    _set_notice_visible(false);
    _set_status(QStringLiteral(" - Update refused"), _window->color(MUTED));
    if (manual)
        _window->_show_snack(message);
    emit check_finished();
}

// Unlike a refusal, a failed check says nothing about an earlier offer, so the notice is left as
// it was.
void UpdatePanel::_fail_update_check(const QString &message, bool manual)
{
    _check_in_flight = false;
    _set_check_enabled(true);
    _set_status(QStringLiteral(" - Update check unavailable"), _window->color(MUTED));
    if (manual)
        _window->_show_snack(message);
    emit check_finished();
}

void UpdatePanel::_open_update_download()
{
    // Two transfers of one package would write the same file: buttons are ignored while one runs.
    if (!_latest_update || _latest_update->download_url.isEmpty() || _latest_update->package_name.isEmpty()
        || _download_running)
        return;
    // Set before the thread starts, so a second click already finds it. Only the posted results
    // clear it.
    _download_running = true;
    // Only the package of the latest download may be installed: a new download forgets the last one.
    const quint64 generation = ++_download_generation;
    _downloaded_package.clear();
    _set_download_text(QString());
    _set_status(QStringLiteral(" - Downloading package..."), _window->color(MUTED));

    // The update is copied, so a later offer cannot change what this thread fetches.
    std::thread([self = QPointer<UpdatePanel>(this), info = *_latest_update, folder = download_folder, generation,
                 closing = _closing] {
        try {
            const QString path = service::download_update_asset(info, folder, service::MAX_PACKAGE_SIZE,
                                                                service::MIN_FREE_SPACE, closing.get());
            post_to_ui([self, path, generation, info] {
                if (!self)
                    return;
                // Cleared even for an outdated result; otherwise no later download could start.
                self->_download_running = false;
                // If this download began as generation 5 and a new offer has raised the counter to
                // 6, its path is dropped here and never becomes the package to install.
                if (generation != self->_download_generation)
                    return;
                self->_downloaded_package = path;
                self->_set_download_text(QStringLiteral("Downloaded: ") + path);
                self->_set_status(QStringLiteral(" - Package ready"), self->_window->color(SUCCESS));
                self->_window->_show_snack(QStringLiteral("Update package downloaded."));
                emit self->download_finished();
                if (self->package_install)
                    // Downloaded at the user's click: the desktop opens it, in its software installer.
                    self->_install_update();
                else if (self->_window->auto_install_updates())
                    self->_announce(QStringLiteral("The installer of v%1 starts in %2 seconds.")
                                        .arg(info.latest_version)
                                        .arg(self->announce_ms / 1000),
                                    [self] { self->_install_update(); });
            });
        } catch (const std::exception &error) {
            post_to_ui([self, message = QString::fromUtf8(error.what()), generation] {
                if (!self)
                    return;
                self->_download_running = false;
                // The failure of an outdated download must not overwrite the status of the newer
                // offer.
                if (generation != self->_download_generation)
                    return;
                self->_set_status(QStringLiteral(" - Download failed"), self->_window->color(MUTED));
                self->_window->_show_snack(message);
                emit self->download_finished();
            });
        }
    }).detach();
}

// One action serves each stage: it waits for a running download, starts a missing one, or launches
// the downloaded package.
void UpdatePanel::_install_update()
{
    if (!_latest_update)
        return;
    // The file is still being written and verified: nothing is launched until it has passed.
    if (_download_running) {
        _window->_show_snack(QStringLiteral("The update is still downloading."));
        return;
    }
    // The install does not continue from here. The download's result handler goes on by itself for
    // a package manager's install or with automatic installs on; otherwise another click is
    // needed.
    if (_downloaded_package.isEmpty()) {
        _open_update_download();
        return;
    }
    // Taken before the launch, so even a quick install shows as a change.
    const ProgramStamp before = program_stamp(restart_program);
    QString message;
    try {
        message = service::launch_update_installer(_downloaded_package, *_latest_update);
        // Recorded only after the launch has returned without an error. The next check that finds
        // this version then shows it as waiting instead of downloading it by itself.
        service::remember_handed_over(_latest_update->latest_version, download_folder);
    } catch (const std::exception &error) {
        _window->_show_snack(QString::fromUtf8(error.what()));
        return;
    }
    _window->set_status(QStringLiteral("Installer launched"), _window->color(SUCCESS));
    _window->_show_snack(message);
    // A package manager's install is not watched, so it brings no automatic restart.
    if (_window->restart_after_update() && !package_install) {
        _program_before_install = before;
        _restart_when_replaced();
    }
}

// Compares the program file with the stamp taken before the launch, twice a second, because the
// installer runs on its own and reports nothing back here.
void UpdatePanel::_restart_when_replaced()
{
    // An installer may wait for the user for a long time; the watch ends with the window.
    const QDeadlineTimer deadline(std::chrono::minutes(30));
    // The timer is reused for each launch. Without this, the slot of an earlier launch would run
    // too, with its older deadline.
    _replacement_watch.disconnect();
    connect(&_replacement_watch, &QTimer::timeout, this, [this, deadline] {
        if (program_stamp(restart_program) != _program_before_install) {
            // Stopped first, or every further tick would announce the restart again and push back
            // its delay.
            _replacement_watch.stop();
            _announce(QStringLiteral("Murmex restarts in %1 seconds to finish the update, closing this window.")
                          .arg(announce_ms / 1000),
                      [this] { _restart_app(); });
        } else if (deadline.hasExpired()) {
            _replacement_watch.stop();
        }
    });
    _replacement_watch.start(500);
}

void UpdatePanel::_restart_app()
{
    // A widget_process of zero or more is used as given, and a negative one means look it up: -1
    // searches for the parent, 0 starts the program directly, 4321 waits for that process.
    const qint64 widget = widget_process >= 0 ? widget_process : _widget_to_replace(restart_program);
    const QString folder = QFileInfo(restart_program).absolutePath();
    if (widget > 0) {
        // A widget that is dictating finishes first: it closes once it is Ready, and the new program starts when
        // it has gone. This process stays, windowless, to start it; after the wait it gives up and the new
        // version comes at the next start.
        if (!platform::ask_to_close_when_idle(widget)) {
            _window->_show_snack(QStringLiteral("Unable to restart: the widget could not be asked to close."));
            return;
        }
        // Closing the window below would otherwise end this process before the timer could start
        // the new program.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Owned by the application, and its slot captures only values, because the wait goes on
        // after the window has closed.
        auto *wait = new QTimer(QCoreApplication::instance());
        const QDeadlineTimer deadline(std::chrono::seconds(platform::IDLE_CLOSE_WAIT_SECONDS));
        QObject::connect(wait, &QTimer::timeout, wait, [wait, deadline, widget, program = restart_program, folder] {
            const bool gone = !platform::process_running(widget);
            if (!gone && !deadline.hasExpired())
                return;
            wait->stop();
            // When the deadline passes with the widget still running, nothing is started: the new
            // program would be turned away by its lock.
            if (gone) {
                QProcess process;
                process.setProgram(program);
                process.setWorkingDirectory(folder);
                process.setProcessEnvironment(platform::environment_for_other_programs());
                process.startDetached();
            }
            // Needed in both cases, since closing the last window no longer ends the process.
            QCoreApplication::quit();
        });
        wait->start(200);
        emit restarted();
        _window->_close_window();
        return;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(platform::environment_for_other_programs());
    process.setProgram(restart_program);
    // The window closes only after a successful start, so on failure the user keeps it and sees
    // the reason.
    if (!process.startDetached()) {
        _window->_show_snack(QStringLiteral("Unable to restart: ") + process.errorString());
        return;
    }
    emit restarted();
    _window->_close_window();
}

// Stores the offered version, which later checks read from the settings and pass over unless the
// update is mandatory.
void UpdatePanel::_ignore_update_version()
{
    if (!_latest_update)
        return;
    try {
        const QString version = _latest_update->latest_version;
        config::update_settings([&](config::Settings &settings) { settings.ignored_update_version = version; });
    } catch (const std::exception &error) {
        _window->_show_snack(QString::fromUtf8(error.what()));
        return;
    }
    // Reached only when the choice was stored; after a failed write the notice stays, so the user
    // can try again.
    _set_notice_visible(false);
    _window->set_status(QStringLiteral("Ignored v") + _latest_update->latest_version, _window->color(MUTED));
}

} // namespace murmex::settings
