#include "widget/action_look.h"
#include "widget/murmex_app.h"

#include <QQuickWindow>
#include <cmath>

namespace murmex::widget
{

void MurmexApp::show_action(ActionState state)
{
    // The session keeps what the full-size button does itself.
    _action_state = state;
    _sync_action_visual();
}

void MurmexApp::_sync_action_visual()
{
    _action_look = action_look_for(role_of(_action_state), *current_palette());
    emit action_look_changed();
}

void MurmexApp::_set_status(const QString &text, const QString &colour)
{
    _set_status(text, colour_by_name(*current_palette(), colour));
}

void MurmexApp::show_snack_bar(const QString &text)
{
    const auto p = current_palette();
    _snack_bar_text = text;
    _snack_bar_look = { p->CARD_SOFT, p->TEXT };
    _snack_bar_visible = true;
    emit snack_bar_changed();
    _snack_bar_timer.start(4000);
}

void MurmexApp::_dismiss_snack_bar()
{
    _snack_bar_timer.stop();
    // Emits nothing when the bar is already hidden.
    if (!_snack_bar_visible)
        return;
    _snack_bar_visible = false;
    emit snack_bar_changed();
}

void MurmexApp::stop_wave_animation()
{
    _wave_anim_running = false;
    _wave_parked = false;
    _wave_anim_timer.stop();
}

bool MurmexApp::_wave_out_of_sight() const
{
    if (_is_minimized)
        return true;
    // Without a window this is false, so the animation is not held back.
    return page && (!page->isVisible() || page->visibility() == QWindow::Minimized);
}

void MurmexApp::_park_wave_animation()
{
    if (!_wave_anim_running)
        return;
    _wave_anim_timer.stop();
    // Parking leaves _wave_anim_running set; that pair of flags tells a paused loop from a stopped
    // one, which _resume_wave_animation must not revive.
    _wave_parked = true;
}

void MurmexApp::_resume_wave_animation()
{
    // The parked test keeps a loop that is still ticking from getting an extra frame.
    if (!_wave_anim_running || !_wave_parked || _wave_out_of_sight())
        return;
    _wave_parked = false;
    _wave_frame();
}

void MurmexApp::_set_status(const QString &text, const QColor &colour)
{
    _status_text = text;
    _status_color = colour;
    emit status_changed();
}

void MurmexApp::_set_aux_chip(const QString &text, bool active)
{
    _aux_chip_visible = active;
    // Hiding the chip keeps its last text.
    if (active)
        _aux_chip_text = text;
    emit aux_chip_changed();
}

bool MurmexApp::_is_visual_active() const
{
    return _action_state == ActionState::stop_recording;
}

bool MurmexApp::_dictation_step_shown() const
{
    switch (_action_state) {
    case ActionState::checking:
    case ActionState::cancel_target:
    case ActionState::preparing:
    case ActionState::stop_recording:
        return true;
    default:
        return false;
    }
}

void MurmexApp::_start_wave_animation()
{
    // The exchange sets the flag and tests its old value in one step, so a second start leaves the
    // running loop alone.
    if (_wave_anim_running.exchange(true))
        return;
    _wave_frame();
}

MurmexApp::WavePicture MurmexApp::_wave_picture(bool active, quint64 counter, bool ring_only) const
{
    const auto p = current_palette();
    const double pulse = (std::sin(0.6 * static_cast<double>(counter)) + 1) / 2;
    QColor resting_ring = p->INACTIVE_DOT;
    resting_ring.setAlphaF(0.20 + 0.12 * pulse);
    WavePicture picture {
        {},
        static_cast<int>(active ? 8 + 4 * pulse : 8 + 2 * pulse),
        active ? at(p->ACCENT_GLOW, 45) : resting_ring,
    };
    if (ring_only)
        return picture;
    const double *fractions = WAVE_FRAMES[active ? counter % 5 : 0];
    QList<int> heights;
    for (int bar = 0; bar < 5; ++bar)
        heights << static_cast<int>(4 + 10 * fractions[bar]);
    picture.bars_and_core = WaveLook {
        heights,
        active ? p->BAR_ACTIVE : p->BAR_INACTIVE,
        active ? p->ACTIVE_DOT : p->INACTIVE_DOT,
    };
    return picture;
}

// Only what changed is handed to the window: at rest that is the ring alone.
void MurmexApp::_show_wave_picture(const WavePicture &picture)
{
    if (picture.bars_and_core && *picture.bars_and_core != _wave) {
        _wave = *picture.bars_and_core;
        emit wave_changed();
    }
    const bool size = picture.ring_size != _ring_size;
    const bool fill = picture.ring_color.rgb() != _ring_color.rgb();
    const bool opacity = picture.ring_color.alphaF() != _ring_color.alphaF();
    _ring_size = picture.ring_size;
    _ring_color = picture.ring_color;
    if (size)
        emit ring_size_changed();
    if (fill)
        emit ring_fill_changed();
    if (opacity)
        emit ring_opacity_changed();
    if (size || fill || opacity)
        emit ring_changed();
}

void MurmexApp::_wave_frame()
{
    // A frame arriving after stop_wave_animation must not arm the timer again.
    if (!_wave_anim_running)
        return;
    // An idle widget draws no frame that nobody can see.
    if (_wave_out_of_sight()) {
        _park_wave_animation();
        return;
    }
    bool active = false;
    try {
        active = _is_visual_active();
        // At rest a frame changes the ring by one whole pixel at most, which the software scene graph draws without
        // in-between steps, and its shade by two or three levels of 255: an ease would only draw pictures nobody can
        // tell apart. Recording, the switches into and out of it, and a new theme ease as ever.
        auto palette = current_palette();
        // Computed before the two fields below are overwritten. The first resting frame after
        // recording thus still counts as easing and draws the bars at rest; ring-only frames
        // follow.
        const bool eases = active || _wave_was_active || palette != _wave_palette;
        _wave_was_active = active;
        _wave_palette = std::move(palette);
        if (eases != _ring_eases) {
            _ring_eases = eases;
            emit ring_eases_changed();
        }
        // A resting frame after a resting frame in the same palette leaves the bars and the dot as they are.
        _show_wave_picture(_wave_picture(active, _wave_frame_counter, !eases));
    } catch (...) {
        // Clearing the flag ends the loop but lets a later _start_wave_animation begin a new one.
        _wave_anim_running = false;
        return;
    }
    // Not reached while parked, so the pulse resumes where it paused.
    ++_wave_frame_counter;
    _wave_anim_timer.start(active ? 150 : 280);
}

bool MurmexApp::_auto_minimize_enabled() const
{
    return cfg.auto_minimize;
}

int MurmexApp::_auto_minimize_timeout_sec() const
{
    // Reading the file brought the value into its range already.
    return std::clamp(cfg.minimize_timeout, config::MIN_MINIMIZE_TIMEOUT, config::MAX_MINIMIZE_TIMEOUT);
}

void MurmexApp::_cancel_auto_minimize_timer()
{
    // A new generation voids a firing whose hand-over to this thread is still queued.
    ++_auto_minimize_generation;
    if (!_auto_minimize_timer)
        return;
    _auto_minimize_timer->stop();
    _auto_minimize_timer->deleteLater();
    _auto_minimize_timer = nullptr;
}

void MurmexApp::_schedule_auto_minimize_timer()
{
    _cancel_auto_minimize_timer();
    if (!_auto_minimize_enabled() || _is_minimized || _pointer_on_widget)
        return;
    const quint64 generation = _auto_minimize_generation;
    _auto_minimize_timer = new QTimer(this);
    _auto_minimize_timer->setSingleShot(true);
    connect(_auto_minimize_timer, &QTimer::timeout, this, [this, generation] {
        QMetaObject::invokeMethod(
            this, [this, generation] { _on_auto_minimize_due(generation); }, Qt::QueuedConnection);
    });
    _auto_minimize_timer->start(_auto_minimize_timeout_sec() * 1000);
}

void MurmexApp::_on_auto_minimize_due(quint64 generation)
{
    if (generation != _auto_minimize_generation)
        return;
    _set_minimized(true);
}

void MurmexApp::_register_widget_interaction()
{
    if (_is_minimized)
        _set_minimized(false);
    // Restarts the countdown for a widget that was already full size, where _set_minimized is not
    // called.
    _schedule_auto_minimize_timer();
}

void MurmexApp::_on_widget_hover(const QString &data)
{
    _pointer_on_widget = data.toLower() == QLatin1String("true");
    // Entering holds the timer off; leaving starts the timeout afresh.
    if (_pointer_on_widget)
        _register_widget_interaction();
    else
        _schedule_auto_minimize_timer();
}

void MurmexApp::_set_minimized(bool minimized)
{
    if (minimized == _is_minimized)
        return;
    // Must change before the calls below, because scheduling the timer and resuming the wave both
    // refuse while _is_minimized is true.
    _is_minimized = minimized;
    emit form_changed();
    const int width = minimized ? WIDGET_MINI_WIDTH : WIDGET_FULL_WIDTH;
    const int height = minimized ? WIDGET_MINI_HEIGHT : WIDGET_FULL_HEIGHT;
    // Bounds first: a size outside the old bounds would be clamped to them.
    if (page) {
        page->setMinimumSize({ width, height });
        page->setMaximumSize({ width, height });
        page->resize(width, height);
    }
    if (minimized) {
        _cancel_auto_minimize_timer();
        _park_wave_animation();
    } else {
        _schedule_auto_minimize_timer();
        _resume_wave_animation();
    }
}

} // namespace murmex::widget
