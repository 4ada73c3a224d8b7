#include "core/config.h"
#include "history/history_store.h"
#include "settings_display_fixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <string>

Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

namespace config = murmex::config;
using config::Record;
using murmex::testing::xdotool;

// The real window on the X server used with the keyboard and the pointer: what is typed, picked and clicked is
// saved, and shown again.
class TestSettingsInput : public murmex::testing::SettingsDisplayFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { prepare(); }

    void init() { fail_on_page_warnings(); }

    void cleanup() { _engine.reset(); }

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

QTEST_MAIN(TestSettingsInput)
#include "test_settings_input.moc"
