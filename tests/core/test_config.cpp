/*
 * Checks how config.json is found, loaded, saved and updated, with each test working on a real
 * file in a temporary folder. Before every test and every data row, init points MURMEX_CONFIG_DIR
 * at that folder and removes the file left by the one before. A test then writes raw bytes, calls
 * the config functions and compares both the record returned and the bytes left on disk. Loading
 * fills gaps from the defaults, while a file that cannot be parsed to an object must keep its
 * bytes. The folder, the environment variable and the device id held in memory are shared by the
 * whole process.
 */
#include "core/config.h"
#include "support/compare_json.h"
#include "support/read_all.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

using murmex::test_support::read_all;

using murmex::config::Record;
namespace config = murmex::config;

namespace
{

// Replaces the whole file. The QFile closes when the function ends, so the bytes are written out
// before the caller reads the path. A failed open is recorded as a test failure but returns from
// this helper alone; the calling test goes on.
void write_all(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Returns the keys in the order the record yields them, without sorting, because the tests below
// check that order and not just which keys exist.
std::vector<std::string> keys_of(const Record &record)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : record.items())
        keys.push_back(key);
    return keys;
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

    QTemporaryDir _dir;
    QString _file;

private slots:
    void init()
    {
        QVERIFY(_dir.isValid());
        // This must come before the first config call of a test, since load, save and update take
        // no path and would otherwise work on another folder.
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        _file = QDir(_dir.path()).filePath("config.json");
        // The folder outlives a single test, so without this a file written by one test would be
        // read by the next. Removing a file that is not there does no harm.
        QFile::remove(_file);
    }

    void defaults_have_thirty_keys_in_order()
    {
        QCOMPARE(keys_of(config::DEFAULT_CONFIG).size(), size_t(30));
        QCOMPARE(keys_of(config::DEFAULT_CONFIG).front(), std::string("model"));
        // The first, eleventh and last keys are pinned, so a key inserted or moved between them is
        // noticed as well as one added at an end.
        QCOMPARE(keys_of(config::DEFAULT_CONFIG)[10], std::string("mode"));
        QCOMPARE(keys_of(config::DEFAULT_CONFIG).back(), std::string("restart_after_update"));
    }

    void missing_file_gives_defaults_and_writes_nothing()
    {
        COMPARE_JSON(config::load(), config::DEFAULT_CONFIG);
        // Loading must not create the file as a side effect; update is what creates it, as a later
        // test shows.
        QVERIFY(!QFile::exists(_file));
    }

    void unusable_files_give_defaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("list") << QByteArray("[1, 2, 3]");
        QTest::newRow("cut off") << QByteArray("{\"mode\": \"Batch\", \"source\": \"sys");
        QTest::newRow("random bytes") << QByteArray("\x89\xff\x00\x13garbage\xfe", 14);
        QTest::newRow("number") << QByteArray("42");
        // An empty file exists but holds no JSON, which is a different case from a missing file;
        // load gives the defaults for both.
        QTest::newRow("empty") << QByteArray();
        // Copying so deep a value would recurse once per level and overflow the stack.
        QTest::newRow("nested 200,000 deep")
            << QByteArray("{\"mode\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
    }
    void unusable_files_give_defaults()
    {
        QFETCH(QByteArray, content);
        write_all(_file, content);
        COMPARE_JSON(config::load(), config::DEFAULT_CONFIG);
        QCOMPARE(read_all(_file), content); // nothing written
    }

    void merge_keeps_default_order_and_appends_unknown_keys()
    {
        write_all(_file, R"({"zeta": 1, "mode": "Batch", "personal_dictionary": ["one"], "api_key": "old"})");
        const Record record = config::load();
        COMPARE_JSON(record["mode"], Record("Batch"));
        COMPARE_JSON(record["personal_dictionary"], Record::array({ "one" }));
        // The file puts zeta first and mode second, yet the result starts with the default keys in
        // their own order. Keys the defaults do not know follow in file order: zeta, then api_key.
        std::vector<std::string> expected = keys_of(config::DEFAULT_CONFIG);
        expected.push_back("zeta");
        expected.push_back("api_key");
        QCOMPARE(keys_of(record), expected);

        // A save and a second load must give the same order again and keep api_key, so loading and
        // saving drop no key they do not know.
        config::save(record);
        QCOMPARE(keys_of(config::load()), expected);
        COMPARE_JSON(config::load()["api_key"], Record("old"));
    }

