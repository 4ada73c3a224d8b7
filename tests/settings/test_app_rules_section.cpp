// The "Per-app rules" section of the settings window on the test desktop's screen: the stored rules shown, a rule
// added by typing a name or by picking a running application, its overrides picked, one removed, and the list saved
// to config.json.
#include "core/config.h"
#include "settings/settings_window.h"
#include "support/compare_json.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

namespace config = murmex::config;
using config::Record;
using murmex::settings::SettingsWindow;

namespace
{

const char *const PAGE = R"(
import QtQuick
import QtQuick.Window
import Murmex.Settings
Window {
    width: 480
    height: 900
    visible: true
    AppRulesCard {
        width: parent.width
        rules: settings_window.app_rules
    }
}
)";

void find_all(QQuickItem *root, const QString &name, QList<QQuickItem *> &found)
{
    if (root->objectName() == name)
        found << root;
    for (QQuickItem *child : root->childItems())
        find_all(child, name, found);
}

QList<QQuickItem *> items(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    find_all(root, name, found);
    return found;
}

QQuickItem *item(QQuickItem *root, const QString &name)
{
    return items(root, name).value(0);
}

// Waits for the layouts to settle, so positions are final.
void settle(QQuickWindow *window)
{
    QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
    window->update();
    QVERIFY(drawn.wait(5000));
}

void click(QQuickItem *target)
{
    QVERIFY(target && target->isVisible() && target->isEnabled());
    settle(target->window());
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseClick(target->window(), Qt::LeftButton, {}, centre);
}

void type_text(QWindow *window, const QString &text)
{
    for (QChar character : text)
        QTest::keyClick(window, character.toLatin1());
}

void type_into(QQuickItem *field, const QString &text)
{
    click(field);
    type_text(field->window(), text);
}

// Moves a closed dropdown's choice by `steps` with the arrow key, as a user at the keyboard does.
void step_dropdown(QQuickItem *combo, int steps)
{
    combo->forceActiveFocus();
    for (int i = 0; i < steps; ++i)
        QTest::keyClick(combo->window(), Qt::Key_Down);
}

} // namespace

class TestAppRulesSection : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<SettingsWindow> _window;
    std::unique_ptr<QQmlApplicationEngine> _engine;

    QQuickItem *root() const
    {
        auto *window = qobject_cast<QQuickWindow *>(_engine->rootObjects().value(0));
        return window ? window->contentItem() : nullptr;
    }

    QList<QQuickItem *> rules() const { return items(root(), "app_rule"); }

private slots:
    void initTestCase() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }

    void init()
    {
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        Record record = config::DEFAULT_CONFIG;
        record["app_rules"] = Record::array({ { { "app", "Slack" }, { "polish", "message" }, { "auto_enter", true } },
                                              { { "app", "xterm" }, { "typing_mode", "paste" } } });
        config::save(record);
        _window = std::make_unique<SettingsWindow>();
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        _engine->rootContext()->setContextProperty("settings_window", _window.get());
        _engine->loadData(PAGE);
        QVERIFY(root());
        QVERIFY(QTest::qWaitForWindowExposed(root()->window()));
        QTRY_COMPARE(rules().size(), 2);
    }

    void cleanup()
    {
        _engine.reset();
        _window.reset();
    }

    // Given two stored rules, when the section opens, then each shows its application and its overrides, and
    // what a rule leaves alone shows as "Default".
    void shows_the_stored_rules()
    {
        const auto shown = rules();
        QCOMPARE(item(shown[0], "app_rule_app_field")->property("text").toString(), QString("Slack"));
        QCOMPARE(item(shown[0], "app_rule_polish_dropdown")->property("currentText").toString(), QString("Message"));
        QCOMPARE(item(shown[0], "app_rule_auto_enter_dropdown")->property("currentText").toString(), QString("On"));
        QCOMPARE(item(shown[0], "app_rule_typing_mode_dropdown")->property("currentText").toString(),
                 QString("Default"));
        QCOMPARE(item(shown[1], "app_rule_app_field")->property("text").toString(), QString("xterm"));
        QCOMPARE(item(shown[1], "app_rule_typing_mode_dropdown")->property("currentText").toString(), QString("Paste"));
        QCOMPARE(item(shown[1], "app_rule_dictation_profile_dropdown")->property("currentText").toString(),
                 QString("Default"));
        QVERIFY(!_window->can_save());
        // For a person to look at.
        QVERIFY(QDir().mkpath(MURMEX_SETTINGS_ARTIFACTS));
        QVERIFY(root()->window()->grabWindow().save(MURMEX_SETTINGS_ARTIFACTS "/settings-app-rules.png"));
    }

    // Given the stored rules, when the user adds one by name and one by picking a running application, picks
    // overrides, renames one and removes one, then the save writes exactly that list.
    void edits_are_saved()
    {
        type_into(item(root(), "app_rule_new_field"), "firefox");
        click(item(root(), "app_rule_add_button"));
        QTRY_COMPARE(rules().size(), 3);
        QVERIFY(_window->can_save());
        // "Default", then Notes, Chat: the profile of the new rule becomes "chat".
        step_dropdown(item(rules()[2], "app_rule_dictation_profile_dropdown"), 2);
        // "Default", then On.
        step_dropdown(item(rules()[2], "app_rule_auto_enter_dropdown"), 1);
        // The same name again, in any case, adds nothing: the first rule would win.
        type_into(item(root(), "app_rule_new_field"), "FireFox");
        click(item(root(), "app_rule_add_button"));
        QCOMPARE(rules().size(), 3);

        // This test's own window is a running application, named as a rule would match it.
        QTRY_VERIFY(_window->app_rules()->running_apps().contains("test_app_rules_section"));
        const QStringList running = _window->app_rules()->running_apps();
        QQuickItem *picker = item(root(), "app_rule_running_dropdown");
        QVERIFY(picker->isVisible());
        step_dropdown(picker, int(running.indexOf("test_app_rules_section")) + 1);
        click(item(root(), "app_rule_add_button"));
        QTRY_COMPARE(rules().size(), 4);

        QQuickItem *xterm = item(rules()[1], "app_rule_app_field");
        click(xterm);
        QTest::keyClick(xterm->window(), Qt::Key_End);
        type_text(xterm->window(), "-256color");
        click(item(rules()[0], "app_rule_remove_button"));
        QTRY_COMPARE(rules().size(), 3);

        _window->on_save();
        const Record saved = config::load_from(QDir(_dir.path()).filePath("config.json"));
        COMPARE_JSON(saved["app_rules"],
                     Record::array({ { { "app", "xterm-256color" }, { "typing_mode", "paste" } },
                                     { { "app", "firefox" }, { "dictation_profile", "chat" }, { "auto_enter", true } },
                                     { { "app", "test_app_rules_section" } } }));
        QVERIFY(!_window->can_save());
    }
};

QTEST_MAIN(TestAppRulesSection)
#include "test_app_rules_section.moc"
