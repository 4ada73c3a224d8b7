#include "session_fakes.h"

using namespace fakes;

namespace
{

// QVERIFY and QCOMPARE return from this helper only: a failed write marks the test as failed, but
// the caller goes on. The file is closed on return, so the bytes are on disk before the caller's
// next step.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, which then fails the comparison with the expected
// bytes.
QByteArray read_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString theme_of(const SessionController &app)
{
    return murmex::config::name_of(app.cfg().theme);
}

} // namespace

class TestConfigWatch : public QObject
{
    Q_OBJECT

private slots:
    void reapplies_saved_settings_data()
    {
        QTest::addColumn<Record>("saved");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("runtime_dropped");
        QTest::newRow("nothing changed") << Record::object() << "Ready" << false;
        QTest::newRow("theme") << Record { { "theme", "light" } } << "Ready" << false;
        QTest::newRow("mode") << Record { { "mode", "Live" } } << "Settings updated" << false;
        QTest::newRow("channel") << Record { { "runtime_channel", " Beta " } } << "Ready" << true;
    }

    void reapplies_saved_settings()
    {
        QFETCH(Record, saved);
        QFETCH(QString, status);
        QFETCH(bool, runtime_dropped);
        Harness h;
        h.runtime = std::make_shared<RuntimeTuning>();
        h.make();
        h.app->_load_runtime_config(true);
        h.write_config(saved);
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.status, status);
        QCOMPARE(h.view.settings_applied, 1);
        QVERIFY(h.view.applied == murmex::config::settings_from(murmex::config::load()));
        h.app->_load_runtime_config();
        QCOMPARE(h.runtime_fetches, runtime_dropped ? 2 : 1);
    }

    void busy_session_keeps_its_status()
    {
        Harness h;
        h.make();
        h.begin_recording();
        h.write_config(Record { { "mode", "Live" } });
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.status, QStringLiteral("Recording"));
        QCOMPARE(h.view.settings_applied, 1);
    }

    void file_changes_reach_the_widget()
    {
        Harness h;
        h.make();
        h.app->start_background_work(true);
        h.settle();
        h.write_config(Record { { "theme", "light" } });
        QTRY_COMPARE_WITH_TIMEOUT(h.view.applied_theme(), QStringLiteral("light"), 5000);

        const int reloads = h.view.settings_applied;
        QFile::remove(h.config_path());
        h.app->_check_config_file();
        QCOMPARE(h.view.settings_applied, reloads); // a missing file is no change

        h.write_config(Record { { "theme", "dark" } });
        QTRY_COMPARE_WITH_TIMEOUT(h.view.applied_theme(), QStringLiteral("dark"), 5000);
    }

    void broken_file_at_start_is_kept_until_mended()
    {
        // Given a file with a typing mistake, when the widget starts and looks at it again, then the file keeps
        // its bytes and the device id made for this run is the one written once the file is mended.
        Harness h;
        const QByteArray broken = "{\n  \"theme\": \"light\",\n  \"personal_dictionary\": [\"Murmex\"],\n}";
        write_bytes(h.config_path(), broken);
        h.make();
        h.app->start_background_work(true);
        h.settle();
        QCOMPARE(theme_of(*h.app), QStringLiteral("dark"));
        const QString id = h.app->device_id();
        QCOMPARE(id.size(), 32);
        h.app->_check_config_file();
        h.app->_sync_settings_from_disk();
        QCOMPARE(read_bytes(h.config_path()), broken);

        write_bytes(h.config_path(), "{\n  \"theme\": \"light\"\n}");
        QTRY_COMPARE_WITH_TIMEOUT(h.view.applied_theme(), QStringLiteral("light"), 5000);
        QCOMPARE(h.app->device_id(), id);
        QCOMPARE(murmex::config::text_of(murmex::config::load(), "device_id"), id);
    }

    void problems_in_the_file_are_told_once()
    {
        // Given a file with a typing mistake, when the widget starts and looks at the unchanged file again, then it
        // tells the user once; a different problem is told again, and a mended file says nothing.
        Harness h;
        write_bytes(h.config_path(), "{\n  \"theme\": \"light\"\n  \"mode\": \"Batch\"\n}");
        h.make();
        QCOMPARE(h.view.snacks,
                 QStringList { "config.json could not be read (line 3, column 3); using the defaults." });
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.snacks.size(), 1);

        write_bytes(h.config_path(), "{\n  \"mode\": 5,\n  \"theme\": \"light\"\n}");
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.snacks.size(), 2);
        QCOMPARE(h.view.snacks.last(), QString("Ignored in config.json: mode (must be \"Live\" or \"Batch\")."));
        QCOMPARE(h.view.applied_theme(), QStringLiteral("light"));
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.snacks.size(), 2);

        write_bytes(h.config_path(), "{\n  \"mode\": \"Batch\"\n}");
        h.app->_sync_settings_from_disk();
        QCOMPARE(h.view.snacks.size(), 2);
    }

    void half_written_file_keeps_the_settings_in_force()
    {
        Harness h(Record { { "theme", "light" } });
        h.make();
        h.app->start_background_work(true);
        h.settle();
        QCOMPARE(theme_of(*h.app), QStringLiteral("light"));
        const int reloads = h.view.settings_applied;

        // Caught mid-write by a program that rewrites the file in place.
        const QByteArray whole = read_bytes(h.config_path()).replace("\"light\"", "\"dark\"");
        const QByteArray half = whole.left(whole.size() / 2);
        write_bytes(h.config_path(), half);
        h.app->_check_config_file();
        QCOMPARE(theme_of(*h.app), QStringLiteral("light"));
        QCOMPARE(h.view.settings_applied, reloads);
        QCOMPARE(h.app->cfg().device_id, "0123456789abcdef0123456789abcdef");
        QCOMPARE(read_bytes(h.config_path()), half);

        write_bytes(h.config_path(), whole);
        QTRY_COMPARE_WITH_TIMEOUT(theme_of(*h.app), QStringLiteral("dark"), 5000);
    }

    void settings_window_opens_once_and_reloads_on_exit()
    {
        Harness h;
        h.make();
        std::atomic<bool> release { false };
        std::atomic<int> launches { 0 };
        auto ports = h.ports();
        ports.run_settings_process = [&](const QStringList &, const std::function<void()> &on_started) {
            ++launches;
            on_started();
            while (!release)
                std::this_thread::yield();
        };
        h.app = std::make_unique<SessionController>(h.view, ports);
        h.app->_open_settings();
        h.app->_open_settings();
        QTRY_VERIFY(launches == 1);
        h.app->_open_settings();
        QCOMPARE(launches.load(), 1);
        const int reloads = h.view.settings_applied;
        release = true;
        h.settle();
        QCOMPARE(h.view.settings_applied, reloads + 1);
        QCOMPARE(h.view.status, QStringLiteral("Ready"));
    }

    void settings_window_that_cannot_start()
    {
        Harness h;
        auto ports = h.ports();
        ports.run_settings_process = [](const QStringList &, const std::function<void()> &) -> void {
            throw std::runtime_error("no such file");
        };
        h.app = std::make_unique<SessionController>(h.view, ports);
        h.app->_open_settings();
        h.settle();
        QCOMPARE(h.view.snacks, QStringList { "Unable to open settings: no such file" });
    }
};

QTEST_GUILESS_MAIN(TestConfigWatch)
#include "test_config_watch.moc"
