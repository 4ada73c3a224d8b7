#pragma once

#include "core/config.h"
#include "settings/settings_entry.h"

#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace murmex::testing
{

inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The real settings window on the X server, opened over stored settings in a folder of the test's own; its
// items are found by name and clicked with the real pointer.
class SettingsDisplayFixture : public QObject
{
protected:
    QTemporaryDir _dir;
    std::unique_ptr<QQmlApplicationEngine> _engine;

    // For initTestCase.
    void prepare()
    {
        QVERIFY(_dir.isValid());
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // A page that reads something its objects do not have warns (and shows nothing there): any warning from the
    // page's files fails the test. For init.
    static void fail_on_page_warnings()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/Murmex/")));
    }

    // at_speech_key: opened as the widget opens it when it has no speech key.
    QQuickWindow *open_window(const config::Record &stored, bool at_speech_key = false)
    {
        // The pointer rests away from the window, whose controls show tooltips while hovered.
        xdotool({ "mousemove", "4000", "4000" });
        config::save(stored);
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        settings::settings_entry(*_engine, at_speech_key);
        if (_engine->rootObjects().isEmpty())
            return nullptr;
        auto *window = qobject_cast<QQuickWindow *>(_engine->rootObjects().first());
        if (window && !QTest::qWaitForWindowExposed(window))
            return nullptr;
        return window;
    }

    // The page's objects, handed to it as its required properties.
    QObject *page_object(const char *name) const
    {
        return _engine->rootObjects().first()->property(name).value<QObject *>();
    }
    QObject *backend() const { return page_object("backend"); }

    // Walks the visual tree: items made by repeaters and layouts are not always QObject children.
    static QQuickItem *find_item(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = find_item(child, name))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(QQuickWindow *window, const char *name)
    {
        return find_item(window->contentItem(), QString::fromLatin1(name));
    }

    void click(QQuickItem *target)
    {
        QVERIFY(target);
        const QPoint point = target->mapToGlobal(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QVERIFY(xdotool({ "mousemove", "--sync", QString::number(point.x()), QString::number(point.y()) }));
        QVERIFY(xdotool({ "click", "1" }));
    }
};

} // namespace murmex::testing
