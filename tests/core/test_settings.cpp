// The typed settings over config.json: what a value of the file becomes, what is reported, and that writing back
// leaves every byte the user wrote that did not change.
#include "core/settings.h"

#include "support/compare_json.h"
#include "support/read_all.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using murmex::config::Record;
namespace config = murmex::config;

// QTest can hold a Record in a data column only if it is a known metatype. The macro has to stand
// at global scope, so it comes before the unnamed namespace, and ahead of the first
// addColumn<Record>.
Q_DECLARE_METATYPE(Record)

using murmex::test_support::read_all;

namespace
{

// Puts raw bytes in the file, replacing what was there. It is separate from config::write_all,
// which puts settings into a record, so calls to that one keep their config:: prefix.
void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives the text that config::dump makes of a record. Comparing such text also shows a changed key
// order or a number written another way, such as 30 in place of 30.0.
QByteArray dumped(const Record &record)
{
    return QByteArray::fromStdString(config::dump(record));
}

// A file as a user may leave it: values written in their own way, a key from an older version and one of their own.
Record hand_written()
{
    // Starting from the defaults means that the keys missing from this record are just those the
    // defaults leave out. Each value changed below differs from its canonical form but is still
    // usable, so reading it must report nothing.
    Record record = config::DEFAULT_CONFIG;
    record["mode"] = " live";
    record["theme"] = "Light";
    record["sample_rate"] = "22050";
    record["always_on_top"] = 1;
    record["minimize_timeout"] = 30.0;
    record["text_replacements"] = { { "brb", "be right back" }, { "caf\u00e9", "coffee" } };
    record["device_id"] = "0123456789abcdef0123456789abcdef";
    record["api_key"] = "old";
    record["zeta"] = { { "nested", Record::array() } };
    return record;
}

} // namespace

// The tests follow a value in both directions: from a record to typed settings, with a report of
// what was ignored, and from settings back into a record or file without disturbing what did not
// change.
class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _file;

