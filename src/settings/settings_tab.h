#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace murmex::settings
{

// One tab of the settings window's tab strip: the page it shows, its label and its Material icon.
struct SettingsTab {
    Q_GADGET
    QML_VALUE_TYPE(settings_tab)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString label MEMBER label)
    Q_PROPERTY(QString icon MEMBER icon)

public:
    QString id;
    QString label;
    QString icon;
};

} // namespace murmex::settings
