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

// The colours the settings window's components are drawn in: the palette of the theme the window shows (the one
// it opened in, or the one being previewed), and the update notice's, whose fill stays dark in both themes. One
// per engine, made when a page first uses it.
class SettingsTheme : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent NOTIFY palette_changed)
    Q_PROPERTY(QColor accent_alt READ accent_alt NOTIFY palette_changed)
    Q_PROPERTY(QColor bg READ bg NOTIFY palette_changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY palette_changed)
    Q_PROPERTY(QColor card READ card NOTIFY palette_changed)
    Q_PROPERTY(QColor card_soft READ card_soft NOTIFY palette_changed)
    Q_PROPERTY(QColor border READ border NOTIFY palette_changed)
    Q_PROPERTY(QColor text READ text NOTIFY palette_changed)
    Q_PROPERTY(QColor muted READ muted NOTIFY palette_changed)
    Q_PROPERTY(QColor muted_soft READ muted_soft NOTIFY palette_changed)
    Q_PROPERTY(QColor success READ success NOTIFY palette_changed)
    // Text and icons on an accent fill.
    Q_PROPERTY(QColor on_accent READ on_accent NOTIFY palette_changed)
    Q_PROPERTY(QColor notice_text READ notice_text CONSTANT)
    Q_PROPERTY(QColor notice_muted READ notice_muted CONSTANT)
    Q_PROPERTY(QColor notice_muted_soft READ notice_muted_soft CONSTANT)
    Q_PROPERTY(QColor notice_accent READ notice_accent CONSTANT)

public:
    // The palette of the named theme; "dark" for a name without one.
    explicit SettingsTheme(const QString &theme, QObject *parent = nullptr);
    // The engine's singleton: the palette of the settings window the start-up gave to that engine, following its
    // theme preview. (A default constructor would take the place of this factory.)
    static SettingsTheme *create(QQmlEngine *engine, QJSEngine *);
    void show_theme(const QString &theme);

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
    QColor on_accent() const { return entry(_palette, "ON_ACCENT"); }
    QColor notice_text() const { return entry(_notice, "TEXT"); }
    QColor notice_muted() const { return entry(_notice, "MUTED"); }
    QColor notice_muted_soft() const { return entry(_notice, "MUTED_SOFT"); }
    QColor notice_accent() const { return entry(_notice, "ACCENT"); }

signals:
    void palette_changed();

private:
    static QColor entry(const QVariantMap &palette, const char *name);

    QVariantMap _palette;
    QVariantMap _notice;
};

} // namespace murmex::settings
