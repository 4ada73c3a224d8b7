#include "core/app_info.h"
#include "core/config.h"
#include "core/speech_key_store.h"
#include "fakes/fake_web_service.h"
#include "fakes/release_signer.h"
#include "history/history_store.h"
#include "settings/settings_entry.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"
#include "support/named_controls.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

namespace config = murmex::config;
using config::Record;

namespace
{

const QStringList TABS = { "general", "audio", "text", "history", "system", "about" };

bool close_to(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

QPoint centre_on_screen(QQuickItem *item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

// The real window on the X server: a screenshot of every tab in both themes, and a save through real clicks.
class TestSettingsDisplay : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _artifacts;
    murmex::fakes::FakeWebService _service;
    murmex::fakes::ReleaseSigner _signer;
    std::unique_ptr<QQmlApplicationEngine> _engine;

    QQuickWindow *open_window(const Record &stored, bool at_speech_key = false)
    {
        // The pointer rests away from the window, whose controls show tooltips while hovered.
        xdotool({ "mousemove", "4000", "4000" });
        config::save(stored);
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        murmex::settings::settings_entry(*_engine, at_speech_key);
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
        const QPoint point = centre_on_screen(target);
        QVERIFY(xdotool({ "mousemove", "--sync", QString::number(point.x()), QString::number(point.y()) }));
        QVERIFY(xdotool({ "click", "1" }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        QVERIFY(_service.start());
        QVERIFY(_signer.create(QDir(_dir.path()).filePath("release")));
        const QByteArray manifest
            = QByteArray::fromStdString(Record({ { "product", "murmex" },
                                                 { "version", "2.1.0" },
                                                 { "platform", murmex::APP_PLATFORM.toStdString() },
                                                 { "file", "p.AppImage" },
                                                 { "size", 1000 },
                                                 { "sha256", std::string(64, 'a') } })
                                            .dump());
        _service.set_answer(
            "/api/app-update",
            { 200,
              QByteArray::fromStdString(Record({ { "updateAvailable", true },
                                                 { "latestVersion", "2.1.0" },
                                                 { "downloadUrl", "http://127.0.0.1:9/p.AppImage" },
                                                 { "notes", "Faster live typing." },
                                                 { "manifest", manifest.toStdString() },
                                                 { "manifestSignature", _signer.sign(manifest).toStdString() } })
                                            .dump()) });
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        _artifacts = QStringLiteral(MURMEX_SETTINGS_ARTIFACTS);
        QVERIFY(QDir().mkpath(_artifacts));
    }

    // A page that reads something its objects do not have warns (and shows nothing there): any warning from the
    // page's files fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/Murmex/"))); }

    void cleanup() { _engine.reset(); }

    void screenshot_every_tab_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void screenshot_every_tab()
    {
        QFETCH(QString, theme);
        Record stored = config::DEFAULT_CONFIG;
        stored["theme"] = theme.toStdString();
        stored["personal_dictionary"] = { "Voxtral", "Kubernetes" };
        stored["text_replacements"] = { { "brb", "be right back" } };
        stored["auto_install_updates"] = false;
        QQuickWindow *window = open_window(stored);
        QVERIFY(window);
        // After the automatic check (nothing answers at the test's built-in address) a manual one finds an update.
        auto *updates = qobject_cast<murmex::settings::UpdatePanel *>(page_object("updates"));
        QVERIFY(updates);
        QTRY_VERIFY_WITH_TIMEOUT(updates->check_enabled(), 20000);
        updates->service_url = _service.base_url();
        updates->update_public_key = _signer.public_key();
        updates->_check_updates(true);
        QTRY_VERIFY_WITH_TIMEOUT(updates->notice_visible(), 20000);
        QCOMPARE(window->size(), QSize(500, 650));
        QVERIFY(window->flags() & Qt::FramelessWindowHint);
        const QColor accent_alt = qobject_cast<murmex::settings::SettingsWindow *>(backend())->color("ACCENT_ALT");

        for (const QString &tab : TABS) {
            QVERIFY(QMetaObject::invokeMethod(backend(), "activate_tab", Q_ARG(QString, tab)));
            QTest::qWait(150); // let the scene render the page before grabbing it
            const QImage shot = window->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(QDir(_artifacts).filePath(QStringLiteral("settings-%1-%2.png").arg(theme, tab))));
            auto *content = item(window, "content_area");
            const qreal overflow = content->property("contentHeight").toReal() - content->height();
            if (overflow > 0) {
                content->setProperty("contentY", overflow);
                QTest::qWait(150);
                QVERIFY(window->grabWindow().save(
                    QDir(_artifacts).filePath(QStringLiteral("settings-%1-%2-end.png").arg(theme, tab))));
                content->setProperty("contentY", 0);
                QTest::qWait(150);
            }
            if (tab != QLatin1String("system"))
                continue;
            // A switch that is on shows its knob in the accent colour at the right end of its track.
            auto *toggle = item(window, "check_updates_switch");
            QVERIFY(toggle && toggle->property("checked").toBool());
            auto *indicator = toggle->property("indicator").value<QQuickItem *>();
            QVERIFY(indicator);
            // The page may be taller than the window: scroll the switch into view first.
            const qreal below = indicator->mapToItem(content, QPointF(0, indicator->height())).y() - content->height();
            if (below > 0) {
                content->setProperty("contentY", below + 8);
                QTest::qWait(150);
            }
            const QImage view = window->grabWindow();
            const QPointF knob = indicator->mapToScene(QPointF(indicator->width() - 10, indicator->height() / 2));
            const qreal ratio = view.devicePixelRatio();
            const QColor seen = view.pixelColor((knob * ratio).toPoint());
            content->setProperty("contentY", 0);
            QVERIFY2(close_to(seen, accent_alt), qPrintable("knob pixel " + seen.name()));
        }
    }

    // Every control on every tab has a name a screen reader says, and every control a pointer rests on shows a
    // tooltip (a text field shows its hint, when it has one).
    // Opened by a widget that has no speech key, the window shows the System tab with the key field focused, so
    // what the user types next is the key.
    void opens_at_the_speech_key_when_asked()
    {
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG, true);
        QVERIFY(window);
        QCOMPARE(backend()->property("active_tab").toString(), QString("system"));
        QQuickItem *field = item(window, "speech_key_field");
        QVERIFY(field && field->isVisible());
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char letter : std::string("sk-typed"))
            QTest::keyClick(window, letter);
        QCOMPARE(backend()->property("speech_key_text").toString(), QString("sk-typed"));
    }

    void controls_name_themselves()
    {
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG);
        QVERIFY(window);
        // A page is made when its tab is first shown; the walk covers them all.
        for (const QString &tab : TABS)
            QVERIFY(QMetaObject::invokeMethod(backend(), "activate_tab", Q_ARG(QString, tab)));
        QVERIFY(QMetaObject::invokeMethod(backend(), "activate_tab", Q_ARG(QString, QString("general"))));
        QStringList unnamed;
        murmex::testing::collect_unnamed_controls(window->contentItem(), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));

