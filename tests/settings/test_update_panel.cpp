/*
 * Drives the update panel through checking, downloading, handing over and restarting, with a fake
 * web service for the network and small recorder programs for the desktop opener and Murmex
 * itself. A typical test sets the service's answer, opens a window, runs a check and then reads
 * the panel's texts, the number of requests and the files the recorders wrote. The service and its
 * request log live as long as the whole run, so requests are compared with a count taken earlier
 * in the same test. Files, in contrast, are reset before each test, since settings, packages and
 * records share one temporary directory.
 */
#include "settings/update_panel_fixture.h"
#include "support/read_all.h"

using murmex::test_support::read_all;

// QObject has to stay the first base, as moc requires. The fixture's members, such as the panel,
// the window and the service, are then used by the slots directly.
class TestUpdatePanel : public QObject, protected UpdatePanelFixture
{
    Q_OBJECT

private slots:
    // Prepares what is costly or can be shared: the running service, the two signing keys and the
    // package, whose answer stays the same for all tests.
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        QVERIFY(_service.start());
        QVERIFY(_signer.create(QDir(_dir.path()).filePath("release")));
        // A second key, unrelated to the release key, for an update whose signature is genuine but
        // made by the wrong signer.
        QVERIFY(_stranger.create(QDir(_dir.path()).filePath("stranger")));
        FakeAnswer package;
        package.content_type = "application/octet-stream";
        package.generated_size = PACKAGE_SIZE;
        // The service generates the package from its size. generated_sha256() and
        // generated_bytes() describe the same content, so tests can work out the checksum and the
        // bytes to expect.
        _service.set_answer(PACKAGE_PATH, package);
        write_recorder(QDir(_dir.path()).filePath("xdg-open"), QDir(_dir.path()).filePath("opened.txt"));
        write_recorder(QDir(_dir.path()).filePath("murmex"), QDir(_dir.path()).filePath("restarted.txt"));
        // The directory goes in front of the old PATH, so the recorder named xdg-open is found
        // before the desktop's real one, and the rest of the system's tools can still be found.
        qputenv("PATH", (_dir.path() + ":" + qEnvironmentVariable("PATH")).toUtf8());
        // Code and child processes that look for the session bus through this variable no longer
        // find the desktop of whoever runs the tests.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Qt runs this before each data row as well as before each plain test, so rows can't inherit
    // an ignored version, a record or a package from one another.
    void init()
    {
        qputenv("MURMEX_CONFIG_DIR", _dir.path().toUtf8());
        QFile::remove(QDir(_dir.path()).filePath("config.json"));
        QFile::remove(QDir(_dir.path()).filePath("opened.txt"));
        QFile::remove(QDir(_dir.path()).filePath("restarted.txt"));
        QFile::remove(QDir(_dir.path()).filePath("restarted.txt-new"));
        // Tests that play the installer overwrite the restart program with one that records to
        // restarted.txt-new. Putting the first recorder back lets the next test tell the old
        // program from the new one again.
        write_recorder(QDir(_dir.path()).filePath("murmex"), QDir(_dir.path()).filePath("restarted.txt"));
        // Packages and parts from an earlier test would otherwise be found by the next window.
        QDir(QDir(_dir.path()).filePath("murmex_updates")).removeRecursively();
    }

