#pragma once

#include "core/settings.h"
#include "widget/action_state.h"

#include <QRect>
#include <QString>

namespace murmex::widget
{

// The window side of a session: the action button, status line, chip, snack bar and window properties.
// Everything here is called on the UI thread.
class SessionView
{
public:
    virtual ~SessionView() = default;
    virtual void show_action(ActionState state) = 0;
    // `colour` names a palette entry ("MUTED", "SUCCESS", ...).
    virtual void _set_status(const QString &text, const QString &colour) = 0;
    virtual void _set_aux_chip(const QString &text, bool shown) = 0;
    virtual void show_snack_bar(const QString &text) = 0;
    virtual void set_window_opacity(double opacity) = 0;
    // Left, top, width and height of the widget window on the screen in device pixels, the pointer listener's
    // coordinates; an empty rectangle when unknown.
    virtual QRect window_rect() = 0;
    virtual void refresh_page() = 0;
    virtual void _register_widget_interaction() = 0;
    virtual void _cancel_auto_minimize_timer() = 0;
    virtual void stop_wave_animation() = 0;
    // Newly read settings: theme, stacking, mode badge and the idle shrink follow it.
    virtual void apply_settings(const config::Settings &cfg) = 0;
};

} // namespace murmex::widget
