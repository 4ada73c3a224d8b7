#include "text/output_handler.h"

#include "platform/clipboard.h"
#include "platform/recording_typing_backend.h"
#include "platform/typing_backend.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <thread>
// Xlib's macros clash with Qt names, so it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace
{

const QByteArray TARGET_QML = R"(
import QtQuick
Window {
    width: 640; height: 480; visible: true; title: "murmex typing target"
    TextEdit { objectName: "field"; anchors.fill: parent; focus: true; textFormat: TextEdit.PlainText }
}
)";

// 300 characters drawn from every kind the layer must handle, more distinct off-keymap ones than the spare
// keycodes hold, so several keymap batches are typed.
QString mixed_text()
{
    const QStringList pool
        = { "a",  "Z",  "7",  "!",  "@",  "~",  " ", "é", "ß", "ñ", "€", "中", "文", "😀", "\n", "\t", "Ж",
            "λ",  "ü",  "ç",  "å",  "ø",  "ł",  "ő", "ț", "ğ", "я", "ω", "あ", "한", "🎉", "日", "本", "語",
            "字", "你", "好", "世", "界", "漢", "Ω", "∑", "→", "✓", "©", "ä",  "ö",  "ê", "î",  "ú" };
    QRandomGenerator random(20261215);
    QString text = "Start: é ß ñ € 中文 😀\n\tend.";
    for (qsizetype count = text.toUcs4().size(); count < 300; ++count)
        text += pool.at(random.bounded(pool.size()));
    return text;
}

// The core keymap as every X client sees it.
std::vector<KeySym> keymap()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    int min_keycode = 0, max_keycode = 0, per_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    KeySym *map = XGetKeyboardMapping(display, min_keycode, max_keycode - min_keycode + 1, &per_keycode);
    std::vector<KeySym> keysyms(map, map + (max_keycode - min_keycode + 1) * per_keycode);
    XFree(map);
    XCloseDisplay(display);
    return keysyms;
}

// The typing backend the session's kind chose, as the widget types with.
murmex::platform::TypingBackend &session_keys()
{
    return murmex::platform::session_typing_backend();
}

} // namespace

// Typing into a real Qt text field on the X server, as the dictation flows do it: from a worker thread while the
// target's own event loop runs.
class TestTyping : public QObject
{
    Q_OBJECT

    QQmlApplicationEngine _engine;
    QQuickWindow *_window = nullptr;
    QQuickItem *_field = nullptr;

    // Runs `work` on its own thread while this thread keeps serving the window and the clipboard.
    bool on_worker(const std::function<bool()> &work)
    {
        std::atomic<bool> finished { false };
        bool result = false;
        std::thread worker([&] {
            result = work();
            finished = true;
        });
        const bool ended = QTest::qWaitFor([&] { return finished.load(); }, 120000);
        worker.join();
        return ended && result;
    }

    QString field_text() const { return _field->property("text").toString(); }

private slots:
    void initTestCase()
    {
        _engine.loadData(TARGET_QML);
        QVERIFY(!_engine.rootObjects().isEmpty());
        _window = qobject_cast<QQuickWindow *>(_engine.rootObjects().first());
        QVERIFY(_window);
        _field = _window->findChild<QQuickItem *>("field");
        QVERIFY(_field);
    }

