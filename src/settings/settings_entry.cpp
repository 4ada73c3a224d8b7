#include "settings/settings_entry.h"

#include <QQmlApplicationEngine>
#include <QUrl>

namespace murmex::settings
{

void settings_entry(QQmlApplicationEngine &engine)
{
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Settings/Main.qml")));
}

} // namespace murmex::settings
