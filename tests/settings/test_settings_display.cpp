/*
 * Opens the whole settings window on a display and checks it by object name, by backend()
 * properties and by pixels of grabbed frames. initTestCase() runs once: it prepares the fixture,
 * starts a local web service and loads it with an update answer signed by a signer made for the
 * run. A test then passes its settings to open_window(), and cleanup() drops the engine before the
 * next test or data row. The update service matters to the screenshot test alone; the others use
 * default settings. The screenshots stay in the folder named by MURMEX_SETTINGS_ARTIFACTS.
 */
#include "core/app_info.h"
#include "core/config.h"
#include "core/speech_key_store.h"
#include "fakes/fake_web_service.h"
#include "fakes/release_signer.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"
#include "settings_display_fixture.h"
#include "support/named_controls.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

namespace config = murmex::config;
using config::Record;

namespace
{

// Ids passed to activate_tab and used in the screenshot file names. A tab left out here gets no
// screenshot.
const QStringList TABS = { "general", "audio", "text", "history", "system", "about" };

// Adds up the differences of the three channels and ignores alpha. Ten off in each channel gives
// 30 and passes; fourteen off gives 42 and fails.
bool close_to(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

} // namespace

// The real window on the X server: a screenshot of every tab in both themes, the controls' names, and what the
// window shows as it is used.
class TestSettingsDisplay : public murmex::testing::SettingsDisplayFixture
{
    Q_OBJECT

    QString _artifacts;
    murmex::fakes::FakeWebService _service;
    murmex::fakes::ReleaseSigner _signer;

private slots:
    void initTestCase()
    {
        prepare();
        QVERIFY(_service.start());
        QVERIFY(_signer.create(QDir(_dir.path()).filePath("release")));
        // The manifest is turned into bytes once, and those same bytes are signed and sent.
        // Serialising it a second time for the answer could change them, and then the signature
        // would not match.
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
        _artifacts = QStringLiteral(MURMEX_SETTINGS_ARTIFACTS);
        // mkpath() also succeeds when the folder exists, so a later run writes over the earlier
        // images.
        QVERIFY(QDir().mkpath(_artifacts));
    }

    void init() { fail_on_page_warnings(); }

    // Runs after a data row too, so the dark and light rows get separate windows.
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
        // Starting from the defaults leaves just these keys different; the dictionary and
        // replacement entries give the pages something to show.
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
        // Address and key are set before the manual check starts. The manifest was signed by
        // _signer, so it can be verified with that signer's public key and not with another.
        updates->service_url = _service.base_url();
        updates->update_public_key = _signer.public_key();
        updates->_check_updates(true);
        QTRY_VERIFY_WITH_TIMEOUT(updates->notice_visible(), 20000);
        QCOMPARE(window->size(), QSize(500, 650));
        QVERIFY(window->flags() & Qt::FramelessWindowHint);
        // Taken from the open window, so it is the accent of this row's theme.
        const QColor accent_alt = qobject_cast<murmex::settings::SettingsWindow *>(backend())->color("ACCENT_ALT");

        for (const QString &tab : TABS) {
            QVERIFY(QMetaObject::invokeMethod(backend(), "activate_tab", Q_ARG(QString, tab)));
            QTest::qWait(150); // let the scene render the page before grabbing it
            const QImage shot = window->grabWindow();
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(QDir(_artifacts).filePath(QStringLiteral("settings-%1-%2.png").arg(theme, tab))));
            auto *content = item(window, "content_area");
            // How far the page reaches past the view. With 900 of content in a view of 500 this is
            // 400, and scrolling to 400 puts the last 500 on screen.
            const qreal overflow = content->property("contentHeight").toReal() - content->height();
            if (overflow > 0) {
                content->setProperty("contentY", overflow);
                QTest::qWait(150);
                QVERIFY(window->grabWindow().save(
                    QDir(_artifacts).filePath(QStringLiteral("settings-%1-%2-end.png").arg(theme, tab))));
                // Back to the top, since the switch measurement below takes contentY to be 0.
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
            // Measured after the scroll, like the grab. Ten in from the right end at half height
            // falls on the knob of a switch that is on; one that is off has its knob at the other
            // end.
            const QPointF knob = indicator->mapToScene(QPointF(indicator->width() - 10, indicator->height() / 2));
            const qreal ratio = view.devicePixelRatio();
            // The scene uses logical units and the image device pixels: at a ratio of 2 the point
            // (400, 300) is pixel (800, 600).
            const QColor seen = view.pixelColor((knob * ratio).toPoint());
            content->setProperty("contentY", 0);
            QVERIFY2(close_to(seen, accent_alt), qPrintable("knob pixel " + seen.name()));
        }
    }

