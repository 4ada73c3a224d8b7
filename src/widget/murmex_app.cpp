#include "widget/murmex_app.h"
#include "platform/termination_signals.h"
#include "widget/window_placement.h"

#include <QScreen>

#include "core/app_info.h"
#include "platform/desktop_conventions.h"
#include "platform/display_session.h"
#include "platform/process_environment.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QProcess>
#include <QQuickWindow>

namespace murmex::widget
{

namespace
{

constexpr int CLOSE_QUESTION_SECONDS = 10;
const QString CLOSE_DURING_DICTATION
    = QStringLiteral("A dictation is under way. Press close again to finish it (what you said is typed) and quit.");

} // namespace

MurmexApp::MurmexApp(QObject *parent)
    : QObject(parent)
{
    cfg = config::settings_from(config::load());
    const config::SettingsDeviceId device = config::ensure_device_id(cfg);
    _device_id = device.id;
    if (device.fresh)
        cfg = *device.fresh;
    _apply_theme_globals();
    const auto palette = current_palette();
    _status_color = palette->MUTED;
    // The window binds to these from the moment it is loaded, before the build sets them for good.
    _apply_theme_to_controls();
    _show_wave_picture(_wave_picture(false, 0));
    _wave_anim_timer.setSingleShot(true);
    connect(&_wave_anim_timer, &QTimer::timeout, this, &MurmexApp::_wave_frame);
    _snack_bar_timer.setSingleShot(true);
    connect(&_snack_bar_timer, &QTimer::timeout, this, &MurmexApp::_dismiss_snack_bar);
    _idle_close_timer.setInterval(250);
    connect(&_idle_close_timer, &QTimer::timeout, this, &MurmexApp::_idle_close_check);
}

MurmexApp::~MurmexApp()
{
    _stop_any_active_work();
    // The session talks to this object as its view until its last step.
    _session.reset();
}

void MurmexApp::set_session(std::unique_ptr<SessionController> session)
{
    _session = std::move(session);
}

void MurmexApp::_on_action_click()
{
    if (_session) {
        _session->_on_action_click();
        return;
    }
    _register_widget_interaction();
}

void MurmexApp::_on_action_button_click()
{
    if (_session)
        _session->run_action_handler();
    else
        _on_action_click();
}

void MurmexApp::_open_settings()
{
    if (_session) {
        _session->_open_settings();
        return;
    }
    _register_widget_interaction();
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({ QStringLiteral("--settings") });
    process.setProcessEnvironment(platform::environment_for_other_programs());
    process.startDetached();
}

void MurmexApp::_close_app()
{
    // Closing inside the click handler would tear down the button that is still delivering the click.
    QMetaObject::invokeMethod(
        this, [this] { _close_app_async(); }, Qt::QueuedConnection);
}

void MurmexApp::_on_close_button()
{
    const bool holds_audio = _session && (_session->is_recording() || _session->stopping());
    if (!holds_audio) {
        _close_app();
        return;
    }
    if (!_close_asked_until || _close_asked_until->hasExpired()) {
        _close_asked_until = QDeadlineTimer(std::chrono::seconds(CLOSE_QUESTION_SECONDS));
        show_snack_bar(CLOSE_DURING_DICTATION);
        return;
    }
    _close_asked_until.reset();
    _session->stop_dictation();
    _close_when_idle();
}

void MurmexApp::_close_when_idle()
{
    _idle_close_deadline.setRemainingTime(std::chrono::seconds(platform::IDLE_CLOSE_WAIT_SECONDS));
    if (!_idle_close_timer.isActive())
        _idle_close_timer.start();
    _idle_close_check();
}

void MurmexApp::_idle_close_check()
{
    if (_idle_close_deadline.hasExpired()) {
        _idle_close_timer.stop();
        return;
    }
    if (_dictation_under_way() || (_session && _session->stopping()))
        return;
    _idle_close_timer.stop();
    _close_app();
}

void MurmexApp::_close_app_async()
{
    _stop_any_active_work();
    if (page)
        page->close();
}

void MurmexApp::_stop_any_active_work()
{
    stop_wave_animation();
    _cancel_auto_minimize_timer();
    if (_session)
        _session->_stop_any_active_work();
}

bool MurmexApp::_dictation_under_way() const
{
    return _session && _session->dictation_under_way();
}

void MurmexApp::set_window_opacity(double opacity)
{
    if (page)
        page->setOpacity(opacity);
}

QRect MurmexApp::window_rect()
{
    if (!page)
        return {};
    // Compared with the pointer listener's presses, which come in device pixels.
    const QScreen *screen = page->screen();
    if (!screen)
        return page->frameGeometry();
    return _in_device_pixels(page->frameGeometry(), screen->geometry(), page->devicePixelRatio());
}

void MurmexApp::set_always_on_top(bool on_top)
{
    if (page)
        page->setFlag(Qt::WindowStaysOnTopHint, on_top);
}

void MurmexApp::apply_settings(const config::Settings &settings)
{
    cfg = settings;
    const bool theme_changed = _apply_theme_globals();
    set_always_on_top(cfg.always_on_top);
    if (theme_changed)
        _apply_theme_to_controls();
    _set_mode_badge();
    if (_auto_minimize_enabled()) {
        _schedule_auto_minimize_timer();
    } else {
        _cancel_auto_minimize_timer();
        if (_is_minimized)
            _set_minimized(false);
    }
}

void MurmexApp::attach_page(QQuickWindow *window)
{
    page = window;
    if (page)
        connect(page, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            if (visibility == QWindow::Hidden || visibility == QWindow::Minimized)
                _park_wave_animation();
            else
                _resume_wave_animation();
        });
    _setup_page();
    _build_ui();
    if (!page)
        return;
    _placement = new WindowPlacement(page);
    _placement->restore(cfg);
    page->show();
}

