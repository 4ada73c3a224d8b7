#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>
#include <future>

namespace murmex::widget
{

// The font the widget's icons are drawn in, the bundled Material Icons. Many systems carry the same font too, often
// only as a compressed web font that is slow to open; the bundled copy is registered under a family of its own so
// that the system copy is never picked in its place. `family` is empty when the font cannot be loaded.
// Registering the font makes the font database's first scan of the system's fonts, a few milliseconds that run on a
// worker thread while the QML engine loads the window's types. Reading `family` waits for the registration, so no
// icon can ask for the family before it exists.
class IconFont : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The widget's start-up registers the font and hands it to the window.")
    Q_PROPERTY(QString family READ family CONSTANT)

public:
    explicit IconFont(QObject *parent = nullptr);

    QString family() const;

private:
    std::shared_future<QString> _family;
};

} // namespace murmex::widget