    // The rows cover when an update is offered and when the user hears about it. A manual check
    // that offers nothing ends in a message, while an automatic one with the same result changes
    // only the status line.
    void check_outcome_data()
    {
        QTest::addColumn<int>("http_status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("ignored");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("snack");
        const QString latest = "You are already on the latest version.";
        // The rows carry their changes as JSON text to fit a QByteArray column; the test parses
        // them again and builds the full answer from them.
        const auto body = [](nlohmann::json changes) { return QByteArray::fromStdString(changes.dump()); };
        QTest::newRow("offered") << 200 << body({}) << "" << false << true << " - Update ready"
                                 << "";
        QTest::newRow("ignored") << 200 << body({}) << "2.0.0" << true << false << " - Up to date" << latest;
        // A mandatory update is offered even though the user has ignored exactly this version.
        QTest::newRow("ignored but mandatory")
            << 200 << body({ { "mandatory", true } }) << "2.0.0" << false << true << " - Update ready"
            << "";
        // Ignoring 1.5.0 doesn't hide 2.0.0.
        QTest::newRow("later than the ignored one") << 200 << body({}) << "1.5.0" << false << true << " - Update ready"
                                                    << "";
        QTest::newRow("no download address")
            << 200 << body({ { "downloadUrl", "" } }) << "" << true << false << " - Up to date" << latest;
        QTest::newRow("nothing new, automatic")
            << 200 << body({ { "updateAvailable", false } }) << "" << false << false << " - Up to date"
            << "";
        QTest::newRow("nothing new, manual")
            << 200 << body({ { "updateAvailable", false } }) << "" << true << false << " - Up to date" << latest;
        QTest::newRow("failure, manual") << 503 << QByteArray("{}") << "" << true << false
                                         << " - Update check unavailable"
                                         << "Unable to check for updates right now.";
        QTest::newRow("failure, automatic")
            << 503 << QByteArray("{}") << "" << false << false << " - Update check unavailable"
            << "";
    }

    void check_outcome()
    {
        QFETCH(int, http_status);
        QFETCH(QByteArray, body);
        QFETCH(QString, ignored);
        QFETCH(bool, manual);
        QFETCH(bool, offered);
        QFETCH(QString, suffix);
        QFETCH(QString, snack);
        QVERIFY(
            config::update_settings([&](config::Settings &settings) { settings.ignored_update_version = ignored; }));
        FakeAnswer answer;
        answer.status = http_status;
        // Only a successful answer is built up into a full update body; for the 503 rows the text
        // is sent as it stands.
        answer.body = http_status == 200 ? update_body(nlohmann::json::parse(body.toStdString())) : body;
        _service.set_answer("/api/app-update", answer);

        open_window(false);
        // Counted per row, because the requests of earlier tests are still in the service's log.
        const int fetched_before = requests_for(PACKAGE_PATH);
        check(manual);

        QCOMPARE(_panel->notice_visible(), offered);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the call to status().
        QCOMPARE(_panel->status_text(), status(suffix.toUtf8().constData()));
        QCOMPARE(last_snack(), snack);
        // The button must come back after a failed check too, or the user couldn't try again.
        QVERIFY(_panel->check_enabled());
        if (offered) {
            QCOMPARE(_panel->headline(), QString("New version v2.0.0 is available."));
            QCOMPARE(_panel->notes_text(), QString("Performance and reliability improvements are ready."));
        }
        // Without auto-install nothing is fetched.
        QCOMPARE(requests_for(PACKAGE_PATH), fetched_before);
    }

    // Given both automatic switches on, when the offered update is not signed by the release key, then nothing is
    // fetched or opened, and a manual check says why.
    void unsigned_or_tampered_update_is_refused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QString bad = "The update's signature is not valid, so Murmex will not install it.";
        // The body is complete and signed first, and only then is the package's checksum replaced.
        // The new value still has the 64 characters of a SHA-256 digest, so it is the signature
        // that no longer fits and not the format.
        QByteArray tampered = update_body({});
        tampered.replace(FakeWebService::generated_sha256(PACKAGE_SIZE), QByteArray(64, 'f'));
        const QByteArray stranger_text = "{\"product\": \"murmex\"}\n";
        QTest::newRow("manifest changed after signing") << tampered << bad;
        QTest::newRow("unsigned") << update_body({ { "manifestSignature", "" } })
                                  << "The update is not signed, so Murmex will not install it.";
        QTest::newRow("no manifest at all")
            << update_body({ { "manifest", nullptr }, { "manifestSignature", nullptr } })
            << "The update is not signed, so Murmex will not install it.";
        QTest::newRow("signed by another key")
            << update_body({ { "manifest", stranger_text.toStdString() },
                             { "manifestSignature", _stranger.sign(stranger_text).toStdString() } })
            << bad;
        // The answer claims 9.0.0 while the signed manifest says 0.9.0. The refusal shows that the
        // signed version decides, so an old release can't be passed off as a new one by changing
        // the unsigned fields.
        QTest::newRow("older version, signed")
            << update_body({ { "latestVersion", "9.0.0" } }, {}, { { "version", "0.9.0" } })
            << "The signed update is not newer than this version, so Murmex will not install it.";
    }
    void unsigned_or_tampered_update_is_refused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        _service.set_answer("/api/app-update", { 200, body });
        open_window(true, true);
        const int fetched = requests_for(PACKAGE_PATH);
        check(true);
        QCOMPARE(last_snack(), message);
        QCOMPARE(_panel->status_text(), status(" - Update refused"));
        QVERIFY(!_panel->notice_visible());
        QVERIFY(!_panel->download_running());
        // The notice is hidden, so a user has no offer to click; calling the slot directly shows
        // that it refuses by itself as well.
        _panel->_install_update();
        QCOMPARE(requests_for(PACKAGE_PATH), fetched);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("opened.txt")));
    }

    void build_without_a_key_or_service_offers_no_updates_data()
    {
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("service");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("snack");
        QTest::newRow("no update key") << false << true << " - Updates unavailable in this build"
                                       << "This build of Murmex has no update key, so it offers no updates.";
        // The build's own address is empty unless it names one.
        QTest::newRow("no web service") << true << false << " - No update service configured"
                                        << "No update service configured";
    }

    void build_without_a_key_or_service_offers_no_updates()
    {
        QFETCH(bool, key);
        QFETCH(bool, service);
        QFETCH(QString, suffix);
        QFETCH(QString, snack);
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(true, true);
        // Both values are cleared after the window is open, so the check has to look at them when
        // it runs.
        if (!key)
            _panel->update_public_key.clear();
        if (!service)
            _panel->service_url.clear();
        // Counts requests to every address, since in these builds even the question whether there
        // is an update must not be sent.
        const auto before = _service.received().size();
        check(true);
        QCOMPARE(_service.received().size(), before);
        QCOMPARE(_panel->status_text(), status(suffix.toUtf8().constData()));
        QCOMPARE(last_snack(), snack);
        QVERIFY(!_panel->notice_visible());
    }

    // Given a system package with both automatic switches on, when an update is offered, then nothing is fetched
    // by itself; a click downloads the package and opens it, and nothing restarts.
    void package_install_leaves_updates_to_the_package_manager()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(true, true);
        // Set on the panel after open_window() and before the check, so that the automatic
        // download is already held back when the offer arrives.
        _panel->package_install = true;
        QSignalSpy closing(_window.get(), &SettingsWindow::close_requested);
        QSignalSpy downloads(_panel.get(), &UpdatePanel::download_finished);
        const int fetched = requests_for(PACKAGE_PATH);
        check(false);
        QVERIFY(_panel->notice_visible());
        QCOMPARE(_panel->status_text(), status(" - Update ready"));
        // A download that doesn't happen gives no signal to wait for, so the test allows one some
        // time to start and then compares the counts.
        QTest::qWait(300);
        QCOMPARE(requests_for(PACKAGE_PATH), fetched);

        _panel->open_update_download();
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 1, 20000);
        // The opener is a separate process that may still be writing, hence the retries. trimmed()
        // drops the line end after the recorded path.
        QTRY_COMPARE(read_all(QDir(_dir.path()).filePath("opened.txt")).trimmed(),
                     _panel->downloaded_package().toUtf8());
        QCOMPARE(last_snack(), QString("Opened downloaded update."));
        // Replacing the program is what triggers a restart after an automatic install. Here the
        // test does the same and expects neither an announcement nor a request to close.
        write_recorder(_panel->restart_program, QDir(_dir.path()).filePath("restarted.txt") + "-new");
        QTest::qWait(1500);
        QCOMPARE(closing.count(), 0);
        QCOMPARE(_panel->pending_text(), QString());
    }

    // Given both automatic switches on, the installer's launch and the restart that closes the window are each said
    // in the panel first, and Stop keeps them from happening.
    void automatic_steps_are_announced_and_can_be_stopped()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(true, true);
        // One minute is far longer than the test needs, so an announced step can't happen by
        // itself before it is stopped. It also fixes the texts: 60000 ms is shown as 60 seconds.
        _panel->announce_ms = 60000;
        QSignalSpy closing(_window.get(), &SettingsWindow::close_requested);
        QSignalSpy downloads(_panel.get(), &UpdatePanel::download_finished);
        _panel->_check_updates(false);
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 1, 20000);
        QCOMPARE(_panel->pending_text(), QString("The installer of v2.0.0 starts in 60 seconds."));
        // Cancels the pending launch but keeps the downloaded package, which the button installs
        // further down.
        _panel->stop_pending();
        QCOMPARE(_panel->pending_text(), QString());
        QTest::qWait(300);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("opened.txt")));

        // The button still installs; once the install has replaced the program, the restart is announced too.
        _panel->install_update();
        // A click is the user's own decision, so the installer starts without the 60 second
        // announcement.
        QTRY_VERIFY(QFile::exists(QDir(_dir.path()).filePath("opened.txt")));
        // Plays the installer by writing a new program over the old one, which the panel notices
        // and answers with the announced restart.
        write_recorder(_panel->restart_program, QDir(_dir.path()).filePath("restarted.txt") + "-new");
        QTRY_COMPARE_WITH_TIMEOUT(_panel->pending_text(),
                                  QString("Murmex restarts in 60 seconds to finish the update, closing this window."),
                                  10000);
        _panel->stop_pending();
        QTest::qWait(300);
        QCOMPARE(closing.count(), 0);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("restarted.txt-new")));
    }

    void switched_off_asks_only_when_manual()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(false);
        _window->setProperty("check_for_updates", false);
        // Setting the property from code is followed by an explicit call of the toggle's handler,
        // which brings the panel's status up to date.
        _panel->on_updates_toggle();
        QCOMPARE(_panel->status_text(), status(" - Disabled"));
        const auto before = _service.received().size();

        // The automatic check sends nothing and leaves the status without a suffix, where the
        // toggle had put "Disabled".
        check(false);
        QCOMPARE(_service.received().size(), before);
        QCOMPARE(_panel->status_text(), status(""));
        QVERIFY(!_panel->notice_visible());

        // A manual check is the user's explicit wish and goes out although the switch is off.
        check(true);
        QCOMPARE(_service.received().size(), before + 1);
        QVERIFY(_panel->notice_visible());
    }

    void check_now_during_a_check_does_nothing()
    {
        _service.set_answer("/api/app-update", { 200, update_body({ { "updateAvailable", false } }) });
        open_window(false);
        const auto before = _service.received().size();
        QSignalSpy finished(_panel.get(), &UpdatePanel::check_finished);
        // Starts the check without waiting, so the next lines run while it is still under way and
        // the button is disabled.
        _panel->_check_updates(false);
        QVERIFY(!_panel->check_enabled());
        // Calls the button's handler directly, past the disabled button, to show that the handler
        // ignores a second check too.
        _panel->_on_check_now();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        // Leaves time for a second check to finish, had one been started, before the counts are
        // compared.
        QTest::qWait(200);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(_service.received().size(), before + 1);
        QCOMPARE(last_snack(), QString()); // the automatic check finds nothing silently
    }

    void checksum_failure_is_never_launched()
    {
        // This checksum is part of the signed answer, so the signature is accepted and the
        // download goes ahead. The mismatch shows only once the package's own digest is compared
        // with it.
        _service.set_answer("/api/app-update", { 200, update_body({}, QString(64, QLatin1Char('0'))) });
        open_window(true, true);
        QSignalSpy downloads(_panel.get(), &UpdatePanel::download_finished);
        check(false);
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 1, 20000);

        QCOMPARE(_panel->status_text(), status(" - Download failed"));
        QCOMPARE(last_snack(), QString("Downloaded update failed checksum verification."));
        QVERIFY(_panel->downloaded_package().isEmpty());
        // The offer stays on the page after the failure, so the user can start the download again.
        QVERIFY(_panel->notice_visible());
        QTest::qWait(300);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("opened.txt")));
    }

    void install_now_downloads_first_and_once()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(false);
        check(true);
        QSignalSpy downloads(_panel.get(), &UpdatePanel::download_finished);
        const int fetched_before = requests_for(PACKAGE_PATH);

        // Install before a package is ready downloads it; the second transfer asked for meanwhile is ignored.
        _panel->_install_update();
        // Asked for while the first transfer is still running; the count below rises by one and
        // not by two.
        _panel->_open_update_download();
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 1, 20000);
        QCOMPARE(requests_for(PACKAGE_PATH), fetched_before + 1);
        QCOMPARE(_panel->status_text(), status(" - Package ready"));
        QCOMPARE(last_snack(), QString("Update package downloaded."));
        QCOMPARE(_panel->download_text(), "Downloaded: " + _panel->downloaded_package());
        QCOMPARE(read_all(_panel->downloaded_package()), FakeWebService::generated_bytes(0, PACKAGE_SIZE));
        // With auto-install off, a finished download must wait for a click, so the opener's record
        // has to stay absent.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("opened.txt")));

        // The same call as above now finds a verified package and launches it instead of
        // downloading.
        _panel->_install_update();
        QCOMPARE(_window->property("status_text").toString(), QString("Installer launched"));
        QCOMPARE(last_snack(), QString("Opened downloaded update."));
        QTRY_COMPARE(read_all(QDir(_dir.path()).filePath("opened.txt")).trimmed(),
                     _panel->downloaded_package().toUtf8());
    }

    // Given a verified package, when a later check offers a package that fails verification, then neither the old
    // nor the new package can be installed, and install is refused while the new download runs.
    void second_download_that_fails_verification_is_never_installed()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(false);
        check(true);
        QSignalSpy downloads(_panel.get(), &UpdatePanel::download_finished);
        _panel->_open_update_download();
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 1, 20000);
        const QString first = _panel->downloaded_package();
        QVERIFY(!first.isEmpty());

        // The same version is offered again with a checksum that the package can't match.
        _service.set_answer("/api/app-update", { 200, update_body({}, QString(64, QLatin1Char('0'))) });
        check(true);
        // The new check already drops the package verified earlier, before any new download
        // starts, so the old file can't be installed under the new offer.
        QVERIFY(_panel->downloaded_package().isEmpty());
        _panel->_open_update_download();
        QVERIFY(_panel->download_running());
        // Install is asked for in the middle of the transfer. It must answer with a message and
        // not fall back to the first package.
        _panel->_install_update();
        QCOMPARE(last_snack(), QString("The update is still downloading."));
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 2, 20000);
        QCOMPARE(last_snack(), QString("Downloaded update failed checksum verification."));
        QVERIFY(_panel->downloaded_package().isEmpty());

        _panel->_install_update(); // downloads again, and fails again
        QTRY_COMPARE_WITH_TIMEOUT(downloads.count(), 3, 20000);
        QTest::qWait(300);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("opened.txt")));
    }

    // Given a part left by a download that was cut off, when the window opens, then it is removed; and when the
    // window closes during a download, then that download's part goes with it.
    void parts_never_outlive_the_window()
    {
        // Ends the panel left by the test before, so the stale part created below is first met by
        // the window this test opens.
        _panel.reset();
        const QDir updates(QDir(_dir.path()).filePath("murmex_updates"));
        // Hidden files are listed too, so a part whose name starts with a dot would not be missed.
        const auto parts = [&] { return updates.entryList({ "*.part" }, QDir::Files | QDir::Hidden); };
        QVERIFY(QDir().mkpath(updates.path()));
        QFile stale(updates.filePath("murmex-1.5.0.AppImage.x1Y2z3.part"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        FakeAnswer slow;
        slow.content_type = "application/octet-stream";
        slow.body = FakeWebService::generated_bytes(0, 1000);
        // Delivers the body bit by bit, which keeps the transfer open long enough to see its part
        // file and to close the panel in the middle.
        slow.delivery = murmex::fakes::Delivery::drip;
        slow.drip_interval_ms = 50;
        _service.set_answer("/downloads/slow.AppImage", slow);
        _service.set_answer(
            "/api/app-update",
            { 200,
              update_body({ { "downloadUrl", (_service.base_url() + "/downloads/slow.AppImage").toStdString() } }) });

        open_window(false);
        check(true);
        QCOMPARE(parts(), QStringList());
        _panel->_open_update_download();
        QTRY_COMPARE_WITH_TIMEOUT(parts().size(), 1, 20000);
        // Destroying the panel stands for closing the window. The list is read straight afterwards
        // without retries, so the part must be gone by the time the destructor returns.
        _panel.reset();
        QCOMPARE(parts(), QStringList());
    }

    // Given both automatic switches on, opening the window hands the package to the desktop; the program restarts
    // only once the install has replaced its file.
    void automatic_chain_restarts_after_the_program_is_replaced()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(true, true);
        QSignalSpy closing(_window.get(), &SettingsWindow::close_requested);
        _panel->_check_updates(false);

        const QString package = QDir(_dir.path()).filePath("murmex_updates/murmex-2.0.0.AppImage");
        QTRY_COMPARE_WITH_TIMEOUT(read_all(QDir(_dir.path()).filePath("opened.txt")).trimmed(), package.toUtf8(),
                                  20000);
        QCOMPARE(_window->property("status_text").toString(), QString("Installer launched"));
        // Launching the installer alone must not close the window, because the program on disk is
        // still the old one.
        QCOMPARE(closing.count(), 0);

        write_recorder(_panel->restart_program, QDir(_dir.path()).filePath("restarted.txt") + "-new");
        QTRY_COMPARE_WITH_TIMEOUT(closing.count(), 1, 20000);
        // Only the replaced program records to this file, so its presence proves that the new one
        // was started and not the old.
        QTRY_VERIFY(QFile::exists(QDir(_dir.path()).filePath("restarted.txt-new")));
    }

    // Given a package handed to the desktop and not installed, when the window opens again, then it is neither
    // downloaded nor handed over again by itself, and the window stays open.
    void handed_over_package_is_not_handed_again()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(true, true);
        _panel->_check_updates(false);
        QTRY_VERIFY_WITH_TIMEOUT(!read_all(QDir(_dir.path()).filePath("opened.txt")).isEmpty(), 20000);
        const int fetched = requests_for(PACKAGE_PATH);

        // Two further openings, because the first one must not use up the memory that this package
        // was already handed over.
        for (int opening = 0; opening < 2; ++opening) {
            open_window(true, true);
            QSignalSpy closing(_window.get(), &SettingsWindow::close_requested);
            check(false);
            QVERIFY(!_panel->download_running());
            QVERIFY(_panel->notice_visible());
            QCOMPARE(_panel->status_text(), status(" - Update waiting to be installed"));
            QCOMPARE(closing.count(), 0);
        }
        QCOMPARE(requests_for(PACKAGE_PATH), fetched);
        // One line end means one recorded path, the one from the first window.
        QCOMPARE(read_all(QDir(_dir.path()).filePath("opened.txt")).count('\n'), 1);
    }

    // Given a widget that is still dictating (it outlives the close-when-idle request), when the update restarts
    // the program, then the new program waits for the widget to end and starts once it has, without a shell.
    void restart_waits_for_the_widget_to_end()
    {
        // A signal ignored by the shell stays ignored after exec, so sleep shrugs off USR1 as
        // well. exec also keeps the process id, so the id given to the panel and the later kill
        // both concern sleep itself.
        QProcess widget;
        // Ignores the request as a dictating widget puts it off.
        widget.start(QStringLiteral("/bin/sh"),
                     { QStringLiteral("-c"), QStringLiteral("trap '' USR1; echo ready; exec sleep 60") });
        // "ready" is printed after the trap is set. Without this wait the close request could
        // arrive earlier and end the process, and the restart would have nothing to wait for.
        QVERIFY(widget.waitForReadyRead(10000));
        open_window(false, true);
        _panel->widget_process = widget.processId();
        _panel->_restart_app();
        // Nothing is expected while the widget runs, so there is no condition to wait for.
        QTest::qWait(1000);
        QCOMPARE(widget.state(), QProcess::Running);
        QVERIFY(!QFile::exists(QDir(_dir.path()).filePath("restarted.txt")));
        // kill() sends SIGKILL, which can't be ignored as USR1 is.
        widget.kill();
        // Also reaps the child. Until then a finished process keeps its id as a zombie and could
        // still look alive to anyone checking by id.
        QVERIFY(widget.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(_dir.path()).filePath("restarted.txt")), 10000);
    }

    void ignored_version_is_skipped_next_time()
    {
        _service.set_answer("/api/app-update", { 200, update_body({}) });
        open_window(false);
        check(false);
        _panel->_ignore_update_version();
        QVERIFY(!_panel->notice_visible());
        QCOMPARE(_window->property("status_text").toString(), QString("Ignored v2.0.0"));
        // The version is kept in the settings file without the "v" that the texts put in front, so
        // the choice outlasts the window.
        QVERIFY(config::load()["ignored_update_version"] == "2.0.0");

        // The service still offers 2.0.0, so it is the ignored version that turns the same answer
        // into "Up to date".
        check(false);
        QVERIFY(!_panel->notice_visible());
        QCOMPARE(_panel->status_text(), status(" - Up to date"));
    }
};

// Runs under a QCoreApplication, so no display is needed, yet there is an event loop for the
// timers, network replies and processes that the waits depend on.
QTEST_GUILESS_MAIN(TestUpdatePanel)
#include "test_update_panel.moc"