private slots:
    // Runs before every test and every data row. It sends config calls that take no path to the
    // temporary folder and removes the last file, so each case starts with none.
    void init()
    {
        QVERIFY(_dir.isValid());
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        _file = QDir(_dir.path()).filePath("config.json");
        QFile::remove(_file);
    }

    void defaults_are_the_default_record()
    {
        const config::Reading reading = config::read_settings(config::DEFAULT_CONFIG);
        // A Settings made without any input must equal the defaults that were read, so the typed
        // defaults and the default record cannot drift apart unnoticed.
        QVERIFY(reading.settings == config::Settings());
        QVERIFY(reading.ignored.empty());
        COMPARE_JSON(config::default_record(), config::DEFAULT_CONFIG);
        Record written = Record::object();
        // Into an empty record every field is written, including those the default record leaves
        // out; that is why the count is 15 higher. A new setting of that kind raises the number.
        config::write_all(config::Settings(), written);
        // The keys written only on choice: hotkey_mode, typing_mode, the three history settings, polish,
        // polish_prompt, auto_enter, app_rules, upload_format, the speech service with its server's address and
        // model, sounds and duck_media.
        QCOMPARE(written.size(), config::DEFAULT_CONFIG.size() + 15);
    }

    void file_values_data()
    {
        // Each row gives one key, the value in the file, the value expected when the settings are
        // written back, and the reason reported. An empty reason means that the value was
        // accepted.
        QTest::addColumn<QString>("key");
        QTest::addColumn<Record>("value");
        QTest::addColumn<Record>("read_as");
        QTest::addColumn<QString>("why");
        const auto row
            = [](const char *name, const char *key, const Record &value, const Record &read_as, const char *why) {
                  QTest::newRow(name) << QString(key) << value << read_as << QString(why);
              };
        // Blanks around a choice and its letter case do not matter, and writing back gives the
        // canonical spelling: " batch " becomes "Batch".
        row("mode in any case", "mode", " batch ", "Batch", "");
        // A choice that cannot be read falls back to the setting's default, here Live, and the
        // reason lists the accepted words.
        row("mode a number", "mode", 5, "Live", "must be \"Live\" or \"Batch\"");
        row("mode empty", "mode", "", "Live", "must be \"Live\" or \"Batch\"");
        row("model spaced upper case", "model", " VOXTRAL-SMALL-2507 ", "voxtral-small-2507", "");
        row("model unknown", "model", "voxtral-large", "voxtral-mini-2507",
            "must be \"voxtral-mini-2507\" or \"voxtral-small-2507\"");
        row("theme", "theme", " LIGHT", "light", "");
        row("source", "source", "System", "system", "");
        row("profile unknown", "dictation_profile", "poems", "notes",
            "must be \"notes\", \"chat\", \"email\", \"docs\" or \"code_notes\"");
        row("reliability mode", "reliability_mode", "Accuracy", "accuracy", "");
        row("typing mode", "typing_mode", "Paste", "paste", "");
        row("hotkey mode a flag", "hotkey_mode", true, "toggle", "must be \"toggle\" or \"hold\"");
        row("upload format", "upload_format", " FLAC", "flac", "");
        row("upload format unknown", "upload_format", "mp3", "opus", "must be \"opus\", \"flac\" or \"wav\"");
        row("sounds", "sounds", false, false, "");
        row("quiet media", "duck_media", " Mute", "mute", "");
        row("quiet media unknown", "duck_media", "half", "lower", "must be \"off\", \"lower\" or \"mute\"");
        row("kept audio in any case", "history_keep_audio", "7 Days", "7 days", "");
        // The number 7 is not taken to mean "7 days"; a choice has to be text.
        row("kept audio as days", "history_keep_audio", 7, "never", "must be \"never\", \"1 day\" or \"7 days\"");
        row("negative disk cap", "history_disk_cap_mb", -5, 0, "must be 0 to 1048576; 0 is used");
        row("sample rate as text", "sample_rate", "44100", 44100, "");
        row("sample rate not a number", "sample_rate", "abc", 16000, "not a whole number");
        // An unusable sample rate goes back to the default: 100 gives 16000, not the lower bound
        // 8000. The timeouts below act differently and move to the nearest bound.
        row("sample rate too low", "sample_rate", 100, 16000, "must be 8000 to 192000");
        // 7.9 becomes 7 by cutting, not rounding, and is accepted without a report.
        row("fraction cut", "minimize_timeout", 7.9, 7, "");
        // Out of range, the timeout is clamped and the reason names the value used: 3 becomes 5,
        // and 500 becomes 120.
        row("timeout below range", "minimize_timeout", 3, 5, "must be 5 to 120; 5 is used");
        row("timeout above range", "minimize_timeout", 500, 120, "must be 5 to 120; 120 is used");
        // true is not read as the number 1, which would then have been clamped to 5; the default
        // 10 is used.
        row("timeout a flag", "minimize_timeout", true, 10, "not a whole number");
        row("negative retry limit", "live_retry_limit", -4, 0, "must be 0 to 10; 0 is used");
        row("delay in range", "auto_type_delay", 10, 10, "");
        // This flag accepts the number 0 as false, while auto_enter further down refuses the
        // number 1. The two kinds of flag are read by different rules.
        row("flag as number", "always_on_top", 0, false, "");
        row("flag as text", "always_on_top", "no", true, "must be true or false");
        // A number is not turned into text here: 5 gives the empty default and not "5".
        row("text a number", "language", 5, "", "must be text, not number");
        row("hotkey", "hotkey", "alt+f9", "alt+f9", "");
        // One wrong entry makes the whole list unusable; "Murmex" is not kept on its own.
        row("dictionary with a number", "personal_dictionary", Record { "Murmex", 3 }, Record::array(),
            "must be a list of texts");
        // The inner pair of braces makes this an object with the key brb. As its value is a
        // number, the whole map is dropped.
        row("replacements to a number", "text_replacements", Record { { "brb", 1 } }, Record::object(),
            "must map texts to texts");
        row("polish", "polish", " Notes", "notes", "");
        row("polish unknown", "polish", "poetry", "off",
            "must be \"off\", \"clean\", \"email\", \"message\", \"notes\" or \"custom\"");
        row("polish prompt a list", "polish_prompt", Record::array(), "", "must be text, not array");
        row("auto enter", "auto_enter", true, true, "");
        row("auto enter a number", "auto_enter", 1, false, "must be true or false");
        row("app rules not a list", "app_rules", Record::object(), Record::array(), "must be a list of rules");
        // The rules keep their order, but the keys inside one are written in a fixed order: the
        // second rule has language, typing_mode, dictation_profile and comes back as
        // dictation_profile, language, typing_mode. Choices are put in canonical form, so
        // "Message" becomes "message", while the app name keeps its case.
        row("app rules as written", "app_rules",
            Record::array({ { { "app", "Slack" }, { "polish", "Message" }, { "auto_enter", true } },
                            { { "app", "code" },
                              { "language", "en" },
                              { "typing_mode", "paste" },
                              { "dictation_profile", "code_notes" } } }),
            Record::array({ { { "app", "Slack" }, { "polish", "message" }, { "auto_enter", true } },
                            { { "app", "code" },
                              { "dictation_profile", "code_notes" },
                              { "language", "en" },
                              { "typing_mode", "paste" } } }),
            "");
        // Unlike the dictionary above, a bad rule does not spoil the list. Rules 1 to 3 have no
        // usable app and are left out; rule 4 loses polish and theme but keeps auto_enter. Rules
        // are counted from 1, and all reasons are joined into one text because a key is reported
        // once.
        row("unusable app rules left out", "app_rules",
            Record::array(
                { 3,
                  { { "polish", "clean" } },
                  { { "app", " " } },
                  { { "app", "xterm" }, { "polish", "loud" }, { "theme", "light" }, { "auto_enter", true } } }),
            Record::array({ { { "app", "xterm" }, { "auto_enter", true } } }),
            "rule 1 is not an object, rule 2 has no app, rule 3 has no app, rule 4: polish must be \"off\", "
            "\"clean\", \"email\", \"message\", \"notes\" or \"custom\", rule 4: theme cannot be set per app");
        row("speech service", "speech_service", " Custom", "custom", "");
        row("speech service unknown", "speech_service", "openai", "mistral", "must be \"mistral\" or \"custom\"");
        row("server address a number", "custom_server_url", 8080, "", "must be text, not number");
        // The keys z and a stay in file order and are not sorted.
        row("replacements in order", "text_replacements", Record { { "z", "last" }, { "a", "first" } },
            Record { { "z", "last" }, { "a", "first" } }, "");
    }

    void file_values()
    {
        QFETCH(QString, key);
        QFETCH(Record, value);
        QFETCH(Record, read_as);
        QFETCH(QString, why);
        // The record holds just the key under test, so nothing else can add to the list of ignored
        // values.
        const config::Reading reading = config::read_settings(Record { { key.toStdString(), value } });
        // The result is written into an empty object. If the raw value were there already, a
        // usable one would keep its own spelling and the canonical form would not be seen.
        Record written = Record::object();
        config::write_all(reading.settings, written);
        COMPARE_JSON(written[key.toStdString()], read_as);
        if (why.isEmpty()) {
            QVERIFY(reading.ignored.empty());
        } else {
            QCOMPARE(reading.ignored.size(), size_t(1));
            QCOMPARE(reading.ignored.front().key, key);
            QCOMPARE(reading.ignored.front().why, why);
        }
    }

    // Live needs the vendor's realtime service; with a custom server every dictation is Batch.
    void dictation_mode_follows_the_speech_service()
    {
        config::Settings settings;
        QCOMPARE(config::dictation_mode(settings), config::Mode::live);
        settings.speech_service = config::SpeechService::custom;
        // The mode field was not touched and still has its default Live; the choice of service
        // alone turns the result into Batch.
        QCOMPARE(config::dictation_mode(settings), config::Mode::batch);
        settings.mode = config::Mode::batch;
        settings.speech_service = config::SpeechService::mistral;
        QCOMPARE(config::dictation_mode(settings), config::Mode::batch);
    }

    void unchanged_save_keeps_every_byte()
    {
        const QByteArray bytes = dumped(hand_written());
        write_all(_file, bytes);
        // The edit does nothing, yet the call must succeed and leave " live", "22050" and 30.0 as
        // written. Writing every field in canonical form would fail here.
        QVERIFY(config::update_settings([](config::Settings &) {}));
        QCOMPARE(read_all(_file), bytes);
    }

    void changed_field_rewrites_only_its_key()
    {
        Record record = hand_written();
        // The file and the expected text come from the same record, so after the two changes below
        // any other difference in the bytes is an unwanted rewrite.
        write_all(_file, dumped(record));
        QVERIFY(config::update_settings([](config::Settings &settings) {
            settings.window_x = 640;
            settings.theme = config::Theme::dark;
        }));
        record["window_x"] = 640;
        record["theme"] = "dark";
        QCOMPARE(read_all(_file), dumped(record));
    }

    void writing_all_fields_fills_only_what_is_missing_or_unusable()
    {
        // The settings window writes every field: values held in a usable form stay as written, the keys a file
        // from before lacks are added at its end, unusable values are replaced.
        Record record = hand_written();
        // The text "two" is no number, so this is the one value in the record that has to be
        // replaced, with the default 1.
        record["channels"] = "two";
        Record written = record;
        // written starts as a copy of the record, since write_all needs the old values to decide
        // which of them may stay.
        config::write_all(config::settings_from(record), written);
        Record expected = record;
        // channels exists already and keeps its place. The keys assigned after it are new and go
        // to the end, so the order of these lines is part of the expected bytes and has to match
        // the order in which write_all adds them.
        expected["channels"] = 1;
        expected["hotkey_mode"] = "toggle";
        expected["typing_mode"] = "compatible";
        expected["history_keep_text"] = true;
        expected["history_keep_audio"] = "never";
        expected["history_disk_cap_mb"] = 1024;
        expected["polish"] = "off";
        expected["polish_prompt"] = "";
        expected["auto_enter"] = false;
        expected["app_rules"] = Record::array();
        expected["upload_format"] = "opus";
        expected["speech_service"] = "mistral";
        expected["custom_server_url"] = "";
        expected["custom_server_model"] = "";
        expected["sounds"] = true;
        expected["duck_media"] = "lower";
        QCOMPARE(dumped(written), dumped(expected));
        // Removing retired keys is a step of its own: the comparison above still includes api_key.
        // Afterwards it is gone, while zeta, a key of the user's own, stays.
        config::erase_retired_keys(written);
        QVERIFY(!written.contains("api_key"));
        QVERIFY(written.contains("zeta"));
    }

    void hand_written_values_read_as_meant()
    {
        const config::Reading reading = config::read_settings(hand_written());
        QVERIFY(reading.ignored.empty());
        QCOMPARE(reading.settings.mode, config::Mode::live);
        QCOMPARE(reading.settings.theme, config::Theme::light);
        QCOMPARE(reading.settings.sample_rate, 22050);
        QCOMPARE(reading.settings.minimize_timeout, 30);
        QCOMPARE(reading.settings.text_replacements.size(), size_t(2));
        // Replacements are held as a list of pairs in file order, so index 1 is the second one
        // written.
        QCOMPARE(reading.settings.text_replacements[1].first, QString::fromUtf8("caf\u00e9"));
    }

    void broken_files_are_reported_and_left_alone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("notice");
        QTest::newRow("missing comma") << QByteArray("{\n  \"theme\": \"light\"\n  \"mode\": \"Batch\"\n}")
                                       << "config.json could not be read (line 3, column 3); using the defaults.";
        QTest::newRow("trailing comma") << QByteArray("{\n  \"mode\": \"Batch\",\n}")
                                        << "config.json could not be read (line 3, column 1); using the defaults.";
        QTest::newRow("cut off") << QByteArray("{\n  \"mode\": \"Ba")
                                 << "config.json could not be read (line 2, column 11); using the defaults.";
        // A list is valid JSON, so there is no place to name; it is refused because settings need
        // an object.
        QTest::newRow("a list") << QByteArray("[1, 2]") << "config.json could not be read; using the defaults.";
    }

    void broken_files_are_reported_and_left_alone()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, notice);
        write_all(_file, content);
        const config::SettingsSnapshot snapshot = config::read_settings_snapshot();
        QCOMPARE(snapshot.state, config::FileState::unreadable);
        QVERIFY(snapshot.settings == config::Settings());
        QCOMPARE(snapshot.report.notice(), notice);
        // The notice is the short message with the place; reason is a separate text that must be
        // filled in as well.
        QVERIFY(!snapshot.report.reason.isEmpty());
        // The update is refused and the bytes stay, so the user can still mend the file by hand.
        QVERIFY(!config::update_settings([](config::Settings &settings) { settings.window_x = 5; }));
        QCOMPARE(read_all(_file), content);
    }

    void ignored_values_are_named_in_file_order()
    {
        write_all(_file, "{\"mode\": 5, \"sample_rate\": \"abc\", \"theme\": \"light\"}");
        const config::SettingsSnapshot snapshot = config::read_settings_snapshot();
        QCOMPARE(snapshot.state, config::FileState::parsed);
        // Values that can be used take effect even when others in the same file are ignored.
        QCOMPARE(snapshot.settings.theme, config::Theme::light);
        // The file has mode before sample_rate, but the notice names sample_rate first, so its
        // order is not that of the file's text. The accepted theme is not mentioned.
        QCOMPARE(snapshot.report.notice(),
                 QString("Ignored in config.json: sample_rate (not a whole number); mode "
                         "(must be \"Live\" or \"Batch\")."));
        // An empty report gives an empty notice, so a caller can tell from the text alone that
        // there is nothing to show.
        QVERIFY(config::Report().notice().isEmpty());
    }

    void device_id_for_held_settings()
    {
        config::Settings held;
        // The held settings differ from the file on purpose, in theme and in mode, so that the
        // checks below can tell which of the two fresh was built from.
        held.theme = config::Theme::light;
        write_all(_file, "{\"mode\": \"Batch\"}");
        const config::SettingsDeviceId made = config::ensure_device_id(held);
        QCOMPARE(made.id.size(), 32);
        // Stored: the fresh settings are the file's, with the id.
        QVERIFY(made.fresh);
        // Batch comes from the file, while held still has the default Live. A caller that takes
        // over fresh therefore also gets what changed on disk.
        QCOMPARE(made.fresh->mode, config::Mode::batch);
        QCOMPARE(made.fresh->device_id, made.id);
        // Reading the file again shows that the id was stored and not just returned.
        QCOMPARE(config::settings_from(config::load()).device_id, made.id);
        // An id already held is used as it is.
        QVERIFY(!config::ensure_device_id(*made.fresh).fresh);
    }
};

// Starts the tests without a graphical application; the moc include after it supplies the code
// that Q_OBJECT needs for a class defined in a source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
