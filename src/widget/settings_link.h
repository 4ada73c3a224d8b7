#pragma once

#include "core/settings.h"
#include "widget/session_state.h"
#include "widget/session_view.h"
#include "widget/shortcut_binding.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

namespace murmex::widget
{

class SessionCore;

// The settings window as the widget sees it: one settings process at a time, and the widget following what it
// saved (or what reached config.json otherwise).
class SettingsLink
{
public:
    SettingsLink(SessionView &view, const SessionState &state, std::shared_ptr<SessionCore> core,
                 ShortcutBinding &shortcut, QString &device_id);

    // arguments: added to the settings window's command line (where it opens).
    void _open_settings(const QStringList &arguments = {});
    // Runs on the UI thread once a settings window this link opened has closed and its settings are read.
    std::function<void()> on_closed;
    void _sync_settings_from_disk();
    // A look at the file after a change notification or a poll: reloads when what is on disk changed.
    void _check_config_file();
    // Tells the user once what is wrong in config.json; a changed complaint is told again.
    void _announce_config_problems();

private:
    void _show_settings_error(const QString &message);

    // Shared with the worker that runs the settings process, which may outlive the window.
    struct Process {
        std::atomic<bool> _settings_opening { false };
        std::atomic<bool> running { false };
    };

    SessionView &_view;
    const SessionState &_state;
    std::shared_ptr<SessionCore> _core;
    ShortcutBinding &_shortcut;
    QString &_device_id;
    config::Report _announced_config_report;
    std::shared_ptr<Process> _process = std::make_shared<Process>();
};

} // namespace murmex::widget
