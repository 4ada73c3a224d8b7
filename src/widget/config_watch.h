#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace murmex::widget
{

class SessionCore;

// Watches config.json for saves: change notifications within moments, and a 0.7 s poll as the fallback for file
// systems that send none. Each sighting asks the UI thread to look at the file.
class ConfigWatch
{
public:
    // `context` is the UI-thread object the watcher lives on; `check` runs there.
    ConfigWatch(QObject &context, std::shared_ptr<SessionCore> core, std::function<void()> check);
    ~ConfigWatch();
    ConfigWatch(const ConfigWatch &) = delete;
    ConfigWatch &operator=(const ConfigWatch &) = delete;

    void start();

private:
    QObject &_context;
    std::shared_ptr<SessionCore> _core;
    std::function<void()> _check;
    QFileSystemWatcher *_config_watcher = nullptr;
    std::shared_ptr<std::atomic<bool>> _watch_stop;
};

} // namespace murmex::widget