        QStringList without_tip;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *root) {
            for (QQuickItem *child : root->childItems()) {
                walk(child);
                const bool control = child->inherits("QQuickAbstractButton") || child->inherits("QQuickSlider")
                    || child->inherits("QQuickComboBox");
                if (!control || !child->isEnabled())
                    continue;
                // The attached ToolTip is a child object of its control.
                QString tip;
                for (QObject *attached : child->children()) {
                    if (attached->inherits("QQuickToolTipAttached"))
                        tip = attached->property("text").toString();
                }
                if (tip.isEmpty())
                    without_tip << murmex::testing::accessible_name(child);
            }
        };
        walk(window->contentItem());
        QVERIFY2(without_tip.isEmpty(), qPrintable(without_tip.join(", ")));

        struct Expected {
            const char *item, *name;
        };
        for (const Expected &expected :
             { Expected { "close_button", "Close settings" }, Expected { "tab_general", "General" },
               Expected { "save_button", "Save Changes" }, Expected { "dark_theme_switch", "Dark theme" },
               Expected { "delay_slider", "Auto-type delay" }, Expected { "typing_mode_dropdown", "Typing speed" },
               Expected { "language_dropdown", "Dictation language" },
               Expected { "speech_key_field", "Speech API key" } }) {
            QQuickItem *found = item(window, expected.item);
            QVERIFY2(found, expected.item);
            QCOMPARE(murmex::testing::accessible_name(found), QString::fromLatin1(expected.name));
        }
    }

    // Given a window just opened, then Save is off and the status says there is nothing to save; an edit turns
    // it on, undoing the edit turns it off again. After a save the message bar shows between the pages and the
    // footer, covering neither the Save button nor the status line.
    void save_follows_what_changed()
    {
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG);
        QVERIFY(window);
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        QQuickItem *save = item(window, "save_button");
        QQuickItem *hold = item(window, "hotkey_hold_switch");
        QVERIFY(save && hold);
        QVERIFY(!save->isEnabled());
        QCOMPARE(backend()->property("status_text").toString(), QString("No changes to save"));

        click(hold);
        QTRY_VERIFY(save->isEnabled());
        QCOMPARE(backend()->property("status_text").toString(), QString("Unsaved changes"));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        click(hold);
        QTRY_VERIFY(!save->isEnabled());
        QCOMPARE(backend()->property("status_text").toString(), QString("No changes to save"));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        click(hold);
        QTRY_VERIFY(save->isEnabled());

        click(save);
        QTRY_COMPARE(backend()->property("status_text").toString(), QString("Saved"));
        QTRY_VERIFY(!save->isEnabled());
        QQuickItem *bar = item(window, "message_bar");
        QQuickItem *status = item(window, "status_text");
        QVERIFY(bar && status);
        QTRY_VERIFY(bar->isVisible());
        QTest::qWait(150);
        const QRectF bar_area = bar->mapRectToScene(bar->boundingRect());
        QVERIFY(!bar_area.intersects(save->mapRectToScene(save->boundingRect())));
        QVERIFY(!bar_area.intersects(status->mapRectToScene(status->boundingRect())));
        QVERIFY(window->grabWindow().save(QDir(_artifacts).filePath("settings-saved-message.png")));
    }

    // Given a window opened dark, when the Dark theme switch is turned off, then the window itself turns light at
    // once (its fill, its bars and the switch's track), as the widget does.
    void theme_preview_recolours_the_window()
    {
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG);
        QVERIFY(window);
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        const auto palette = [](const char *theme, const char *name) {
            return QColor(murmex::settings::THEME_PALETTES().value(theme).value(name).toString());
        };
        QQuickItem *header = item(window, "header_bar");
        QVERIFY(header);
        const QPoint inside_header = header->mapToScene(QPointF(header->width() / 2, 4)).toPoint();
        QImage shot = window->grabWindow();
        QVERIFY(close_to(shot.pixelColor(3, 300), palette("dark", "BG")));
        QVERIFY(close_to(shot.pixelColor(inside_header), palette("dark", "SURFACE")));

        click(item(window, "dark_theme_switch"));
        QTRY_COMPARE(backend()->property("shown_theme").toString(), QString("light"));
        QTest::qWait(300); // the switch's knob slides over
        shot = window->grabWindow();
        QVERIFY2(close_to(shot.pixelColor(3, 300), palette("light", "BG")), qPrintable(shot.pixelColor(3, 300).name()));
        QVERIFY(close_to(shot.pixelColor(inside_header), palette("light", "SURFACE")));
        QVERIFY(shot.save(QDir(_artifacts).filePath("settings-preview-light.png")));
    }

    // The longest notices the window has are shown whole: the footer's status line and the message bar wrap and
    // grow with them.
    void long_notices_show_whole_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("keychain") << "System keychain unavailable (no D-Bus session to reach the Secret Service). Set "
                                     "MISTRAL_API_KEY instead."
                                  << "Unable to store the speech key in the system keychain (no D-Bus session to "
                                     "reach the Secret Service). Set the MISTRAL_API_KEY environment variable instead.";
        QTest::newRow("missing key") << QString(murmex::MISSING_SPEECH_KEY_MESSAGE)
                                     << "This build of Murmex has no update key, so it offers no updates.";
    }

    void long_notices_show_whole()
    {
        QFETCH(QString, status);
        QFETCH(QString, message);
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG);
        QVERIFY(window);
        auto *settings = qobject_cast<murmex::settings::SettingsWindow *>(backend());
        settings->set_status(status, murmex::settings::WARNING);
        settings->_show_snack(message);
        QQuickItem *line = item(window, "status_text");
        QQuickItem *bar = item(window, "message_bar");
        QVERIFY(line && bar);
        QTRY_VERIFY(bar->isVisible());
        QTest::qWait(150);
        QVERIFY(!line->property("truncated").toBool());
        QVERIFY(line->property("lineCount").toInt() >= 2);
        QVERIFY(line->height() >= line->property("contentHeight").toReal());
        QQuickItem *bar_text = nullptr;
        for (QQuickItem *child : bar->childItems()) {
            if (child->property("text").toString() == message)
                bar_text = child;
        }
        QVERIFY(bar_text);
        QVERIFY(!bar_text->property("truncated").toBool());
        QVERIFY(bar_text->height() >= bar_text->property("contentHeight").toReal());
        QVERIFY(window->grabWindow().save(
            QDir(_artifacts).filePath(QStringLiteral("settings-long-notice-%1.png").arg(QTest::currentDataTag()))));
    }

    // Given the Shortcut control clicked, when the user presses a plain letter, then Ctrl+Alt+D, then Escape on a
    // second recording, then the combination pressed with modifiers is kept, and Save writes it in the settings'
    // text form with the hold choice.
    void shortcut_is_recorded_from_the_keys_pressed()
    {
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG);
        QVERIFY(window);
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        QQuickItem *button = item(window, "hotkey_button");
        QVERIFY(button);
        QCOMPARE(backend()->property("hotkey_label").toString(), QString("Ctrl+Shift+Space"));

        click(button);
        QTRY_VERIFY(button->property("recording").toBool());
        QVERIFY(xdotool({ "key", "d" }));
        QVERIFY(xdotool({ "key", "ctrl+alt+d" }));
        QTRY_VERIFY(!button->property("recording").toBool());
        QCOMPARE(backend()->property("hotkey_text").toString(), QString("ctrl+alt+d"));
        QCOMPARE(backend()->property("hotkey_label").toString(), QString("Ctrl+Alt+D"));

        // a second click soon after the first would be a double click
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        click(button);
        QTRY_VERIFY(button->property("recording").toBool());
        QVERIFY(xdotool({ "key", "Escape" }));
        QTRY_VERIFY(!button->property("recording").toBool());
        QCOMPARE(backend()->property("hotkey_text").toString(), QString("ctrl+alt+d"));

        click(item(window, "hotkey_hold_switch"));
        QTRY_VERIFY(backend()->property("hotkey_hold").toBool());
        click(item(window, "save_button"));
        QTRY_COMPARE(backend()->property("status_text").toString(), QString("Saved"));
        const Record saved = config::load_from(QDir(_dir.path()).filePath("config.json"));
        QVERIFY(saved["hotkey"] == "ctrl+alt+d");
        QVERIFY(saved["hotkey_mode"] == "hold");
    }

    // Given dictations written by another process while the window is open, then each showing of the History tab
    // lists the ones written so far.
    void history_tab_lists_dictations_when_shown()
    {
        QFile::remove(QDir(_dir.path()).filePath("history.sqlite3"));
        QQuickWindow *window = open_window(config::DEFAULT_CONFIG);
        QVERIFY(window);
        QObject *history = page_object("history");
        QVERIFY(history);
        const auto write_dictation = [this](const QString &text) {
            murmex::history::HistoryStore store(_dir.path());
            store.finish(store.begin({ "batch", "mic", "Notes", {} }), murmex::history::Status::delivered,
                         { .raw_text = text, .text = text });
            bool done = false;
            store.settle(this, [&](bool) { done = true; });
            QTRY_VERIFY(done);
        };

        write_dictation("Buy milk.");
        click(item(window, "tab_history"));
        QTRY_COMPARE(backend()->property("active_tab").toString(), QString("history"));
        QTRY_COMPARE(history->property("count").toInt(), 1);
        QTRY_VERIFY(!item(window, "history_empty")->isVisible());

        click(item(window, "tab_general"));
        write_dictation("Call mum.");
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        click(item(window, "tab_history"));
        QTRY_COMPARE(history->property("count").toInt(), 2);
    }

    // Given a settings file from before the typing choice, when the user picks Paste in the Typing speed dropdown
    // and saves, then the file holds "paste" and the window opens on Paste the next time.
    void typing_mode_is_saved_and_shown_again()
    {
        Record stored = config::DEFAULT_CONFIG;
        stored.erase("typing_mode");
        QQuickWindow *window = open_window(stored);
        QVERIFY(window);
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
        QQuickItem *dropdown = item(window, "typing_mode_dropdown");
        QVERIFY(dropdown);
        QCOMPARE(dropdown->property("displayText").toString(), QString("Compatible"));

        click(dropdown);
        QTRY_VERIFY(dropdown->property("popup").value<QObject *>()->property("visible").toBool());
        QVERIFY(xdotool({ "key", "Down", "Down", "Return" }));
        QTRY_COMPARE(backend()->property("typing_mode").toString(), QString("Paste"));
        click(item(window, "save_button"));
        QTRY_COMPARE(backend()->property("status_text").toString(), QString("Saved"));
        const QString file = QDir(_dir.path()).filePath("config.json");
        QVERIFY(config::load_from(file)["typing_mode"] == "paste");

        _engine.reset();
        window = open_window(config::load_from(file));
        QVERIFY(window);
        dropdown = item(window, "typing_mode_dropdown");
        QVERIFY(dropdown);
        QTRY_COMPARE(dropdown->property("displayText").toString(), QString("Paste"));
    }

    void save_through_the_window_matches_python()
    {
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        Record stored = config::DEFAULT_CONFIG;
        stored["personal_dictionary"] = { "Müller", "naïve café", "😀" };
        stored["api_key"] = "sk-old";
        stored["extra"] = { { "nested", { 1, 2.5, "x" } } };
        QQuickWindow *window = open_window(stored);
        QVERIFY(window);
        window->requestActivate();

        // given the user switches to the Text tab and adds a term to the dictionary
        click(item(window, "tab_text"));
        QTRY_COMPARE(backend()->property("active_tab").toString(), QString("text"));
        auto *dictionary = item(window, "dictionary_field");
        QVERIFY(dictionary);
        click(dictionary);
        QTRY_VERIFY(dictionary->hasActiveFocus());
        QVERIFY(xdotool({ "key", "ctrl+End", "Return" }));
        QVERIFY(xdotool({ "type", "--delay", "20", "Kubernetes" }));
        QTRY_VERIFY(backend()->property("personal_dictionary_text").toString().endsWith("\nKubernetes"));

        // when Save is clicked
        click(item(window, "save_button"));
        QTRY_COMPARE(backend()->property("status_text").toString(), QString("Saved"));

        // then the file holds the edit, and its bytes are Python's json.dumps(record, indent=2)
        const QString file = QDir(_dir.path()).filePath("config.json");
        const Record saved = config::load_from(file);
        QVERIFY(saved["personal_dictionary"] == Record({ "Müller", "naïve café", "😀", "Kubernetes" }));
        QVERIFY(!saved.contains("api_key"));
        QProcess dump;
        dump.start(python,
                   { "-c",
                     "import json,sys,collections\n"
                     "record = json.load(open(sys.argv[1]), object_pairs_hook=collections.OrderedDict)\n"
                     "sys.stdout.write(json.dumps(record, indent=2))",
                     file });
        QVERIFY(dump.waitForFinished(30000));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), dump.readAllStandardOutput());
    }
};

QTEST_MAIN(TestSettingsDisplay)
#include "test_settings_display.moc"
