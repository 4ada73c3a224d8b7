#include "widget/widget_entry.h"

#include <QQmlApplicationEngine>
#include <QUrl>

namespace murmex::widget
{

void widget_entry(QQmlApplicationEngine &engine)
{
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Murmex/Widget/Main.qml")));
}

} // namespace murmex::widget
