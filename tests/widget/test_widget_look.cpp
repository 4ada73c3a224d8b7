#include "core/speech_key_store.h"
#include "support/named_controls.h"
#include "widget/murmex_app.h"
#include "widget/widget_entry.h"

#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Murmex_WidgetPlugin)

using namespace murmex::widget;

// The widget's QML on the X server: icons from the bundled font, colours on screen, and a screenshot of each form
// and theme kept under tests/artifacts of the build.
class TestWidgetLook : public QObject
{
    Q_OBJECT

    QTemporaryDir _home;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    QQuickWindow *_window = nullptr;
    MurmexApp *_app = nullptr;

    void set_theme(const char *theme)
    {
        _app->cfg.theme = QLatin1String(theme) == QLatin1String("light") ? murmex::config::Theme::light
                                                                         : murmex::config::Theme::dark;
        if (_app->_apply_theme_globals())
            _app->_apply_theme_to_controls();
    }

    // A null image when the full form drew no new frame.
    QImage settled_grab()
    {
        // A new state or theme reaches the bars and the ring with the wave's next frame (every 280 ms at rest, none
        // in the compact form), which then eases for 120 ms; colour animations take 160 ms. A grab is taken once
        // that has passed and two grabs in a row agree.
        QSignalSpy ring(_app, &MurmexApp::ring_changed);
        QSignalSpy wave(_app, &MurmexApp::wave_changed);
        if (_app->is_minimized())
            QTest::qWait(600);
        else if (!QTest::qWaitFor([&] { return ring.count() + wave.count() > 0; }, 5000))
            return {};
        QTest::qWait(200);
        QImage previous;
        QImage current = _window->grabWindow();
        for (int i = 0; i < 20 && current != previous; ++i) {
            QTest::qWait(100);
            previous = current;
            current = _window->grabWindow();
        }
        return current;
    }

    void keep(const QImage &image, const QString &name)
    {
        const QDir dir(QStringLiteral(MURMEX_ARTIFACTS_DIR));
        QVERIFY(dir.mkpath("."));
        QVERIFY(image.save(dir.filePath(name + ".png")));
    }

    // The text item that draws a button's icon.
    QQuickItem *icon_of(const char *button)
    {
        auto *item = _window->findChild<QQuickItem *>(button);
        if (!item)
            return nullptr;

        for (QQuickItem *child : item->childItems()) {
            if (child->metaObject()->indexOfProperty("font") >= 0 && !child->property("text").toString().isEmpty())
                return child;
        }
        return nullptr;
    }

    static void fail_on_page_warnings()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/Murmex/")));
    }