bool MurmexApp::_on_widget_drag()
{
    if (_placement)
        _placement->drag_started();
    _drag_origin.reset();
    if (!platform::widget_bypasses_window_manager() || !page)
        return true;
    _drag_origin = DragOrigin { QCursor::pos(), page->position() };
    return false;
}

void MurmexApp::_on_widget_drag_move()
{
    if (page && _drag_origin)
        page->setPosition(_drag_origin->window + QCursor::pos() - _drag_origin->pointer);
}

QColor MurmexApp::_window_bgcolor() const
{
    return platform::see_through_windows() ? QColor(Qt::transparent) : current_palette()->BG;
}

QString MurmexApp::_desired_theme_name() const
{
    const QString name = config::name_of(cfg.theme);
    return THEMES().count(name) ? name : QStringLiteral("dark");
}

bool MurmexApp::_apply_theme_globals()
{
    const QString name = _desired_theme_name();
    replace_current_palette(THEMES().at(name));
    const bool changed = name != _theme_name;
    _theme_name = name;
    return changed;
}

void MurmexApp::_setup_page()
{
    if (!page)
        return;
    page->setTitle(APP_NAME);
    page->setColor(_window_bgcolor());
    page->setMinimumSize({ WIDGET_FULL_WIDTH, WIDGET_FULL_HEIGHT });
    page->setMaximumSize({ WIDGET_FULL_WIDTH, WIDGET_FULL_HEIGHT });
    page->resize(WIDGET_FULL_WIDTH, WIDGET_FULL_HEIGHT);
    // Without WindowDoesNotAcceptFocus a click on Start or Stop would pull the keyboard focus away from the window
    // the text is meant for.
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Tool | Qt::WindowDoesNotAcceptFocus;
    if (platform::widget_bypasses_window_manager())
        flags |= Qt::X11BypassWindowManagerHint;
    if (cfg.always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    // macOS hides a tool window whenever another application is active, which is exactly when the widget is used;
    // the window system reads this property when the flags below make it create the tool window, so it comes first.
    page->setProperty("_q_macAlwaysShowToolWindow", true);
    page->setFlags(flags);
    // The message strip's and the tooltip's flags are set here rather than in its QML, where combining `Qt` flags would
    // build the whole Qt namespace's enum table during start-up.
    for (const QString &name : { QStringLiteral("snack_bar"), QStringLiteral("hover_tip") }) {
        if (auto *strip = page->findChild<QWindow *>(name))
            strip->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus);
    }
    page->installEventFilter(this);
}

bool MurmexApp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == page) {
        switch (event->type()) {
        case QEvent::Close:
            _stop_any_active_work();
            break;
        // The pointer entering the window is the pointer entering the widget, which fills it. Taken from the window
        // rather than a hover handler, whose hover check would run again on every animation frame.
        case QEvent::Enter:
            _on_widget_hover(QStringLiteral("true"));
            break;
        case QEvent::Leave:
            _on_widget_hover(QStringLiteral("false"));
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MurmexApp::_build_ui()
{
    const auto palette = current_palette();
    _apply_theme_to_controls();
    show_action(ActionState::start);
    _set_status(QStringLiteral("Ready"), palette->MUTED);
    _start_wave_animation();
    _schedule_auto_minimize_timer();
}

void MurmexApp::_set_mode_badge()
{
    const auto p = current_palette();
    if (config::dictation_mode(cfg) == config::Mode::live)
        _badge = { QStringLiteral("LIVE"), at(p->ACCENT, 16), at(p->ACCENT, 45), p->ACCENT_GLOW };
    else
        _badge
            = { QStringLiteral("BATCH"), at(p->MODE_BATCH_BG, 16), at(p->MODE_BATCH_BORDER, 40), p->MODE_BATCH_TEXT };
    emit badge_changed();
}

void MurmexApp::_apply_theme_to_controls()
{
    const auto p = current_palette();
    _chrome.dark = _theme_name == QLatin1String("dark");
    _chrome.window_color = _window_bgcolor();
    _chrome.title_color = p->TEXT;
    _chrome.aux_text_color = p->TEXT;
    _chrome.aux_fill = at(p->AUX_BG, 28);
    _chrome.aux_border = at(p->AUX_BORDER, 55);
    _chrome.settings_icon_color = at(p->SETTINGS_ICON, 80);
    _chrome.close_icon_color = at(p->CLOSE_ICON, 90);
    _chrome.settings_fill = at(p->CARD_ACTIVE, 20);
    _chrome.settings_border = at(p->BORDER, 20);
    _chrome.close_fill = at(p->DANGER, 18);
    _chrome.close_border = at(p->DANGER, 45);
    _chrome.divider_color = at(p->ACCENT, 30);
    _chrome.shell_start = p->CARD;
    _chrome.shell_end = p->WIDGET_GRADIENT_END;
    if (page)
        page->setColor(_window_bgcolor());
    // A dictation's status keeps the colour its step gave it until the next step sets one.
    if (!_dictation_step_shown() && _status_color != p->MUTED) {
        _status_color = p->MUTED;
        emit status_changed();
    }
    emit chrome_changed();
    emit form_changed();
    _set_mode_badge();
    _sync_action_visual();
}

} // namespace murmex::widget
