/*
 * Checks how the settings window and config.json follow each other. Most tests write a record,
 * open a window on it, change properties or call its handlers, and read the file again after a
 * save or a close. A save carries the page's values into the stored record and makes them the new
 * point of comparison for unsaved changes. A theme preview is the exception: it is written at
 * once, and closing takes it back unless it was saved. A file that cannot be parsed, or that holds
 * unusable values, keeps its bytes until a save.
 */
#include "core/settings.h"
#include "settings/headless_settings.h"
#include "settings/settings_theme.h"
#include "settings/settings_window.h"
#include "support/compare_json.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// A QML module linked in statically has to be pulled in by name, or the engine cannot resolve the
// import of Murmex.Settings below.
Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

using murmex::config::Record;
using murmex::settings::SettingsTheme;
using murmex::settings::SettingsWindow;
namespace config = murmex::config;

// Needed for the Record columns of the data tables, whose values are kept as QVariants.
Q_DECLARE_METATYPE(Record)

class TestSettingsWindow : public QObject
{
    Q_OBJECT

    HeadlessSettings _settings;
    // The running test's settings file. Tests read it directly, while the windows find it through
    // the settings folder in force.
    QString _file;

    // save takes no path and writes to the settings folder in force, so it must run after init and
    // before the window under test is made.
    void write_config(const Record &record) { config::save(record); }

    // Applies the edits in the order given, saves, and returns what the file holds, not what the
    // window shows. The window is gone on return, so a test that needs its texts has to make its
    // own.
    Record saved_with(const QList<std::pair<const char *, QVariant>> &edits)
    {
        SettingsWindow window;
        for (const auto &[name, value] : edits)
            window.setProperty(name, value);
        window.on_save();
        return config::load_from(_file);
    }

private slots:
    void initTestCase() { HeadlessSettings::leave_the_desktop(); }

    // Runs before each test and each data row, so the windows start from a file that no earlier
    // row has written.
    void init()
    {
        _file = _settings.fresh_file();
        QVERIFY(!_file.isEmpty());
    }

    void page_theme_follows_the_window_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    // Given a window opened in a theme, then the Theme of that window's engine has that theme's palette, and the
    // update notice's colours stay the dark ones.
    void page_theme_follows_the_window()
    {
        QFETCH(QString, theme);
        // Starting from the full defaults leaves the theme as the only difference between the
        // rows.
        Record stored = config::DEFAULT_CONFIG;
        stored["theme"] = theme.toStdString();
        write_config(stored);
        QQmlEngine engine;
        auto *window = new SettingsWindow(&engine);
        // The module's types are registered once a page imports it; this one only imports it (its object is one
        // that QML cannot make).
        QQmlComponent component(&engine);
        component.setData("import Murmex.Settings\nSettingsWindow {}", QUrl());
        // The lookup goes by module, version and type name, and finds nothing until the import
        // above has registered the types. The singleton belongs to one engine, so it must be asked
        // of the engine the window was given.
        const auto *page_theme = engine.singletonInstance<SettingsTheme *>(qmlTypeId("Murmex.Settings", 1, 0, "Theme"));
        QVERIFY(page_theme);
        QCOMPARE(page_theme->surface(), window->color("SURFACE"));
        QCOMPARE(page_theme->accent_alt(), window->color("ACCENT_ALT"));
        // Compared with the dark palette in both rows. The light row is the telling one, since
        // there the notice must not follow the page.
        QCOMPARE(page_theme->notice_accent(),
                 QColor(murmex::settings::THEME_PALETTES().value("dark").value("ACCENT").toString()));

        // A preview of the other theme recolours the page at once.
        const QString other = theme == "dark" ? "light" : "dark";
        QSignalSpy recoloured(page_theme, &SettingsTheme::palette_changed);
        // The handler takes the state of the dark switch, so true asks for dark and false for
        // light.
        window->on_theme_toggle(other == "dark");
        // One signal covers the whole palette; a count above one would mean the page is recoloured
        // several times for one toggle.
        QCOMPARE(recoloured.count(), 1);
        QCOMPARE(page_theme->surface(),
                 QColor(murmex::settings::THEME_PALETTES().value(other).value("SURFACE").toString()));
        // shown_theme follows the preview, unlike theme_name, which stays at the theme the window
        // opened with.
        QCOMPARE(window->property("shown_theme").toString(), other);
    }