    void init()
    {
        _field->setProperty("text", QString());
        _window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(_window));
        QTRY_VERIFY(_field->hasActiveFocus());
    }

    void types_every_character_data()
    {
        QTest::addColumn<double>("interval");
        QTest::addColumn<bool>("in_pieces");
        QTest::newRow("0.01 s") << 0.01 << false;
        QTest::newRow("0.01 s, one delivery in pieces") << 0.01 << true;
    }

    // Given 300 mixed characters, when typed ten times over, as one text or as one delivery in pieces that may be
    // cancelled, then each run arrives exactly and the keymap is left as it was.
    void types_every_character()
    {
        QFETCH(double, interval);
        QFETCH(bool, in_pieces);
        const QString text = mixed_text();
        const std::vector<KeySym> keymap_before = keymap();
        QVERIFY(!keymap_before.empty());
        const std::atomic<bool> cancelled { false };
        for (int run = 0; run < 10; ++run) {
            _field->setProperty("text", QString());
            QVERIFY(on_worker([&] {
                return murmex::text::type_text(session_keys(), text, interval, in_pieces ? &cancelled : nullptr);
            }));
            QTRY_COMPARE_WITH_TIMEOUT(field_text(), text, 10000);
        }
        QVERIFY(keymap() == keymap_before);
    }

    // Given 300 mixed characters typed as one delivery, when it is cancelled before its third piece, then exactly
    // the first two pieces arrive and the keymap is left as it was.
    void cancel_between_pieces_stops_after_the_piece_under_way()
    {
        const QList<uint> points = mixed_text().toUcs4();
        const std::u32string text(points.begin(), points.end());
        const std::vector<KeySym> keymap_before = keymap();
        int asked = 0;
        QVERIFY(on_worker([&] { return session_keys().type_until(text, 0.0, [&] { return ++asked == 2; }); }));
        const QString expected = QString::fromStdU32String(text.substr(0, 2 * murmex::platform::TYPING_PIECE_CHARS));
        QTRY_COMPARE_WITH_TIMEOUT(field_text(), expected, 10000);
        QTest::qWait(200);
        QCOMPARE(field_text(), expected);
        QCOMPARE(asked, 2);
        QVERIFY(keymap() == keymap_before);
    }

    // Given Caps Lock on, when mixed-case text is typed, then it arrives as written and the lock stays on.
    void caps_lock_leaves_letters_alone()
    {
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto caps_locked = [&] {
            XkbStateRec state = {};
            XkbGetState(display, XkbUseCoreKbd, &state);
            return (state.locked_mods & LockMask) != 0;
        };
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, LockMask);
        XSync(display, False);
        QVERIFY(caps_locked());
        const bool typed = on_worker([] { return murmex::text::type_text(session_keys(), "aB é", 0.01); });
        const bool still_locked = caps_locked();
        XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
        XCloseDisplay(display);
        QVERIFY(typed);
        QTRY_COMPARE(field_text(), QString("aB é"));
        QVERIFY(still_locked);
    }

    // Given English and Russian layouts with Russian active, when English text with characters of both and of
    // neither is typed and then undone, then it arrives exactly, the undo reaches the target and Russian is still
    // the active layout.
    void any_active_layout_types_exactly()
    {
        QProcess query;
        query.start("setxkbmap", { "-query" });
        QVERIFY(query.waitForFinished(10000));
        const QString layout
            = QString::fromUtf8(query.readAllStandardOutput()).section("layout:", 1, 1).section('\n', 0, 0).trimmed();
        QVERIFY(!layout.isEmpty());
        QCOMPARE(QProcess::execute("setxkbmap", { "-layout", "us,ru" }), 0);
        Display *display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto restore = qScopeGuard([&] {
            XCloseDisplay(display);
            QProcess::execute("setxkbmap", { "-layout", layout });
        });
        const auto active_group = [&] {
            XkbStateRec state = {};
            XkbGetState(display, XkbUseCoreKbd, &state);
            return static_cast<int>(state.group);
        };
        XkbLockGroup(display, XkbUseCoreKbd, 1);
        XSync(display, False);
        QTRY_COMPARE(active_group(), 1);

        const QString text = "Please send the Q3 report by Friday. Привет, Ёж! é 中";
        QVERIFY(on_worker([&] { return murmex::text::type_text(session_keys(), text, 0.01); }));
        QTRY_COMPARE(field_text(), text);
        QCOMPARE(active_group(), 1);
        QVERIFY(on_worker([] { return murmex::text::send_shortcut(session_keys(), { "ctrl", "z" }); }));
        QTRY_VERIFY(field_text().isEmpty());
        QCOMPARE(active_group(), 1);
    }

    void carriage_returns_press_enter()
    {
        QVERIFY(on_worker([] { return murmex::text::type_text(session_keys(), "a\r\nb\rc", 0.01); }));
        QTRY_COMPARE(field_text(), QString("a\nb\nc"));
    }

    void shortcut_undoes_in_target()
    {
        QVERIFY(on_worker([] { return murmex::text::type_text(session_keys(), "undo me", 0.01); }));
        QTRY_COMPARE(field_text(), QString("undo me"));
        QVERIFY(on_worker([] { return murmex::text::send_shortcut(session_keys(), { "ctrl", "z" }); }));
        QTRY_VERIFY(field_text().isEmpty());
        QVERIFY(!murmex::text::send_shortcut(session_keys(), {}));
        QVERIFY(!murmex::text::send_shortcut(session_keys(), { "ctrl", "no-such-key" }));
    }

    void paste_gives_the_clipboard_back_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("another program's text") << "held by xclip, ünïcode ✓";
        QTest::newRow("empty clipboard") << "";
    }

    // Given a text of another program on the clipboard, or none, when mixed text with line breaks is pasted from a
    // worker thread, then it arrives exactly and the clipboard holds what it held before.
    void paste_gives_the_clipboard_back()
    {
        QFETCH(QString, held);
        QTemporaryDir dir;
        QProcess owner;
        if (held.isEmpty()) {
            QGuiApplication::clipboard()->clear();
        } else {
            QFile file(dir.filePath("held.txt"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(held.toUtf8());
            file.close();
            owner.setStandardOutputFile(QProcess::nullDevice());
            owner.start("xclip", { "-selection", "clipboard", "-i", file.fileName() });
            QVERIFY(owner.waitForFinished(10000));
        }
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), held);

        const QString text = "Grüße 中文 😀\n\tsecond line\r\n\nlast";
        QVERIFY(on_worker([&] { return murmex::text::paste_text(session_keys(), text); }));
        QTRY_COMPARE(field_text(), QString("Grüße 中文 😀\n\tsecond line\n\nlast"));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), held);
    }

    // Given a target that reads the clipboard on each paste chord, when two lines are pasted, then each line goes
    // as its own paste with Enter pressed between them, and the clipboard holds its earlier text afterwards.
    void paste_presses_enter_between_lines()
    {
        using murmex::platform::RecordingTypingBackend;
        RecordingTypingBackend keys;
        QStringList pasted;
        keys.on_chord([&](const std::vector<std::string> &chord) {
            if (chord != murmex::text::paste_keys())
                return;
            const auto content = murmex::platform::clipboard_content();
            if (!content)
                return;
            for (const auto &[format, bytes] : content->formats)
                if (format == "text/plain")
                    pasted << QString::fromStdString(bytes);
        });
        QVERIFY(on_worker([] { return murmex::text::copy_to_clipboard("held before"); }));
        QVERIFY(on_worker([&] { return murmex::text::paste_text(keys, "first\nsecond"); }));
        const std::vector<RecordingTypingBackend::Entry> expected
            = { { {}, murmex::text::paste_keys() }, { {}, { "enter" } }, { {}, murmex::text::paste_keys() } };
        QVERIFY(keys.entries() == expected);
        QCOMPARE(pasted, QStringList({ "first", "second" }));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("held before"));
    }

    // Given a worker thread, when it copies a text, then another X client reads that text from the clipboard.
    void clipboard_from_worker_thread()
    {
        const QString text = "clipboard ünïcode 中文 😀\nline two";
        QVERIFY(on_worker([&] { return murmex::text::copy_to_clipboard(text); }));
        QProcess xclip;
        xclip.start("xclip", { "-selection", "clipboard", "-o" });
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
        QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), text);
    }

    // Given no application window holding the focus, as after the target closed, when text is typed or pasted,
    // then no key is sent into the void and the call says the text did not arrive; the clipboard is left as it was.
    void text_without_a_focused_window_reports_failure()
    {
        QVERIFY(on_worker([] { return murmex::text::copy_to_clipboard("held before"); }));
        _window->hide();
        QTRY_VERIFY(!_window->isActive());
        QVERIFY(!on_worker([] { return murmex::text::type_text(session_keys(), "kept for later", 0.01); }));
        QVERIFY(!on_worker([] { return murmex::text::paste_text(session_keys(), "kept for later"); }));
        QProcess xclip;
        xclip.start("xclip", { "-selection", "clipboard", "-o" });
        QTRY_COMPARE_WITH_TIMEOUT(xclip.state(), QProcess::NotRunning, 10000);
        QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), QString("held before"));
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window));
        QVERIFY(field_text().isEmpty());
    }
};

QTEST_MAIN(TestTyping)
#include "test_typing.moc"