    void wrong_types_pass_through_and_readers_fall_back()
    {
        write_all(_file, R"({"sample_rate": "abc", "minimize_timeout": "15", "always_on_top": 0, "theme": 7})");
        // load hands the values over as written; the conversion happens in the readers. The text
        // "15" becomes 15, "abc" gives the caller's fallback 16000, the number 0 reads as false,
        // and the number 7 reads as the text "7".
        const Record record = config::load();
        COMPARE_JSON(record["sample_rate"], Record("abc"));
        QCOMPARE(config::whole_number_of(record, "sample_rate", 16000), 16000LL);
        QCOMPARE(config::whole_number_of(record, "minimize_timeout", 10), 15LL);
        QCOMPARE(config::flag_of(record, "always_on_top", true), false);
        QCOMPARE(config::text_of(record, "theme"), QString("7"));
    }

    void save_writes_exact_bytes()
    {
        Record record;
        record["model"] = "voxtral-mini-2507";
        // The accented letter takes two bytes in UTF-8 and the emoji four, so the comparison also
        // covers how text outside ASCII is written.
        record["personal_dictionary"] = Record::array({ "caf\xc3\xa9", "\xf0\x9f\x98\x80 smile" });
        record["text_replacements"]
            = { { "brb", "be right back" },
                { "nested", { { "empty_list", Record::array() }, { "empty_object", Record::object() } } } };
        record["ratio"] = 0.5;
        record["flag"] = false;
        record["nothing"] = nullptr;
        config::save(record);
        // MURMEX_TEST_DATA must name the folder with the expected file. Comparing bytes also fixes
        // indentation, key order and the form of empty lists and objects, which comparing parsed
        // values could miss.
        QCOMPARE(read_all(_file), read_all(qEnvironmentVariable("MURMEX_TEST_DATA") + "/config_saved.json"));
        COMPARE_JSON(config::load_from(_file)["personal_dictionary"], record["personal_dictionary"]);
    }

    void failed_save_leaves_previous_file_whole()
    {
        config::save(config::DEFAULT_CONFIG);
        const QByteArray before = read_all(_file);
        Record big = config::DEFAULT_CONFIG;
        // One text of 100,000 characters makes the output far larger than the 4096 bytes allowed
        // below, so the write is sure to hit the limit.
        big["personal_dictionary"] = Record::array({ std::string(100000, 'x') });

        // A file-size limit makes the write fail even for root; the signal it raises is ignored.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit {};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        // Just the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        rlimit small = old_limit;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        bool threw = false;
        try {
            config::save(big);
        } catch (const config::ConfigError &) {
            threw = true;
        }
        // The limit holds for the whole process, so it is restored before the checks: a failing
        // QVERIFY returns at once and would leave later tests unable to write larger files.
        setrlimit(RLIMIT_FSIZE, &old_limit);

        QVERIFY(threw);
        QCOMPARE(read_all(_file), before);
        // config.json must be the sole file left, so a failed save may not leave a partial or
        // temporary file beside it.
        QCOMPARE(QDir(_dir.path()).entryList(QDir::Files), QStringList { "config.json" });
    }

    void device_id_created_once_and_stored()
    {
        // An id of blanks counts as no id, so a new one is made, while the other key in the file
        // has to survive the write.
        write_all(_file, R"({"device_id": "   ", "mode": "Batch"})");
        const auto created = config::ensure_device_id(config::load());
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(created.id).hasMatch());
        const Record stored = config::load();
        QCOMPARE(config::text_of(stored, "device_id"), created.id);
        COMPARE_JSON(stored["mode"], Record("Batch"));
        COMPARE_JSON(created.fresh, stored);

