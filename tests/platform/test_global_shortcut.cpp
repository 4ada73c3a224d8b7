#include "platform/global_shortcut.h"

#include <QProcess>
#include <QTest>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
// Xlib's macros clash with Qt names, so it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

using namespace murmex::platform;

namespace
{

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start("xdotool", arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

// A registered shortcut running on its own thread, recording what it reports.
class Recording
{
public:
    // `busy_after_press` keeps the shortcut's thread away from its events for a while after each press.
    explicit Recording(const std::string &text, std::chrono::milliseconds busy_after_press = {})
    {
        _shortcut = register_global_shortcut(*parse_key_combination(text), [this, busy_after_press](bool pressed) {
            {
                std::lock_guard lock(_mutex);
                _events.push_back(pressed);
            }
            if (pressed)
                std::this_thread::sleep_for(busy_after_press);
        });
        _thread = std::thread([this] { _shortcut->run(); });
    }
    ~Recording()
    {
        _shortcut->stop();
        _thread.join();
    }
    std::vector<bool> events()
    {
        std::lock_guard lock(_mutex);
        return _events;
    }

private:
    std::unique_ptr<GlobalShortcut> _shortcut;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<bool> _events;
};

// The keyboard repeating every 20 ms after 30 ms, for as long as it lives; the server's own rate after.
class FastRepeat
{
public:
    FastRepeat()
        : _display(XOpenDisplay(nullptr))
    {
        if (!_display)
            return;
        XGetKeyboardControl(_display, &_before);
        XkbGetAutoRepeatRate(_display, XkbUseCoreKbd, &_delay, &_interval);
        XkbSetAutoRepeatRate(_display, XkbUseCoreKbd, 30, 20);
        XAutoRepeatOn(_display);
        XSync(_display, False);
    }
    ~FastRepeat()
    {
        if (!_display)
            return;
        XkbSetAutoRepeatRate(_display, XkbUseCoreKbd, _delay, _interval);
        if (_before.global_auto_repeat == AutoRepeatModeOff)
            XAutoRepeatOff(_display);
        XCloseDisplay(_display);
    }

private:
    Display *_display;
    XKeyboardState _before = {};
    unsigned int _delay = 0;
    unsigned int _interval = 0;
};

} // namespace

class TestGlobalShortcut : public QObject
{
    Q_OBJECT

private slots:
    void combinations_read_and_write_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written"); // empty when the text is no combination
        QTest::addColumn<QString>("label");
        QTest::newRow("default") << "ctrl+shift+space"
                                 << "ctrl+shift+space"
                                 << "Ctrl+Shift+Space";
        QTest::newRow("case, spaces, other order") << " Shift + CTRL+Space "
                                                   << "ctrl+shift+space"
                                                   << "Ctrl+Shift+Space";
        QTest::newRow("other names of modifiers") << "control+option+cmd+f9"
                                                  << "ctrl+alt+super+f9"
                                                  << "Ctrl+Alt+Super+F9";
        QTest::newRow("a key alone") << "pageup"
                                     << "pageup"
                                     << "PageUp";
        QTest::newRow("modifiers only") << "ctrl+shift"
                                        << ""
                                        << "";
        QTest::newRow("two keys") << "ctrl+a+b"
                                  << ""
                                  << "";
        QTest::newRow("empty part") << "ctrl++space"
                                    << ""
                                    << "";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "";
    }

    void combinations_read_and_write()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        QFETCH(QString, label);
        const auto combination = parse_key_combination(text.toStdString());
        QCOMPARE(combination.has_value(), !written.isEmpty());
        if (combination) {
            QCOMPARE(QString::fromStdString(key_combination_text(*combination)), written);
            QCOMPARE(QString::fromStdString(key_combination_label(*combination)), label);
        }
    }

    // Given the shortcut registered, when it is pressed anywhere, with Caps Lock on, and held while the key
    // repeats, then each press and each release is reported once, and the keyboard stays free while it is held.
    void presses_and_releases_reach_the_callback()
    {
        Recording recording("ctrl+shift+space");
        xdotool({ "key", "ctrl+shift+space" });
        QTRY_COMPARE(recording.events(), (std::vector<bool> { true, false }));

        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
        XSync(display, False);
        xdotool({ "key", "ctrl+shift+space" });
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
        XCloseDisplay(display);
        QTRY_COMPARE(recording.events(), (std::vector<bool> { true, false, true, false }));

        xdotool({ "keydown", "ctrl+shift+space" });
        QTRY_COMPARE(recording.events().size(), std::size_t(5));
        // while it is held, the keyboard is free, so keys typed meanwhile reach the focused window
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        QCOMPARE(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync, CurrentTime),
                 GrabSuccess);
        XUngrabKeyboard(other, CurrentTime);
        XCloseDisplay(other);
        QTest::qWait(1000); // longer than the keyboard's repeat delay
        xdotool({ "keyup", "space" });
        xdotool({ "keyup", "ctrl+shift" });
        QTRY_COMPARE(recording.events(), (std::vector<bool> { true, false, true, false, true, false }));
    }

    // Given a key that repeats fast and a shortcut thread slow to read its events (a loaded machine), when the
    // user lets go while a repeated press has taken the keyboard again, then the release is still reported.
    void a_release_during_a_repeat_is_reported()
    {
        FastRepeat repeat;
        Recording recording("ctrl+shift+space", std::chrono::milliseconds(1500));
        xdotool({ "keydown", "ctrl+shift+space" });
        QTRY_COMPARE(recording.events(), (std::vector<bool> { true }));
        QTest::qWait(300);
        xdotool({ "keyup", "space" });
        xdotool({ "keyup", "ctrl+shift" });
        QTRY_COMPARE_WITH_TIMEOUT(recording.events(), (std::vector<bool> { true, false }), 5000);
    }

    // Given another program holding the combination, when Murmex registers it, then the error says so; once it is
    // free again, the registration works.
    void a_combination_held_elsewhere_is_named()
    {
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode space = XKeysymToKeycode(other, XStringToKeysym("space"));
        XGrabKey(other, space, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        XSync(other, False);
        try {
            register_global_shortcut(*parse_key_combination("ctrl+shift+space"), {});
            QFAIL("registered a combination another program holds");
        } catch (const ShortcutError &error) {
            QCOMPARE(QString(error.what()), QString("Shortcut Ctrl+Shift+Space is in use by another program."));
        }
        XCloseDisplay(other);
        QVERIFY(register_global_shortcut(*parse_key_combination("ctrl+shift+space"), {}));

        try {
            register_global_shortcut(*parse_key_combination("ctrl+nosuchkey"), {});
            QFAIL("registered an unknown key");
        } catch (const ShortcutError &error) {
            QVERIFY2(QString(error.what()).contains("does not have"), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestGlobalShortcut)
#include "test_global_shortcut.moc"