private slots:
    // A window that reads something its controller does not have warns (and shows nothing there): any warning
    // from the window's files fails the test, from its loading on.
    void init() { fail_on_page_warnings(); }

    void initTestCase()
    {
        fail_on_page_warnings();
        QVERIFY(_home.isValid());
        qputenv("MURMEX_CONFIG_DIR", _home.path().toUtf8());
        // No speech key anywhere, as on a first start.
        qunsetenv("MISTRAL_API_KEY");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QQuickStyle::setStyle("Material");
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->addImportPath("qrc:/qt/qml");
        widget_entry(*_engine);
        QCOMPARE(_engine->rootObjects().size(), 1);
        _window = qobject_cast<QQuickWindow *>(_engine->rootObjects().first());
        QVERIFY(_window);
        _app = qobject_cast<MurmexApp *>(_window->property("app").value<QObject *>());
        QVERIFY(_app);
        _app->cfg.auto_minimize = false;
        _app->_cancel_auto_minimize_timer();
        QVERIFY(QTest::qWaitForWindowExposed(_window));
    }

    void cleanupTestCase() { _engine.reset(); }

    // Without a key the widget says so at start, with how to add one, before anyone presses Start.
    void says_at_start_that_no_key_is_stored()
    {
        QTRY_COMPARE(_app->status_text(), QString("No speech key"));
        QVERIFY(_app->snack_bar_visible());
        QVERIFY2(_app->snack_bar_text().contains("MISTRAL_API_KEY"), qPrintable(_app->snack_bar_text()));
        keep(_window->grabWindow(), "no-speech-key");
        _app->_dismiss_snack_bar();
    }

    void icons_are_single_glyphs_data()
    {
        QTest::addColumn<ActionState>("state");
        for (const ActionState state : { ActionState::start, ActionState::stop_recording, ActionState::stopping,
                                         ActionState::cancel_target, ActionState::copy_raw })
            QTest::newRow(qPrintable(label_of(state))) << state;
    }

    void icons_are_single_glyphs()
    {
        // An icon name drawn as letters (no font, no ligature) is several times wider than its size.
        QFETCH(ActionState, state);
        _app->show_action(state);
        for (const char *name : { "action_button", "minimized_action_button", "settings_btn", "minimize_btn" }) {
            QQuickItem *icon = icon_of(name);
            QVERIFY2(icon, name);
            const QFont font = icon->property("font").value<QFont>();
            QVERIFY2(icon->implicitWidth() <= font.pixelSize() * 1.3,
                     qPrintable(QString("%1 icon is %2 wide").arg(name).arg(icon->implicitWidth())));
            // The bundled font under its own family, never a system copy of the same font (often a slow web font).
            QCOMPARE(QFontInfo(font).family(), QString("Murmex Symbols"));
        }
    }

    void forms_and_themes_on_screen_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QString>("label");
        QTest::newRow("dark-full") << "dark" << false << "Start";
        QTest::newRow("light-full") << "light" << false << "Start";
        QTest::newRow("dark-minimized") << "dark" << true << "Start";
        QTest::newRow("light-minimized") << "light" << true << "Start";
        QTest::newRow("dark-full-recording") << "dark" << false << "Stop recording";
        QTest::newRow("light-full-recording") << "light" << false << "Stop recording";
    }

    void forms_and_themes_on_screen()
    {
        QFETCH(QString, theme);
        QFETCH(bool, minimized);
        QFETCH(QString, label);
        set_theme(theme.toLatin1().constData());
        const auto p = current_palette();
        const bool recording = label != "Start";
        _app->show_action(recording ? ActionState::stop_recording : ActionState::start);
        _app->_set_status(recording ? "Recording" : "Ready", recording ? p->TEXT : p->MUTED);
        _app->_set_aux_chip("Typing delayed", recording);
        _app->_set_minimized(minimized);
        const QSize size = minimized ? QSize(56, 56) : QSize(280, 56);
        QTRY_COMPARE(_window->size(), size);

        const QImage image = settled_grab();
        QVERIFY(!image.isNull());
        keep(image, QTest::currentDataTag());
        QCOMPARE(image.size(), size * _window->devicePixelRatio());
        if (minimized) {
            // The single button covers the shell: at its rim, between border and icon, its fill shows.
            QCOMPARE(image.pixelColor(28, 6), p->CARD_ACTIVE);
        } else {
            // Outside the rounded shell the window shows BG; inside it the shell's gradient starts from CARD.
            QCOMPARE(image.pixelColor(0, 0), p->BG);
            QVERIFY(image.pixelColor(30, 3) != p->BG);
        }
        _app->show_action(ActionState::start);
    }

    // A message shows in its own strip, which floats over other windows and never takes the keyboard focus.
    void message_strip_floats_without_focus()
    {
        auto *strip = _window->findChild<QQuickWindow *>("snack_bar");
        QVERIFY(strip);
        _app->show_snack_bar("Copied to clipboard");
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        const Qt::WindowFlags floating
            = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        QCOMPARE(strip->flags() & floating, floating);
        keep(strip->grabWindow(), "message-strip");
        _app->_dismiss_snack_bar();
        QTRY_VERIFY(!strip->isVisible());
    }

    // Every control of the widget's windows has a name a screen reader says; the buttons say what they do, and
    // show it as a tooltip when the pointer rests on them.
    void controls_name_themselves_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("name");
        const auto row = [](const char *tag, ActionState state, const char *button, const char *name) {
            QTest::newRow(tag) << int(state) << QString(button) << QString(name);
        };
        row("start", ActionState::start, "action_button", "Start dictation");
        row("stop", ActionState::stop_recording, "action_button", "Stop dictation");
        row("busy", ActionState::stopping, "action_button", "Working");
        row("cancel", ActionState::cancel_stop, "action_button", "Cancel");
        row("copy", ActionState::copy_raw, "action_button", "Copy the transcript");
        row("retry", ActionState::retry, "action_button", "Send the recording again");
        row("compact start", ActionState::start, "minimized_action_button", "Start dictation");
        row("settings", ActionState::start, "settings_btn", "Settings");
        row("close", ActionState::start, "minimize_btn", "Close Murmex");
    }

    void controls_name_themselves()
    {
        QFETCH(int, state);
        QFETCH(QString, button);
        QFETCH(QString, name);
        set_theme("dark");
        _app->show_action(ActionState(state));
        _app->show_snack_bar("Copied to clipboard");
        QStringList unnamed;
        murmex::testing::collect_unnamed_controls(_window->contentItem(), unnamed);
        for (auto *window : _window->findChildren<QQuickWindow *>())
            murmex::testing::collect_unnamed_controls(window->contentItem(), unnamed);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        _app->_dismiss_snack_bar();

        auto *item = _window->findChild<QQuickItem *>(button);
        QVERIFY(item);
        QCOMPARE(murmex::testing::accessible_name(item), name);
        QCOMPARE(item->property("tip").toString(), name);
    }

    // Given the full widget, when the pointer rests on a button, then the button takes a tint of its icon's colour
    // and the tooltip window shows its name above the pill; when the pointer leaves, both go.
    void hovered_button_shows_feedback_and_tooltip_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
    }

    void hovered_button_shows_feedback_and_tooltip()
    {
        QFETCH(QString, theme);
        set_theme(theme.toLatin1().constData());
        _app->show_action(ActionState::start);
        _app->_set_minimized(false);
        QTRY_COMPARE(_window->size(), QSize(280, 56));
        auto *settings = _window->findChild<QQuickItem *>("settings_btn");
        auto *tip = _window->findChild<QQuickWindow *>("hover_tip");
        QVERIFY(settings && tip);
        const QImage before = settled_grab();
        QVERIFY(!before.isNull());

        const QPoint centre = settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint();
        QTest::mouseMove(_window, centre);
        QTRY_VERIFY(settings->property("hovered").toBool());
        QTRY_VERIFY(tip->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(tip));
        QCOMPARE(tip->flags() & Qt::WindowDoesNotAcceptFocus, Qt::WindowDoesNotAcceptFocus);
        QTest::qWait(200); // the tint eases in
        const QImage hovered = _window->grabWindow();
        keep(hovered, theme + "-full-hover-settings");
        keep(tip->grabWindow(), theme + "-tooltip");
        // The tint shows inside the button, between its rim and its icon.
        const QPoint inside
            = settings->mapToScene(QPointF(6, settings->height() / 2)).toPoint() * _window->devicePixelRatio();
        QVERIFY(hovered.pixelColor(inside) != before.pixelColor(inside));

        QTest::mouseMove(_window, QPoint(2, 2));
        QTRY_VERIFY(!settings->property("hovered").toBool());
        QTRY_VERIFY(!tip->isVisible());
    }

    // The longest messages the widget shows are whole in the strip: it grows with them, never cutting them off.
    void long_messages_show_whole_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("missing key") << murmex::MISSING_SPEECH_KEY_MESSAGE;
        QTest::newRow("refused key")
            << "The speech service refused the API key. Enter a valid key in Settings > System > Runtime.";
        QTest::newRow("no mouse hook")
            << "Click-to-type needs a global mouse hook, which is missing on this system (an "
               "X11 session provides it).";
        QTest::newRow("unreadable settings file")
            << "config.json could not be read (line 3, column 14: unterminated string); using the defaults. "
               "Fix or delete the file to keep your settings.";
    }

    void long_messages_show_whole()
    {
        QFETCH(QString, message);
        auto *strip = _window->findChild<QQuickWindow *>("snack_bar");
        QVERIFY(strip);
        _app->show_snack_bar(message);
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        auto *text = strip->findChild<QQuickItem *>("snack_text");
        QVERIFY(text);
        QTRY_VERIFY(strip->height() >= text->property("contentHeight").toReal() + 14);
        QVERIFY(!text->property("truncated").toBool());
        QVERIFY(text->property("lineCount").toInt() >= 2);
        keep(strip->grabWindow(), QStringLiteral("message-strip-") + QTest::currentDataTag());
        _app->_dismiss_snack_bar();
        QTRY_VERIFY(!strip->isVisible());
    }

    // Given the widget at rest, when frames come, then only the ring and dot change; when it is compact or hidden,
    // then the loop neither ticks nor draws, and it resumes when the full form is back on screen.
    void draws_only_what_changes()
    {
        set_theme("dark");
        const auto p = current_palette();
        _app->show_action(ActionState::start);
        _app->_set_status("Ready", p->MUTED);
        _app->_set_aux_chip();
        _app->_set_minimized(false);
        QTRY_COMPARE(_window->size(), QSize(280, 56));
        QVERIFY(!settled_grab().isNull());

        auto *ring = _window->findChild<QQuickItem *>("pulse_ring");
        QVERIFY(ring);
        const QRectF indicator = ring->parentItem()->mapRectToScene(ring->parentItem()->boundingRect());
        const QImage first = _window->grabWindow();
        QRect changed;
        QSignalSpy ticks(_app, &MurmexApp::ring_changed);
        for (int i = 0; i < 6; ++i) {
            const int seen = ticks.count();
            QTRY_VERIFY(ticks.count() > seen);
            QTest::qWait(60);
            const QImage frame = _window->grabWindow();
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    if (frame.pixel(x, y) != first.pixel(x, y))
                        changed |= QRect(x, y, 1, 1);
        }
        QVERIFY(!changed.isEmpty());
        const QRectF allowed
            = QRectF(indicator.topLeft() * _window->devicePixelRatio(), indicator.size() * _window->devicePixelRatio())
                  .adjusted(-1, -1, 1, 1);
        QVERIFY2(allowed.contains(changed),
                 qPrintable(QString("changed %1,%2 %3x%4")
                                .arg(changed.x())
                                .arg(changed.y())
                                .arg(changed.width())
                                .arg(changed.height())));

        _app->_set_minimized(true);
        QTRY_COMPARE(_window->size(), QSize(56, 56));
        QVERIFY(!settled_grab().isNull());
        QSignalSpy frames(_window, &QQuickWindow::frameSwapped);
        ticks.clear();
        QTest::qWait(1500);
        QCOMPARE(ticks.count(), 0);
        QCOMPARE(frames.count(), 0);

        _app->_set_minimized(false);
        QTRY_VERIFY(ticks.count() > 0);
        QTRY_VERIFY(frames.count() > 0);

        _window->hide();
        QTRY_VERIFY(!_window->isVisible());
        QTest::qWait(300);
        ticks.clear();
        QTest::qWait(1000);
        QCOMPARE(ticks.count(), 0);
        _window->show();
        QTRY_VERIFY(ticks.count() > 0);
        QVERIFY(QTest::qWaitForWindowExposed(_window));
    }
};

QTEST_MAIN(TestWidgetLook)
#include "test_widget_look.moc"