    // Every control on every tab has a name a screen reader says, and every control a pointer rests on shows a
    // tooltip (a text field shows its hint, when it has one).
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
        // A std::function, because the lambda calls itself through the captured name. It does not
        // test visibility, so controls on the pages now hidden are checked too.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *root) {
            for (QQuickItem *child : root->childItems()) {
                walk(child);
                // inherits() compares class names up the whole chain, so types built in QML on
                // these controls count as well, and no private Qt Quick header is needed.
                const bool control = child->inherits("QQuickAbstractButton") || child->inherits("QQuickSlider")
                    || child->inherits("QQuickComboBox");
                // Disabled controls are passed over; Save is one, as it is off in a window just
                // opened.
                if (!control || !child->isEnabled())
                    continue;
                // The attached ToolTip is a child object of its control.
                QString tip;
                for (QObject *attached : child->children()) {
                    if (attached->inherits("QQuickToolTipAttached"))
                        tip = attached->property("text").toString();
                }
                // Empty both when no ToolTip is attached and when its text is empty.
                if (tip.isEmpty())
                    without_tip << murmex::testing::accessible_name(child);
            }
        };
        walk(window->contentItem());
        QVERIFY2(without_tip.isEmpty(), qPrintable(without_tip.join(", ")));

        // The walks above find missing names; these pairs find wrong ones.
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
        // Two presses on one spot within this interval count as a double click, so wait it out,
        // with 100 ms to spare, before pressing again.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        click(hold);
        QTRY_VERIFY(!save->isEnabled());
        QCOMPARE(backend()->property("status_text").toString(), QString("No changes to save"));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
        // The third click leaves the switch changed, so that there is something to save.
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
        // boundingRect() is in the item's own coordinates; mapping the three areas to the scene
        // makes them comparable.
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
        // Expected colours come from the window's own palette table, so changing a colour there
        // needs no change here.
        const auto palette = [](const char *theme, const char *name) {
            return QColor(murmex::settings::THEME_PALETTES().value(theme).value(name).toString());
        };
        QQuickItem *header = item(window, "header_bar");
        QVERIFY(header);
        const QPoint inside_header = header->mapToScene(QPointF(header->width() / 2, 4)).toPoint();
        QImage shot = window->grabWindow();
        QVERIFY(close_to(shot.pixelColor(3, 300), palette("dark", "BG")));
        QVERIFY(close_to(shot.pixelColor(inside_header), palette("dark", "SURFACE")));

        // Save is not clicked: the switch alone has to change the theme shown.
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
        QTest::newRow("server address") << "The server address must start with http:// or https:// and name a host, "
                                           "such as http://127.0.0.1:8080/v1."
                                        << "The server address must start with http:// or https:// and name a host, "
                                           "such as http://127.0.0.1:8080/v1.";
        // Uses the program's constant, so this row follows its wording.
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
        // The notices are put in directly, so the test needs neither a broken keychain nor a bad
        // address.
        settings->set_status(status, murmex::settings::WARNING);
        settings->_show_snack(message);
        QQuickItem *line = item(window, "status_text");
        QQuickItem *bar = item(window, "message_bar");
        QVERIFY(line && bar);
        QTRY_VERIFY(bar->isVisible());
        QTest::qWait(150);
        QVERIFY(!line->property("truncated").toBool());
        // Needing two lines shows the notice is too long for one at this width; without that the
        // other checks would prove little.
        QVERIFY(line->property("lineCount").toInt() >= 2);
        QVERIFY(line->height() >= line->property("contentHeight").toReal());
        // The text item is found by what it shows, among the bar's direct children, and stays null
        // when none shows the message.
        QQuickItem *bar_text = nullptr;
        for (QQuickItem *child : bar->childItems()) {
            if (child->property("text").toString() == message)
                bar_text = child;
        }
        QVERIFY(bar_text);
        QVERIFY(!bar_text->property("truncated").toBool());
        QVERIFY(bar_text->height() >= bar_text->property("contentHeight").toReal());
        // The data tag keeps one image per row, such as settings-long-notice-keychain.png.
        QVERIFY(window->grabWindow().save(
            QDir(_artifacts).filePath(QStringLiteral("settings-long-notice-%1.png").arg(QTest::currentDataTag()))));
    }
};

// The class has Q_OBJECT in a .cpp file, so its .moc is included at the end, after the
// declaration.
QTEST_MAIN(TestSettingsDisplay)
#include "test_settings_display.moc"
