#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;
class QJSEngine;

namespace murmex::settings
{

// The colours the settings window's components are drawn in: the palette of the theme the window opened in, and
// the update notice's, whose fill stays dark in both themes. One per engine, made when a page first uses it.
class SettingsTheme : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accent_alt READ accent_alt CONSTANT)
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor surface READ surface CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(QColor card_soft READ card_soft CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor muted_soft READ muted_soft CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor notice_text READ notice_text CONSTANT)
    Q_PROPERTY(QColor notice_muted READ notice_muted CONSTANT)
    Q_PROPERTY(QColor notice_muted_soft READ notice_muted_soft CONSTANT)
    Q_PROPERTY(QColor notice_accent READ notice_accent CONSTANT)

public:
    // The palette of the named theme; "dark" for a name without one.
    explicit SettingsTheme(const QString &theme, QObject *parent = nullptr);
    // The engine's singleton: the palette of the settings window the start-up gave to that engine. (A default
    // constructor would take the place of this factory.)
    static SettingsTheme *create(QQmlEngine *engine, QJSEngine *);

    QColor accent() const { return entry(_palette, "ACCENT"); }
    QColor accent_alt() const { return entry(_palette, "ACCENT_ALT"); }
    QColor bg() const { return entry(_palette, "BG"); }
    QColor surface() const { return entry(_palette, "SURFACE"); }
    QColor card() const { return entry(_palette, "CARD"); }
    QColor card_soft() const { return entry(_palette, "CARD_SOFT"); }
    QColor border() const { return entry(_palette, "BORDER"); }
    QColor text() const { return entry(_palette, "TEXT"); }
    QColor muted() const { return entry(_palette, "MUTED"); }
    QColor muted_soft() const { return entry(_palette, "MUTED_SOFT"); }
    QColor success() const { return entry(_palette, "SUCCESS"); }
    QColor notice_text() const { return entry(_notice, "TEXT"); }
    QColor notice_muted() const { return entry(_notice, "MUTED"); }
    QColor notice_muted_soft() const { return entry(_notice, "MUTED_SOFT"); }
    QColor notice_accent() const { return entry(_notice, "ACCENT"); }

private:
    static QColor entry(const QVariantMap &palette, const char *name);

    QVariantMap _palette;
    QVariantMap _notice;
};

} // namespace murmex::settings
