#pragma once

#include <optional>

#include "core/settings.h"
#include "widget/action_look.h"
#include "widget/action_state.h"
#include "widget/badge_look.h"
#include "widget/chrome_look.h"
#include "widget/session_controller.h"
#include "widget/snack_bar_look.h"
#include "widget/theme_palette.h"
#include "widget/wave_look.h"
#include "widget/window_placement.h"

#include <QColor>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQmlIntegration/qqmlintegration.h>
#include <atomic>
#include <functional>
#include <memory>

class QQuickWindow;

namespace murmex::widget
{

inline constexpr int WIDGET_FULL_WIDTH = 280;
inline constexpr int WIDGET_FULL_HEIGHT = 56;
inline constexpr int WIDGET_MINI_WIDTH = 56;
inline constexpr int WIDGET_MINI_HEIGHT = 56;

// Bar fractions of the five frames of the level display; frame 0 is also the resting picture.
inline constexpr double WAVE_FRAMES[5][5] = {
    { 0.2, 0.6, 0.3, 0.8, 0.2 }, { 0.2, 0.8, 0.4, 1.0, 0.2 }, { 0.2, 0.5, 0.9, 0.4, 0.2 },
    { 0.2, 1.0, 0.5, 0.7, 0.2 }, { 0.2, 0.7, 0.3, 0.9, 0.2 },
};

// The floating widget's controller: the window and everything its controls show, and the dictation session behind
// the buttons. QML binds to its properties and forwards clicks; the session's steps reach the window through the
// SessionView operations.
class MurmexApp : public QObject, public SessionView
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The widget's start-up makes the one controller and hands it to the window.")
    Q_PROPERTY(murmex::widget::ChromeLook chrome READ chrome NOTIFY chrome_changed)
    Q_PROPERTY(murmex::widget::BadgeLook badge READ badge NOTIFY badge_changed)
    Q_PROPERTY(QString status_text READ status_text NOTIFY status_changed)
    Q_PROPERTY(QColor status_color READ status_color NOTIFY status_changed)
    Q_PROPERTY(bool aux_chip_visible READ aux_chip_visible NOTIFY aux_chip_changed)
    Q_PROPERTY(QString aux_chip_text READ aux_chip_text NOTIFY aux_chip_changed)
    Q_PROPERTY(murmex::widget::ActionLook action_look READ action_look NOTIFY action_look_changed)
    Q_PROPERTY(murmex::widget::WaveLook wave READ wave NOTIFY wave_changed)
    // Each of the ring's three tells its own change: a resting frame changes the opacity alone, and the window
    // then has one binding to work out instead of three.
    Q_PROPERTY(int ring_size READ ring_size NOTIFY ring_size_changed)
    // The ring's colour split in two for the window, which fades an opaque ring instead of changing its colour's
    // alpha: a new colour redraws the ring's cached picture, a new opacity only blends it.
    Q_PROPERTY(QColor ring_fill READ ring_fill NOTIFY ring_fill_changed)
    Q_PROPERTY(qreal ring_opacity READ ring_opacity NOTIFY ring_opacity_changed)
    Q_PROPERTY(bool ring_eases READ ring_eases NOTIFY ring_eases_changed)
    Q_PROPERTY(bool is_minimized READ is_minimized NOTIFY form_changed)
    Q_PROPERTY(int shell_padding_h READ shell_padding_h NOTIFY form_changed)
    Q_PROPERTY(int shell_padding_v READ shell_padding_v NOTIFY form_changed)
    Q_PROPERTY(bool snack_bar_visible READ snack_bar_visible NOTIFY snack_bar_changed)
    Q_PROPERTY(QString snack_bar_text READ snack_bar_text NOTIFY snack_bar_changed)
    Q_PROPERTY(murmex::widget::SnackBarLook snack_bar_look READ snack_bar_look NOTIFY snack_bar_changed)

public:
    explicit MurmexApp(QObject *parent = nullptr);
    ~MurmexApp() override;

    // Takes the loaded window: window set-up, then the controls' first state (ends in Ready), then shows it.
    void attach_page(QQuickWindow *window);
    // Puts the dictation session behind the buttons; until then the action button only counts as an interaction.
    void set_session(std::unique_ptr<SessionController> session);
    SessionController *session() const { return _session.get(); }

    ChromeLook chrome() const { return _chrome; }
    BadgeLook badge() const { return _badge; }
    QString status_text() const { return _status_text; }
    QColor status_color() const { return _status_color; }
    bool aux_chip_visible() const { return _aux_chip_visible; }
    QString aux_chip_text() const { return _aux_chip_text; }
    ActionLook action_look() const { return _action_look; }
    WaveLook wave() const { return _wave; }
    int ring_size() const { return _ring_size; }
    QColor ring_color() const { return _ring_color; }
    QColor ring_fill() const { return QColor(_ring_color.rgb()); }
    qreal ring_opacity() const { return _ring_color.alphaF(); }
    bool ring_eases() const { return _ring_eases; }
    bool is_minimized() const { return _is_minimized; }
    bool snack_bar_visible() const { return _snack_bar_visible; }
    QString snack_bar_text() const { return _snack_bar_text; }
    SnackBarLook snack_bar_look() const { return _snack_bar_look; }
    int shell_padding_h() const { return _is_minimized ? 0 : 10; }
    int shell_padding_v() const { return _is_minimized ? 0 : 6; }
    QString action_label_text() const { return label_of(_action_state); }

    // Window, layout and themes.
    QColor _window_bgcolor() const;
    QString _desired_theme_name() const;
    bool _apply_theme_globals();
    void _apply_theme_to_controls();
    void _setup_page();
    void _build_ui();
    void _set_mode_badge();

