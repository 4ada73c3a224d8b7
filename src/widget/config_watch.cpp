#include "widget/config_watch.h"

#include "widget/session_core.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <chrono>
#include <thread>

namespace murmex::widget
{

namespace
{

constexpr auto CONFIG_POLL_INTERVAL = std::chrono::milliseconds(700);

} // namespace

ConfigWatch::ConfigWatch(QObject &context, std::shared_ptr<SessionCore> core, std::function<void()> check)
    : _context(context)
    , _core(std::move(core))
    , _check(std::move(check))
{
}

ConfigWatch::~ConfigWatch()
{
    if (_watch_stop)
        *_watch_stop = true;
}

// A save replaces the file, which ends its watch, so every notification re-arms it.
void ConfigWatch::start()
{
    const QString file = config::CONFIG_FILE();
    _config_watcher = new QFileSystemWatcher(&_context);
    auto rearm = [this, file] {
        if (QFileInfo::exists(file) && !_config_watcher->files().contains(file))
            _config_watcher->addPath(file);
    };
    _config_watcher->addPath(QFileInfo(file).absolutePath());
    rearm();
    QObject::connect(_config_watcher, &QFileSystemWatcher::fileChanged, &_context, [this, rearm] {
        rearm();
        _check();
    });
    QObject::connect(_config_watcher, &QFileSystemWatcher::directoryChanged, &_context, [this, rearm] {
        rearm();
        _check();
    });

    _watch_stop = std::make_shared<std::atomic<bool>>(false);
    // The poll runs all day, so it looks at the file found at the start instead of working the path out each time.
    // A posted check runs only while the context lives, and the stop flag outlives this object.
    std::thread([core = _core, stop = _watch_stop, check = _check, file] {
        while (!*stop) {
            std::this_thread::sleep_for(CONFIG_POLL_INTERVAL);
            if (*stop)
                return;
            // The UI thread looks again before reloading, so a change seen twice is applied once.
            if (core->config_changed_on_disk(file) && !core->post(check))
                return;
        }
    }).detach();
}

} // namespace murmex::widget
