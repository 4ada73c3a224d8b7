#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

// The settings window's tests without a desktop: no session bus (so no keychain, as on a headless machine), no
// display, no key in the environment, and a config.json of their own, new for each test.
class HeadlessSettings
{
public:
    static void leave_the_desktop()
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qunsetenv("MISTRAL_API_KEY");
    }

    // The settings folder points here; its config.json, removed. Empty when no folder could be made.
    QString fresh_file()
    {
        if (!_dir.isValid())
            return {};
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        const QString file = QDir(_dir.path()).filePath("config.json");
        QFile::remove(file);
        return file;
    }

    QString folder() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};