    // Status display and motion.
    void _sync_action_visual();
    void _set_status(const QString &text, const QColor &colour);
    void _set_aux_chip(const QString &text = {}, bool active = false) override;
    // The recording picture goes with the Stop button.
    bool _is_visual_active() const;
    // A dictation's step shows on the button: its status keeps the colour the step gave it.
    bool _dictation_step_shown() const;
    void _start_wave_animation();
    // Nothing the loop draws is on screen: the compact form shows neither bars nor ring, a hidden window nothing.
    bool _wave_out_of_sight() const;
    void _park_wave_animation();
    void _resume_wave_animation();
    bool _auto_minimize_enabled() const;
    int _auto_minimize_timeout_sec() const;
    void _schedule_auto_minimize_timer();
    void _cancel_auto_minimize_timer() override;
    void _register_widget_interaction() override;
    void _set_minimized(bool minimized);
    void set_always_on_top(bool on_top);

    // The session's view of the window; colours are named by their palette entries.
    void show_action(ActionState state) override;
    void _set_status(const QString &text, const QString &colour) override;
    void show_snack_bar(const QString &text) override;
    void set_window_opacity(double opacity) override;
    QRect window_rect() override;
    void refresh_page() override { }
    void stop_wave_animation() override;
    void apply_settings(const config::Settings &settings) override;

    // Stops the animation, the idle timer and the session's work; safe to run more than once.
    void _stop_any_active_work();

    QPointer<QQuickWindow> page;
    config::Settings cfg;
    QString _theme_name = QStringLiteral("dark");
    QString _device_id;

    bool _is_minimized = false;
    QTimer *_auto_minimize_timer = nullptr;
    // While the pointer is over the widget it never shrinks: the next click would land on the window behind it.
    bool _pointer_on_widget = false;
    std::atomic<bool> _wave_anim_running { false };
    QTimer _wave_anim_timer;
    // The loop is running but waits, without a timer, until its picture can be seen again.
    bool _wave_parked = false;

signals:
    void chrome_changed();
    void badge_changed();
    void status_changed();
    void aux_chip_changed();
    void action_look_changed();
    void wave_changed();
    // Any of the ring's three changed: one per frame that moves the ring.
    void ring_changed();
    void ring_size_changed();
    void ring_fill_changed();
    void ring_opacity_changed();
    void ring_eases_changed();
    void form_changed();
    void snack_bar_changed();

public:
    // What the window's controls call: clicks, drags and the message strip. The full-size action button runs the
    // action it shows; the compact form's button starts, stops or cancels whatever the session is doing.
    Q_INVOKABLE void press_action() { _on_action_button_click(); }
    Q_INVOKABLE void press_compact_action() { _on_action_click(); }
    Q_INVOKABLE void open_settings() { _open_settings(); }
    Q_INVOKABLE void close_widget() { _on_close_button(); }
    Q_INVOKABLE void dismiss_message() { _dismiss_snack_bar(); }
    // True when the window system moves the window; otherwise follow_drag() moves it with the pointer.
    Q_INVOKABLE bool begin_drag() { return _on_widget_drag(); }
    Q_INVOKABLE void follow_drag() { _on_widget_drag_move(); }

    // Clicks and pointer events forwarded by the controls.
    void _on_action_click();
    void _on_action_button_click();
    void _on_widget_hover(const QString &data);
    // True when the window system moves the window; otherwise the widget follows the pointer itself.
    bool _on_widget_drag();
    void _on_widget_drag_move();
    void _open_settings();
    void _close_app();
    // While audio is being recorded or transcribed the first press asks; a second one soon after finishes the
    // dictation (what was said is typed) and then closes. Otherwise it closes at once.
    void _on_close_button();
    // Closes once no dictation is under way (an update's restart asks this); the request lapses after a while.
    void _close_when_idle();
    void _dismiss_snack_bar();

protected:
    // The window's close event, from the close button or from the platform, stops all work.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct DragOrigin {
        QPoint pointer;
        QPoint window;
    };
    std::optional<DragOrigin> _drag_origin;

    void _close_app_async();
    void _idle_close_check();
    // One frame of the level display in the current palette: the bars and the dot's core change only with the
    // recording state or the theme, the pulsing ring on nearly every frame, so each has its own notification.
    // Without bars_and_core (ring_only), a picture changes the ring alone.
    struct WavePicture {
        std::optional<WaveLook> bars_and_core;
        int ring_size = 8;
        QColor ring_color;
    };
    void _wave_frame();
    WavePicture _wave_picture(bool active, quint64 counter, bool ring_only = false) const;
    void _show_wave_picture(const WavePicture &picture);
    void _on_auto_minimize_due(quint64 generation);
    bool _dictation_under_way() const;

    WindowPlacement *_placement = nullptr;
    ChromeLook _chrome;
    BadgeLook _badge;
    QString _status_text = QStringLiteral("Standby");
    QColor _status_color;
    bool _aux_chip_visible = false;
    QString _aux_chip_text;
    ActionLook _action_look;
    WaveLook _wave;
    int _ring_size = 8;
    QColor _ring_color;
    ActionState _action_state = ActionState::start;
    quint64 _auto_minimize_generation = 0;
    quint64 _wave_frame_counter = 0;
    bool _ring_eases = false;
    bool _wave_was_active = false;
    std::shared_ptr<const ThemePalette> _wave_palette;
    bool _snack_bar_visible = false;
    QString _snack_bar_text;
    SnackBarLook _snack_bar_look;
    QTimer _snack_bar_timer;
    QTimer _idle_close_timer;
    QDeadlineTimer _idle_close_deadline;
    // Until when a second press of the close button counts as the answer to its question.
    std::optional<QDeadlineTimer> _close_asked_until;
    std::unique_ptr<SessionController> _session;
};

} // namespace murmex::widget
