/*
 * Keeps what the session controller asks of its view in plain public fields, so a test can drive a
 * session and then compare them. Text, colour, opacity and settings are overwritten by each call
 * and show only the latest value, while snack bars are appended in order and three counters add
 * up. Nothing here calls back into the controller, and no lock guards the fields.
 */
#pragma once

#include "core/settings.h"
#include "widget/action_state.h"
#include "widget/session_view.h"

#include <QRect>
#include <QStringList>

namespace fakes
{

using namespace murmex::widget;

// The widget as the session controller sees it, keeping what it was last told to show.
class RecordingView : public SessionView
{
public:
    ActionState state = ActionState::start;
    QString action = QStringLiteral("Start");
    QString status = QStringLiteral("Ready"), status_colour;
    QString chip;
    bool chip_shown = false;
    bool chip_ever_shown = false;
    QStringList snacks;
    double opacity = 1.0;
    // Covers x 500 to 779 and y 400 to 455, so the press at (100, 100) that
    // Harness::begin_recording() sends lands outside the widget.
    QRect rect { 500, 400, 280, 56 };
    // The settings handed to the window, the last ones kept.
    int settings_applied = 0;
    murmex::config::Settings applied;
    int idle_cancels = 0, interactions = 0;

    void show_action(ActionState shown) override
    {
        state = shown;
        action = label_of(shown);
    }
    void _set_status(const QString &text, const QString &colour) override
    {
        status = text;
        status_colour = colour;
    }
    void _set_aux_chip(const QString &text, bool shown) override
    {
        chip = text;
        chip_shown = shown;
        // Latches: a chip shown once and hidden again leaves chip_shown false but this true, which
        // lets a test notice a chip that only flashed up.
        chip_ever_shown = chip_ever_shown || shown;
    }
    void show_snack_bar(const QString &text) override { snacks << text; }
    void set_window_opacity(double value) override { opacity = value; }
    QRect window_rect() override { return rect; }
    void refresh_page() override { }
    void _register_widget_interaction() override { ++interactions; }
    void _cancel_auto_minimize_timer() override { ++idle_cancels; }
    void stop_wave_animation() override { }
    void apply_settings(const murmex::config::Settings &cfg) override
    {
        ++settings_applied;
        applied = cfg;
    }
    QString applied_theme() const { return murmex::config::name_of(applied.theme); }
};

} // namespace fakes