        const auto again = config::ensure_device_id(stored);
        QCOMPARE(again.id, created.id);
        // A null fresh tells the caller that the record it passed already had an id and that there
        // is no newer record to take over.
        QVERIFY(again.fresh.is_null());
    }

    void broken_file_is_never_rewritten_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("trailing comma") << QByteArray("{\n  \"mode\": \"Batch\",\n  \"theme\": \"light\",\n}");
        QTest::newRow("cut off") << QByteArray("{\n  \"mode\": \"Bat");
        QTest::newRow("a list") << QByteArray("[1, 2]");
    }
    void broken_file_is_never_rewritten()
    {
        QFETCH(QByteArray, bytes);
        write_all(_file, bytes);
        const config::Snapshot snapshot = config::read_snapshot();
        QCOMPARE(int(snapshot.state), int(config::FileState::unreadable));
        COMPARE_JSON(snapshot.record, config::DEFAULT_CONFIG);

        // Given a broken file, when a device id is needed twice and another writer runs, then the bytes stay and
        // the id stays the same for this process.
        const auto created = config::ensure_device_id(snapshot.record);
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(created.id).hasMatch());
        // Even though nothing can be stored, fresh carries the id, so the caller can go on with a
        // complete record.
        QCOMPARE(config::text_of(created.fresh, "device_id"), created.id);
        QCOMPARE(config::ensure_device_id(config::load()).id, created.id);
        // update returns false for an unreadable file. Writing here would replace the user's text
        // with defaults plus one change.
        QVERIFY(!config::update([](Record &record) { record["theme"] = "dark"; }));
        QCOMPARE(read_all(_file), bytes);

        // When the user mends the file, the id kept in memory is the one written.
        write_all(_file, R"({"mode": "Batch"})");
        const auto stored = config::ensure_device_id(config::load());
        QCOMPARE(stored.id, created.id);
        QCOMPARE(config::text_of(config::load(), "device_id"), created.id);
        COMPARE_JSON(config::load()["mode"], Record("Batch"));
    }

    void missing_file_reads_as_missing_and_update_creates_it()
    {
        QCOMPARE(int(config::read_snapshot().state), int(config::FileState::missing));
        // A missing file, unlike an unreadable one, holds nothing that could be lost, so update
        // may create it and returns true.
        QVERIFY(config::update([](Record &record) { record["theme"] = "light"; }));
        QCOMPARE(int(config::read_snapshot().state), int(config::FileState::parsed));
        COMPARE_JSON(config::load()["theme"], Record("light"));
    }

    void rewrite_with_same_size_and_time_is_seen()
    {
        // A coarse file-system clock gives two writes in one tick the same time; sizes can match too.
        write_all(_file, R"({"theme": "dark1"})");
        QFile file(_file);
        // The time is noted before the second write so that it can be put back afterwards. The two
        // texts differ in one character, dark1 and dark2, and so have the same length.
        const QDateTime written = QFileInfo(_file).lastModified();
        config::FileStamp stamp = config::read_snapshot().stamp;
        QVERIFY(!stamp.changed_on_disk(_file));

        write_all(_file, R"({"theme": "dark2"})");
        // setFileTime works only on an open file. ReadWrite without Truncate leaves the new
        // content in place.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();
        // Confirms that the time really was put back; otherwise the next check could succeed on
        // the time alone and prove nothing about content.
        QCOMPARE(QFileInfo(_file).lastModified(), written);
        QVERIFY(stamp.changed_on_disk(_file));

        stamp = config::read_snapshot().stamp;
        QVERIFY(!stamp.changed_on_disk(_file));
        QFile::remove(_file);
        QVERIFY(!stamp.changed_on_disk(_file)); // a missing file is no change
    }

    void truth_values_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        for (const char *falsy : { "false", "0", "0.0", "\"\"", "[]", "{}", "null" })
            QTest::newRow(falsy) << QByteArray(falsy) << false;
        // The text "false" is true because it is not empty, and [0] is true because it has an
        // element; what is inside does not matter.
        for (const char *truthy : { "true", "1", "-2", "\"false\"", "[0]", "{\"a\":0}" })
            QTest::newRow(truthy) << QByteArray(truthy) << true;
    }
    void truth_values()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        QCOMPARE(config::truthy(Record::parse(json.toStdString())), expected);
    }

    void unwritable_program_folder_moves_settings_to_user_folder()
    {
        QTemporaryDir program;
        QTemporaryDir user_root;
        const QString shipped = QDir(program.path()).filePath("config.json");
        write_all(shipped, R"({"mode": "Batch"})");
        QVERIFY(
            QFile::setPermissions(shipped, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // This folder does not exist yet, so the call that chooses it has to create it too.
        const QString user = QDir(user_root.path()).filePath("Murmex");

        // The second argument says whether the program folder can be written. With true that
        // folder is returned and no user folder is made; with false the user folder is returned,
        // seeded with a copy of the shipped file.
        QCOMPARE(config::_choose_folder(program.path(), true, user, true), program.path());
        QVERIFY(!QFile::exists(user));

        QCOMPARE(config::_choose_folder(program.path(), false, user, true), user);
        COMPARE_JSON(config::load_from(QDir(user).filePath("config.json"))["mode"], Record("Batch"));

        // The shipped file is read-only; the user's copy takes saves.
        QVERIFY(QFile::permissions(QDir(user).filePath("config.json")) & QFileDevice::WriteOwner);

        // Seeding happens once: the user's own changes are never overwritten by the shipped file.
        write_all(QDir(user).filePath("config.json"), R"({"mode": "Live"})");
        config::_choose_folder(program.path(), false, user, true);
        COMPARE_JSON(config::load_from(QDir(user).filePath("config.json"))["mode"], Record("Live"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestConfig)
#include "test_config.moc"