    // Given the start-at-login switch, when it is saved on and then off, then the user's autostart entry appears,
    // starting this very program, quoted, and naming it in TryExec, and goes again; config.json never holds it.
    void start_at_login_writes_the_autostart_entry()
    {
        // The space in the folder's name checks that the entry is written and found under a path
        // that has one.
        QTemporaryDir home(QDir::tempPath() + "/with space XXXXXX");
        // Moves the autostart folder into the temporary one, so the test leaves the real login
        // entries of whoever runs it alone. It has to be set before the first window reads the
        // switch.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        const QString entry = QDir(home.path()).filePath("autostart/app.murmex.Murmex.desktop");
        {
            SettingsWindow window;
            QCOMPARE(window.property("start_at_login").toBool(), false);
            window.setProperty("start_at_login", true);
            window.on_save();
        }
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // The line breaks on both sides make this match a whole line, so extra arguments after the
        // path would fail it. Exec is a command line and needs the quotes; TryExec below is a
        // plain path and has none.
        QVERIFY2(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"), qPrintable(text));
        QVERIFY2(text.contains("\nTryExec=" + QCoreApplication::applicationFilePath() + "\n"), qPrintable(text));
        QVERIFY(text.startsWith("[Desktop Entry]\nType=Application\n"));
        QVERIFY(!config::load_from(_file).contains("start_at_login"));

        SettingsWindow reopened;
        // config.json says nothing about the switch, so a new window can show it on only by
        // looking at the entry itself.
        QCOMPARE(reopened.property("start_at_login").toBool(), true);
        reopened.setProperty("start_at_login", false);
        reopened.on_save();
        QVERIFY(!QFile::exists(entry));
        // Later tests would otherwise look for the autostart entry in a folder that is deleted
        // with this test.
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The first two columns are the page's side, a property and what is put in it; the last two
    // are the file's side, the key and the value expected there after a save.
    void saved_values_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Record>("expected");
        const auto row = [](const char *name, const char *property, const QVariant &typed, const char *key,
                            const Record &expected) {
            QTest::newRow(name) << QString(property) << typed << QString(key) << expected;
        };
        row("retry 7", "live_retry_limit_text", "7", "live_retry_limit", 7);
        // Whole numbers outside 0 to 10 are pulled to the nearer end: 15 becomes 10 and -2 becomes
        // 0. Text that is not a whole number gives the default instead, so "3.5" is saved as 2 and
        // not cut to 3.
        row("retry 15 clamps", "live_retry_limit_text", "15", "live_retry_limit", 10);
        row("retry -2 clamps", "live_retry_limit_text", "-2", "live_retry_limit", 0);
        row("retry empty", "live_retry_limit_text", "", "live_retry_limit", 2);
        row("retry word", "live_retry_limit_text", "three", "live_retry_limit", 2);
        row("retry 3.5", "live_retry_limit_text", "3.5", "live_retry_limit", 2);
        row("retry padded", "live_retry_limit_text", " 4 ", "live_retry_limit", 4);
        row("prefix trimmed, lower case", "command_prefix_text", "  Hey Murmex ", "command_prefix", "hey murmex");
        // A prefix of spaces alone is replaced by the default word, so the saved prefix is not
        // blank.
        row("prefix blank", "command_prefix_text", "   ", "command_prefix", "command");
        row("source System", "source", "System", "source", "system");
        row("source empty", "source", "", "source", "mic");
        // Clearing the mode saves Batch, while an unusable mode in the file opens as Live, as a
        // later test shows. The two fallbacks are separate.
        row("mode empty is Batch", "mode", "", "mode", "Batch");
        row("mode live any case", "mode", " LIVE ", "mode", "Live");
        row("dictionary", "personal_dictionary_text", " Voxtral \n\n Mistral ", "personal_dictionary",
            Record { "Voxtral", "Mistral" });
        row("typing Compatible", "typing_mode", "Compatible", "typing_mode", "compatible");
        row("typing Fast", "typing_mode", "Fast", "typing_mode", "fast");
        row("typing Paste", "typing_mode", "Paste", "typing_mode", "paste");
        // The page shows language names and the file holds codes. A name the window does not know
        // is saved just like Automatic, not as typed.
        row("language French", "language", "French", "language", "fr");
        row("language Automatic", "language", "Automatic", "language", "");
        row("unknown language", "language", "Klingon", "language", "");
        row("polish Email", "polish", "Email", "polish", "email");
        row("polish Custom", "polish", "Custom", "polish", "custom");
        row("polish Off", "polish", "Off", "polish", "off");
        row("polish prompt trimmed", "polish_prompt_text", "  Make it formal ", "polish_prompt", "Make it formal");
        row("auto enter on", "auto_enter", true, "auto_enter", true);
    }

    void saved_values()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, typed);
        QFETCH(QString, key);
        QFETCH(Record, expected);
        // The edit list holds only a pointer into the temporary byte array. That array lives until
        // the end of this statement, so the call has to stay inside it.
        const Record saved = saved_with({ { property.toLatin1().constData(), typed } });
        COMPARE_JSON(saved[key.toStdString()], expected);
    }

    void save_rewrites_whole_record()
    {
        // given a file with a leftover key, an unknown key, a language and an Advanced model in Batch mode
        Record stored = config::DEFAULT_CONFIG;
        // Three kinds of key are mixed here: api_key has to be dropped, while window_x and
        // future_key have no field on the page and must come through unchanged. A save that wrote
        // only the page's fields would lose both.
        stored["api_key"] = "sk-secret";
        stored["language"] = "fr";
        stored["mode"] = "Batch";
        stored["model"] = "voxtral-small-2507";
        stored["window_x"] = 412;
        stored["future_key"] = "kept";
        write_config(stored);

        SettingsWindow window;
        // Batch offers a single model, so the stored voxtral-small-2507 is already shown as Core
        // when the window opens and is saved as voxtral-mini-2507.
        QCOMPARE(window.property("model_labels").toStringList(), QStringList { "Core" });
        QCOMPARE(window.property("model_label").toString(), QString("Core"));
        QCOMPARE(window.property("model_hint").toString(), QString("Batch supports Core only."));
        // The id is there before the save, and the file must then get this same id and not a newly
        // made one.
        QCOMPARE(window.device_id().size(), 32);
        window.on_save();

        const Record saved = config::load_from(_file);
        QVERIFY(!saved.contains("api_key"));
        COMPARE_JSON(saved["language"], "fr");
        COMPARE_JSON(saved["model"], "voxtral-mini-2507");
        COMPARE_JSON(saved["window_x"], 412);
        COMPARE_JSON(saved["future_key"], "kept");
        COMPARE_JSON(saved["device_id"], window.device_id().toStdString());
        COMPARE_JSON(saved["runtime_channel"], "stable");
        QCOMPARE(window.property("status_text").toString(), QString("Saved"));
    }

    // In Live the stored model is shown as Advanced. Passing through Batch drops the choice to
    // Core, and returning to Live offers Advanced again without selecting it, so the test has to
    // choose it anew before saving.
    void model_rule_follows_mode()
    {
        Record stored = config::DEFAULT_CONFIG;
        stored["mode"] = "Live";
        stored["model"] = "voxtral-small-2507";
        write_config(stored);
        SettingsWindow window;
        QCOMPARE(window.property("model_label").toString(), QString("Advanced"));
        QCOMPARE(window.property("model_labels").toStringList(), (QStringList { "Core", "Advanced" }));

        window.on_mode_change("Batch");
        QCOMPARE(window.property("model_hint").toString(), QString("Batch supports Core only."));
        window.on_mode_change("Live");
        QCOMPARE(window.property("model_label").toString(), QString("Core"));
        QCOMPARE(window.property("model_hint").toString(), QString("Live supports Core and Advanced."));

        // The property takes the label, and the save turns it into the model's id.
        window.setProperty("model_label", "Advanced");
        window.on_save();
        COMPARE_JSON(config::load_from(_file)["model"], "voxtral-small-2507");
    }

    // toggles lists the states of the dark switch in the order they are set, starting from a dark
    // file. written_on_close tells whether closing itself may touch the file.
    void theme_preview_data()
    {
        QTest::addColumn<QList<bool>>("toggles");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("after_close");
        QTest::addColumn<bool>("written_on_close");
        // The preview puts "light" in the file, so closing has to write "dark" back.
        QTest::newRow("off, close: reverted") << QList<bool> { false } << false << "dark" << true;
        // The second toggle has already put "dark" back, so closing finds nothing to undo and must
        // leave the file alone.
        QTest::newRow("off, on, close: nothing written") << QList<bool> { false, true } << false << "dark" << false;
        // Saving makes light the theme to keep, so closing no longer goes back to dark.
        QTest::newRow("off, save, close: kept") << QList<bool> { false } << true << "light" << false;
    }

    void theme_preview()
    {
        QFETCH(QList<bool>, toggles);
        QFETCH(bool, save);
        QFETCH(QString, after_close);
        QFETCH(bool, written_on_close);
        write_config(config::DEFAULT_CONFIG);

        SettingsWindow window;
        QSignalSpy closing(&window, &SettingsWindow::close_requested);
        for (bool dark : toggles) {
            window.on_theme_toggle(dark);
            // The preview is in the file at once, for the widget to pick up.
            COMPARE_JSON(config::load_from(_file)["theme"], dark ? "dark" : "light");
        }
        // This holds in the second row too: going back to the opening theme still counts as an
        // active preview in the status line.
        QCOMPARE(window.property("status_text").toString(), QString("Theme preview active (save to keep)"));
        if (save)
            window.on_save();
        // The widget writes meanwhile; a revert must not lose its key.
        QVERIFY(config::update_settings([](config::Settings &settings) { settings.window_x = 777; }));
        // Read after the widget's write, so that a later time can come only from closing the
        // window.
        const QDateTime before = QFileInfo(_file).lastModified();
        QTest::qWait(20); // so that a second write shows in the modification time
        window._close_window();

        QCOMPARE(closing.count(), 1);
        const Record after = config::load_from(_file);
        COMPARE_JSON(after["theme"], after_close.toStdString());
        // The value written from outside survives only if closing changes the theme in the file as
        // it is now, and does not put back the record read at opening.
        COMPARE_JSON(after["window_x"], 777);
        QCOMPARE(QFileInfo(_file).lastModified() != before, written_on_close);
        // The window keeps the palette it opened with.
        QCOMPARE(window.property("theme_name").toString(), QString("dark"));
    }

    // The opposite direction to saved_values: a raw value in the file on one side, the property as
    // a fresh window shows it on the other.
    void opening_reads_stored_values_data()
    {
        QTest::addColumn<Record>("stored");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("shown");
        const auto row
            = [](const char *name, const char *key, const Record &value, const char *property, const QVariant &shown) {
                  // Only the named key differs from the defaults, so the shown value can be traced
                  // to it.
                  Record stored = config::DEFAULT_CONFIG;
                  stored[key] = value;
                  QTest::newRow(name) << stored << QString(property) << shown;
              };
        row("theme Dark opens dark", "theme", "Dark", "theme_name", "dark");
        row("theme Dark switch on", "theme", " Dark ", "dark_theme", true);
        row("unknown theme opens dark", "theme", "sepia", "theme_name", "dark");
        row("light theme", "theme", "light", "dark_theme", false);
        // The limit holds for the number and the text alike: 200 is shown as 120 and "120 s". A
        // word in its place gives 10, the default, and not an end of the range.
        row("timeout 200 clamps", "minimize_timeout", 200, "minimize_timeout", 120);
        row("timeout 200 text", "minimize_timeout", 200, "timeout_text", "120 s");
        row("timeout word", "minimize_timeout", "soon", "minimize_timeout", 10);
        row("delay 0 clamps", "auto_type_delay", 0, "delay_text", "1 s");
        // A number written as a string is accepted, so "7" gives 7; the "x" in the next row cannot
        // be read and falls back to 2.
        row("delay text number", "auto_type_delay", "7", "auto_type_delay", 7);
        row("retry not a number", "live_retry_limit", "x", "live_retry_limit_text", "2");
        row("auto-minimise off hides idle block", "auto_minimize", false, "idle_block_visible", false);
        row("source capitalised", "source", "SYSTEM", "source", "System");
        row("blank prefix shows command", "command_prefix", "  ", "command_prefix_text", "command");
        row("unknown model shows Core", "model", "whisper", "model_label", "Core");
        // The theme is set here only because row needs a key; typing_mode stays as the defaults
        // have it. The "no polish" and "no sounds key" rows work the same way.
        row("no typing mode is Compatible", "theme", "dark", "typing_mode", "Compatible");
        row("typing mode any case", "typing_mode", " FAST ", "typing_mode", "Fast");
        row("typing mode paste", "typing_mode", "paste", "typing_mode", "Paste");
        row("unknown typing mode is Compatible", "typing_mode", "turbo", "typing_mode", "Compatible");
        row("language de shows German", "language", "de", "language", "German");
        row("language code any case", "language", " JA ", "language", "Japanese");
        row("no language is Automatic", "language", "", "language", "Automatic");
        row("unknown language is Automatic", "language", "xx", "language", "Automatic");
        row("polish notes", "polish", "notes", "polish", "Notes");
        row("no polish is Off", "theme", "dark", "polish", "Off");
        row("polish prompt", "polish_prompt", "Keep it short", "polish_prompt_text", "Keep it short");
        row("auto enter", "auto_enter", true, "auto_enter", true);
        row("sounds off", "sounds", false, "sounds", false);
        row("no sounds key is on", "theme", "dark", "sounds", true);
    }

    void opening_reads_stored_values()
    {
        QFETCH(Record, stored);
        QFETCH(QString, property);
        QFETCH(QVariant, shown);
        write_config(stored);
        SettingsWindow window;
        QCOMPARE(window.property(property.toLatin1().constData()), shown);
        // Checked in each row: no stored value moves the window away from its first tab.
        QCOMPARE(window.property("active_tab").toString(), QString("general"));
    }

    void idle_block_follows_switch()
    {
        Record stored = config::DEFAULT_CONFIG;
        stored["auto_minimize"] = false;
        write_config(stored);
        SettingsWindow window;
        // The handler must show the block at once, without a save or a new window.
        window.on_auto_minimize_toggle(true);
        QVERIFY(window.property("idle_block_visible").toBool());
        // The timeout arrives as a floating-point number, and its text must be whole: 35.0 reads
        // "35 s".
        window.on_timeout_change(35.0);
        QCOMPARE(window.property("timeout_text").toString(), QString("35 s"));
    }

    void unreadable_file_is_replaced_only_by_saving()
    {
        // Given a file with a trailing comma, when the window opens, previews a theme and closes, then the file
        // keeps its bytes and the window says so; saving replaces it with a whole file.
        const QByteArray broken = "{\n  \"mode\": \"Batch\",\n}";
        {
            QFile file(_file);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(broken);
        }
        // Opens the file anew on each call, so it sees the bytes as they are on disk then. If the
        // file cannot be opened the result is empty and does not match the broken text.
        auto bytes = [this] {
            QFile file(_file);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        {
            SettingsWindow window;
            QCOMPARE(window.property("status_text").toString(),
                     QString("config.json could not be read (line 3, column 1); saving will replace it with these "
                             "settings."));
            // A preview normally goes into the file at once. Here it must not, as writing it would
            // replace the user's text without a save.
            window.on_theme_toggle(false);
            window._close_window();
        }
        QCOMPARE(bytes(), broken);

        SettingsWindow window;
        window.on_save();
        // The state is compared and not just the content, to show that the file now parses. The
        // casts give QCOMPARE plain numbers to print on a failure.
        QCOMPARE(int(config::read_snapshot().state), int(config::FileState::parsed));
        COMPARE_JSON(config::load_from(_file)["device_id"], window.device_id().toStdString());
    }

    void ignored_values_are_named_and_kept_until_saved()
    {
        // Given a file with values no setting can take, when the window opens, then its status names them, the
        // fields show the defaults, and the file keeps its bytes until a save writes usable values.
        const QByteArray file = "{\n  \"mode\": 5,\n  \"sample_rate\": \"abc\",\n  \"theme\": \"light\",\n"
                                "  \"device_id\": \"0123456789abcdef0123456789abcdef\"\n}";
        {
            QFile out(_file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
        {
            SettingsWindow window;
            // Only the two unusable values are named, each with its reason. The order is the
            // window's own: the file has mode before sample_rate.
            QCOMPARE(window.property("status_text").toString(),
                     QString("Ignored in config.json: sample_rate (not a whole number); mode (must be \"Live\" or "
                             "\"Batch\")."));
            QCOMPARE(window.property("mode").toString(), QString("Live"));
            // Closing with no preview and no save must write nothing, not even the defaults the
            // fields are showing.
            window._close_window();
        }
        QFile in(_file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), file);
        in.close();

        SettingsWindow window;
        window.on_save();
        const Record saved = config::load_from(_file);
        COMPARE_JSON(saved["mode"], "Live");
        // The test never edits the sample rate, yet the save replaces "abc" with the default, so
        // the warning does not return at the next opening.
        COMPARE_JSON(saved["sample_rate"], 16000);
        // One bad value does not cost the good ones: the usable theme is kept, not reset with the
        // rest.
        COMPARE_JSON(saved["theme"], "light");
    }

    // Given a window just opened, then nothing is to be saved; each edit makes something to save, and putting the
    // value back makes it nothing again.
    void save_is_offered_only_for_changes_data()
    {
        // The rows cover the different kinds of field. Each edited value has to differ from the
        // default, otherwise the window would rightly offer nothing to save.
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("edited");
        QTest::newRow("switch") << "always_on_top" << QVariant(false);
        QTest::newRow("dropdown") << "typing_mode" << QVariant("Paste");
        QTest::newRow("language") << "language" << QVariant("Spanish");
        QTest::newRow("polish") << "polish" << QVariant("Clean");
        QTest::newRow("polish prompt") << "polish_prompt_text" << QVariant("Short");
        QTest::newRow("auto enter") << "auto_enter" << QVariant(true);
        QTest::newRow("sounds") << "sounds" << QVariant(false);
        QTest::newRow("text list") << "personal_dictionary_text" << QVariant("Kubernetes");
        QTest::newRow("shortcut") << "hotkey_text" << QVariant("ctrl+alt+d");
        QTest::newRow("number as text") << "live_retry_limit_text" << QVariant("5");
        // A typed key counts as a change although it is not a setting kept in config.json.
        QTest::newRow("typed key") << "speech_key_text" << QVariant("sk-typed");
    }

    void save_is_offered_only_for_changes()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, edited);
        write_config(config::DEFAULT_CONFIG);
        SettingsWindow window;
        QVERIFY(!window.can_save());
        QCOMPARE(window.property("status_text").toString(), QString("No changes to save"));
        // Taken from the window and not from the record, so the value put back is exactly what the
        // page showed, in the property's own type.
        const QVariant stored = window.property(property.toLatin1());

        window.setProperty(property.toLatin1(), edited);
        QVERIFY(window.can_save());
        QCOMPARE(window.property("status_text").toString(), QString("Unsaved changes"));
        window.setProperty(property.toLatin1(), stored);
        // The window must compare values to pass this; a flag set by the first edit would still
        // say there is something to save.
        QVERIFY(!window.can_save());
        QCOMPARE(window.property("status_text").toString(), QString("No changes to save"));
    }

    // Given a saved edit, then nothing is left to save; a file that could not be read is offered for saving as
    // it is, since saving replaces it.
    void saving_leaves_nothing_to_save()
    {
        write_config(config::DEFAULT_CONFIG);
        SettingsWindow window;
        window.setProperty("always_on_top", false);
        window.on_save();
        QVERIFY(!window.can_save());
        QCOMPARE(window.property("status_text").toString(), QString("Saved"));

        QFile file(_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        // A second window is needed because the file is read at opening; the first one still
        // stands on the values it saved.
        SettingsWindow over_broken_file;
        QVERIFY(over_broken_file.can_save());
    }

    void failed_preview_leaves_state()
    {
        // given a settings folder that cannot be written
        write_config(config::DEFAULT_CONFIG);
        SettingsWindow window;
        QSignalSpy snacks(&window, &SettingsWindow::snack_requested);
        // The folder is switched only after the window has opened, so opening succeeds and the
        // write for the preview is the first thing to fail.
        qputenv("MURMEX_CONFIG_DIR", QDir(_settings.folder()).filePath("missing/folder").toUtf8());

        window.on_theme_toggle(false);
        QCOMPARE(snacks.count(), 1);
        // Only the start is compared, since the reason after the colon depends on the system.
        QVERIFY(snacks.first().first().toString().startsWith("Unable to preview theme: "));
        // Nothing reached the file, so there must be no preview for closing to take back.
        QVERIFY(!window.theme_preview_dirty());
        // The switch itself still differs from the stored theme, so the status speaks of unsaved
        // changes and not of an active preview.
        QCOMPARE(window.property("status_text").toString(), QString("Unsaved changes"));
    }
};

QTEST_GUILESS_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
