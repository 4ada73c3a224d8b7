// Delivers 300 mixed characters (accents, CJK, emoji, line breaks, tabs) into real applications on the X display,
// in every typing mode and at shorter pauses, and prints per application and mode the runs that arrived exactly
// and the median seconds the delivery took. Targets: a Qt Quick text field (in this process), a Tk text widget,
// a GTK 3 text view, cat in an xterm, and a textarea in Chromium. Paste runs also count the runs after which the
// clipboard held what it held before. "Batch delivery" types as a Batch dictation does, in pieces that a cancel may
// stop between, with one keymap for the whole text; "a call per piece" is how it typed before. MURMEX_BENCH_RUNS sets
// the runs per case (default 3, which keeps the whole benchmark to about five minutes inside scripts/bench).
#include "platform/typing_backend.h"
#include "text/output_handler.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace
{

// Limits the wait for a delivered text to show up as well as the wait for a single answer from a
// helper or the browser.
constexpr int ARRIVAL_WAIT_MS = 5000;
constexpr int START_WAIT_MS = 30000;
// Put on the clipboard before each paste run and compared afterwards, to see whether pasting gave
// back the earlier content.
const QString SENTINEL = QStringLiteral("the user's own clipboard ✓");

// The fixed seed makes the text the same in each run of the program. Every pool entry is one code
// point, so `length` is the number of characters, while the QString is longer because emoji take
// two UTF-16 units.
QString mixed_text(int length)
{
    const QStringList pool
        = { "a",  "Z", "7", "!", " ", "é",  "ß",  "ñ", "€",  "中", "文", "😀",  "\n", "\t", "Ж",  "λ",
            "ü",  "ç", "å", "ø", "ł", "あ", "한", "🎉", "日", "本", "語", "字", "你", "好", "世", "界",
            "漢", "Ω", "∑", "→", "✓", "©",  "ä",  "ö", "ê",  "î",  "ú",  "ő",  "ț",  "q",  "e",  "r" };
    QRandomGenerator random(20261215);
    QString text;
    for (int i = 0; i < length; ++i)
        text += pool.at(random.bounded(pool.size()));
    return text;
}

// Runs `work` on a worker thread while this thread serves the Qt target and the clipboard.
bool on_worker(const std::function<bool()> &work)
{
    std::atomic<bool> finished { false };
    bool result = false;
    std::thread worker([&] {
        result = work();
        finished = true;
    });
    const bool ended = QTest::qWaitFor([&] { return finished.load(); }, 600000);
    worker.join();
    return ended && result;
}

// Blocks this thread for up to ten seconds without serving its events. A program that can't be
// started yields an empty string, which activate_window treats as no window or no match.
QString run_tool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Raises the window of that exact title and gives it the keyboard focus.
bool activate_window(const QString &title)
{
    QString id;
    const bool found = QTest::qWaitFor(
        [&] {
            // The anchors keep a window whose title merely contains this one from matching. The
            // title is used as a pattern, so it should hold no special characters. If several
            // windows match, the first line of the output is taken.
            id = run_tool("xdotool", { "search", "--onlyvisible", "--name", "^" + title + "$" }).section('\n', 0, 0);
            return !id.isEmpty();
        },
        START_WAIT_MS);
    if (!found)
        return false;
    run_tool("xdotool", { "windowactivate", "--sync", id });
    // Activation is a request to the window manager, so the focus is read back: keys sent before
    // it has moved would land in another window.
    return QTest::qWaitFor([&] { return run_tool("xdotool", { "getwindowfocus" }) == id; }, 5000);
}

// One application under test. main calls open() once; measure then runs clear(), the delivery,
// after_delivery() and repeated calls of text() for each run. Destroying the target closes a
// helper application. After a failed open() nothing but name() is used.
class Target
{
public:
    virtual ~Target() = default;
    virtual const char *name() const = 0;
    virtual bool open() = 0;
    // Empties the field and gives it the keyboard focus.
    virtual bool clear() = 0;
    // Polled until it matches, so reading must not change the field. An empty optional means the
    // field couldn't be read, which differs from an empty field.
    virtual std::optional<QString> text() = 0;
    // After the text went out: a terminal hands over its unfinished last line.
    virtual void after_delivery() { }
};

class QtQuickTarget : public Target
{
public:
    const char *name() const override { return "Qt Quick TextEdit"; }
    bool open() override
    {
        _engine.loadData(R"(
import QtQuick
Window {
    width: 640; height: 480; visible: true; title: "murmex bench qt"
    TextEdit { objectName: "field"; anchors.fill: parent; focus: true; textFormat: TextEdit.PlainText }
}
)");
        _window = qobject_cast<QQuickWindow *>(_engine.rootObjects().value(0));
        _field = _window ? _window->findChild<QQuickItem *>("field") : nullptr;
        // Null if the QML didn't load or the field wasn't found, which main reports as an
        // application that could not be started. Both pointers belong to objects the engine owns.
        return _field;
    }
    bool clear() override
    {
        _field->setProperty("text", QString());
        _window->requestActivate();
        // Checks the focus twice: Qt must see its window as active, and the X server must name it
        // as the focus window, as for the other targets.
        return QTest::qWaitForWindowActive(_window) && activate_window("murmex bench qt");
    }
    std::optional<QString> text() override { return _field->property("text").toString(); }

private:
    QQmlApplicationEngine _engine;
    QQuickWindow *_window = nullptr;
    QQuickItem *_field = nullptr;
};

// A helper program that takes "clear" and "get" on its standard input.
class LineTarget : public Target
{
public:
    LineTarget(const char *name, QString title, QString program, QStringList arguments)
        : _name(name)
        , _title(std::move(title))
        , _program(std::move(program))
        , _arguments(std::move(arguments))
    {
    }
    // Closing its input tells the helper to finish. If it hasn't ended after three seconds it is
    // killed, and the last wait lets it exit before the QProcess is destroyed.
    ~LineTarget() override
    {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(3000))
            _process.kill();
        _process.waitForFinished(3000);
    }
    const char *name() const override { return _name; }
    bool open() override
    {
        _process.start(_program, _arguments);
        return _process.waitForStarted(START_WAIT_MS) && activate_window(_title);
    }
    // The content of the reply doesn't matter here; one line back shows that the helper has
    // handled the command.
    bool clear() override { return ask("clear").has_value() && activate_window(_title); }
    std::optional<QString> text() override
    {
        const auto answer = ask("get");
        if (!answer || !answer->startsWith("text"))
            return std::nullopt;
        // The text comes as hex so that its line breaks and tabs fit on one line: "text 6869"
        // gives "hi". For an empty field the trimmed reply is just "text", mid(5) is empty, and
        // the result is an empty string instead of no value.
        return QString::fromUtf8(QByteArray::fromHex(answer->mid(5).toLatin1()));
    }

private:
    // Sends one command and takes one line as its answer. Nothing but the order links the two, so
    // a helper must reply with exactly one line per command. The wait runs the event loop, which
    // moves the data through the process pipes.
    std::optional<QString> ask(const QByteArray &command)
    {
        _process.write(command + "\n");
        if (!QTest::qWaitFor([&] { return _process.canReadLine(); }, ARRIVAL_WAIT_MS))
            return std::nullopt;
        return QString::fromUtf8(_process.readLine()).trimmed();
    }

    const char *_name;
    QString _title;
    QString _program;
    QStringList _arguments;
    QProcess _process;
};

// cat in an xterm appends what it reads to a file; Ctrl+D hands over a last line without its Enter.
class XtermTarget : public Target
{
public:
    ~XtermTarget() override
    {
        // The shell loop has no end of its own, so there is no orderly exit to wait for.
        _process.kill();
        _process.waitForFinished(3000);
    }
    const char *name() const override { return "xterm running cat"; }
    bool open() override
    {
        _file = _dir.filePath("typed.txt");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Makes the shell and cat work in UTF-8 whatever locale the user has.
        environment.insert("LC_ALL", "C.UTF-8");
        _process.setProcessEnvironment(environment);
        // The path arrives as $0 of the script, so it needs no quoting inside it. The loop starts
        // a new cat when Ctrl+D on an empty line ends the old one. Appending matters for clear():
        // after the file is cut to zero, the next write lands at its start and not at the old
        // offset.
        _process.start("xterm",
                       { "-u8", "-title", "murmex bench xterm", "-geometry", "100x30+0+0", "-e", "sh", "-c",
                         "while :; do cat >> \"$0\"; done", _file });
        return _process.waitForStarted(START_WAIT_MS) && activate_window("murmex bench xterm");
    }
    bool clear() override
    {
        QFile file(_file);
        // Truncates the file in place, because the running cat keeps it open; a new file under the
        // same name would stay empty.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && activate_window("murmex bench xterm");
    }
    std::optional<QString> text() override
    {
        QFile file(_file);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }
    void after_delivery() override
    {
        // If the text ends with a line break there is no pending line, and the key ends cat
        // instead; the shell loop then starts the next one.
        murmex::text::send_shortcut(murmex::platform::session_typing_backend(), { "ctrl", "d" });
    }

private:
    QTemporaryDir _dir;
    QString _file;
    QProcess _process;
};

// A textarea in Chromium (a window of its own, not headless), read through the DevTools protocol.
class ChromiumTarget : public Target
{
public:
    explicit ChromiumTarget(QString page)
        : _page(std::move(page))
    {
    }
    ~ChromiumTarget() override
    {
        // The browser is stopped here, before the members are destroyed, so that it no longer
        // writes to the profile directory when that is removed. It is asked to quit first and
        // killed if it is still there after five seconds.
        _socket.close();
        _process.terminate();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(3000);
    }
    const char *name() const override { return "Chromium textarea"; }
    bool open() override
    {
        // Port 0 lets the browser pick a free port, which it writes to a file in its profile. The
        // temporary profile also keeps this instance apart from a browser the user already has
        // open.
        _process.start("chromium",
                       { "--no-sandbox", "--user-data-dir=" + _profile.path(), "--no-first-run",
                         "--no-default-browser-check", "--password-store=basic", "--disable-gpu",
                         "--remote-debugging-port=0", "--window-position=0,0", "--window-size=640,480",
                         "--app=file://" + _page });
        if (!_process.waitForStarted(START_WAIT_MS))
            return false;
        const QString port_file = QDir(_profile.path()).filePath("DevToolsActivePort");
        QString port;
        const bool port_written = QTest::qWaitFor(
            [&] {
                QFile file(port_file);
                // The file may not exist yet or may still be empty, so it is opened anew on each
                // poll. The port is on its first line.
                if (file.open(QIODevice::ReadOnly))
                    port = QString::fromUtf8(file.readLine()).trimmed();
                return !port.isEmpty();
            },
            START_WAIT_MS);
        if (!port_written)
            return false;
        QString socket_url;
        QNetworkAccessManager network;
        const bool page_listed = QTest::qWaitFor(
            [&] {
                // Asked again until a page is listed. A refused or failed request leaves an empty
                // body, which parses to an empty list and leads to another try.
                std::unique_ptr<QNetworkReply> reply(
                    network.get(QNetworkRequest(QUrl("http://127.0.0.1:" + port + "/json/list"))));
                if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000))
                    return false;
                for (const auto &entry : QJsonDocument::fromJson(reply->readAll()).array())
                    if (entry.toObject()["type"].toString() == "page")
                        socket_url = entry.toObject()["webSocketDebuggerUrl"].toString();
                return !socket_url.isEmpty();
            },
            START_WAIT_MS);
        if (!page_listed)
            return false;
        // Connected before the socket opens, so no answer can be missed. Messages are just
        // collected here; evaluate() looks for its own among them.
        QObject::connect(&_socket, &QWebSocket::textMessageReceived,
                         [this](const QString &message) { _answers << message; });
        _socket.open(QUrl(socket_url));
        if (!QTest::qWaitFor([&] { return _socket.state() == QAbstractSocket::ConnectedState; }, START_WAIT_MS))
            return false;
        // Until the page has loaded, its field may not exist, so the state is polled before the
        // window is activated.
        return QTest::qWaitFor([&] { return evaluate("document.readyState") == "complete"; }, START_WAIT_MS)
            && activate_window("murmex bench chromium");
    }
    bool clear() override
    {
        // The window gets the focus first, then the script puts it on the field inside the page.
        // Getting 'ok' back shows that the script ran to its end.
        return activate_window("murmex bench chromium")
            && evaluate(
                   "(() => { const f = document.getElementById('field'); f.value = ''; f.focus(); return 'ok'; })()")
            == "ok";
    }
    std::optional<QString> text() override { return evaluate("document.getElementById('field').value"); }

private:
    // Runs an expression in the page and waits for the answer with the same id. An answer that
    // comes after its wait has ended stays in the list and is passed over by later calls, because
    // their ids differ.
    std::optional<QString> evaluate(const QString &expression)
    {
        const int id = ++_next_id;
        QJsonObject params { { "expression", expression }, { "returnByValue", true } };
        _socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject { { "id", id }, { "method", "Runtime.evaluate" }, { "params", params } })
                .toJson(QJsonDocument::Compact)));
        std::optional<QString> value;
        const bool answered = QTest::qWaitFor(
            [&] {
                for (qsizetype i = 0; i < _answers.size(); ++i) {
                    const QJsonObject answer = QJsonDocument::fromJson(_answers[i].toUtf8()).object();
                    // Ids start at 1, and a message without one reads as 0, so the browser's event
                    // messages don't match.
                    if (answer["id"].toInt() != id)
                        continue;
                    _answers.removeAt(i);
                    const QJsonValue result = answer["result"].toObject()["result"].toObject()["value"];
                    // An empty string is a valid answer, as from an emptied field; a value of
                    // another type, or none, counts as unreadable.
                    value = result.isString() ? std::optional<QString>(result.toString()) : std::nullopt;
                    return true;
                }
                return false;
            },
            ARRIVAL_WAIT_MS);
        return answered ? value : std::nullopt;
    }

    QString _page;
    QTemporaryDir _profile;
    QProcess _process;
    QWebSocket _socket;
    QStringList _answers;
    int _next_id = 0;
};

// How a text goes out: one call, one Batch delivery in cancellable pieces, or one call per piece (the Batch path
// before a delivery kept its keymap for the whole text).
enum class Calls { one, delivery, per_piece };

// One way to deliver the text. The label is printed and is also what MURMEX_BENCH_MODE is matched
// against; the interval is in seconds per character.
struct Mode {
    QString label;
    double interval; // below 0: paste
    Calls calls = Calls::one;
};

bool type_as(murmex::platform::TypingBackend &keys, const QString &text, const Mode &mode)
{
    // A cancel flag that stays false: passing it selects the cancellable delivery without stopping
    // it.
    static const std::atomic<bool> never { false };
    if (mode.calls == Calls::delivery)
        return murmex::text::type_text(keys, text, mode.interval, &never);
    if (mode.calls == Calls::one)
        return murmex::text::type_text(keys, text, mode.interval);
    const QList<uint> points = text.toUcs4();
    // Cuts by code point, so an emoji's two UTF-16 units stay in the same call.
    for (qsizetype start = 0; start < points.size();) {
        qsizetype end = std::min(start + qsizetype(murmex::platform::TYPING_PIECE_CHARS), points.size());
        // Moves the cut by one when it would fall inside a CR LF pair, so both go out in one call
        // instead of counting as two line breaks. `end` is at least 1 here, as `start` is not
        // negative and a piece holds characters.
        if (end < points.size() && points[end - 1] == '\r' && points[end] == '\n')
            ++end;
        if (!murmex::text::type_text(
                keys, QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + start), end - start),
                mode.interval))
            return false;
        start = end;
    }
    return true;
}

// `runs` counts the runs in which the field could be emptied, so it can be lower than the number
// asked for, down to 0/0. `first_miss` describes the first inexact run and is kept through later
// ones.
struct Figures {
    int exact = 0;
    int runs = 0;
    int clipboard_kept = 0;
    double median_seconds = 0;
    QString first_miss;
};

QString clipboard_text()
{
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

Figures measure(Target &target, const QString &text, const Mode &mode, int runs)
{
    Figures figures;
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        // Without an empty, focused field the keys could go elsewhere, so the run is left out of
        // the figures altogether.
        if (!target.clear())
            continue;
        const bool paste = mode.interval < 0;
        if (paste)
            murmex::text::copy_to_clipboard(SENTINEL);
        auto &keys = murmex::platform::session_typing_backend();
        QElapsedTimer timer;
        timer.start();
        // The return value is ignored: what counts is the text that arrives, which is compared
        // below. The time covers the delivery call, not the arrival of the last characters.
        on_worker([&] { return paste ? murmex::text::paste_text(keys, text) : type_as(keys, text, mode); });
        seconds.push_back(timer.elapsed() / 1000.0);
        on_worker([&] {
            target.after_delivery();
            return true;
        });
        std::optional<QString> arrived;
        // The application may still be handling queued keys, so its text is polled until it
        // matches. `arrived` keeps the last reading for the note on a miss.
        const bool exact = QTest::qWaitFor(
            [&] {
                arrived = target.text();
                return arrived == text;
            },
            ARRIVAL_WAIT_MS);
        ++figures.runs;
        if (exact) {
            ++figures.exact;
        } else if (figures.first_miss.isEmpty()) {
            const QString got = arrived.value_or(QStringLiteral("(unreadable)"));
            // `at` counts UTF-16 units and is turned into code points for the note. If "a😀b"
            // arrives as "a😀x", `at` stops at 3, those three units are two code points, and the
            // note says "first miss at code point 2 of 3, got 3".
            qsizetype at = 0;
            while (at < got.size() && at < text.size() && got[at] == text[at])
                ++at;
            figures.first_miss = QStringLiteral("first miss at code point %1 of %2, got %3")
                                     .arg(got.left(at).toUcs4().size())
                                     .arg(text.toUcs4().size())
                                     .arg(got.toUcs4().size());
        }
        // Checked after the wait for the text, which gives the paste time to put the old content
        // back.
        if (paste && clipboard_text() == SENTINEL)
            ++figures.clipboard_kept;
    }
    if (!seconds.empty()) {
        std::sort(seconds.begin(), seconds.end());
        // Three runs give index 1, the middle one; with four, index 2 is the upper of the middle
        // two.
        figures.median_seconds = seconds[seconds.size() / 2];
    }
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // A variable that is unset, not a number or 0 gives the default 3, and a negative one is
    // raised to 1. The text length below follows the same pattern.
    const int runs = std::max(1, qEnvironmentVariableIntValue("MURMEX_BENCH_RUNS") ?: 3);
    const QString targets_dir = QStringLiteral(MURMEX_BENCH_TARGETS);
    // MURMEX_BENCH_CHARS sets the text's length (default 300).
    const QString text = mixed_text(std::max(1, qEnvironmentVariableIntValue("MURMEX_BENCH_CHARS") ?: 300));
    QList<Mode> modes = {
        { "Compatible, Batch (0.03 s)", 0.03 },
        { "Compatible, Live (0.01 s)", 0.01 },
        { "0.005 s", 0.005 },
        { "0.002 s", 0.002 },
        { "0.001 s", 0.001 },
        { "Fast (0 s)", 0.0 },
        { "Fast, Batch delivery", 0.0, Calls::delivery },
        { "Fast, a call per piece", 0.0, Calls::per_piece },
        { "Paste", -1.0 },
    };

    std::vector<std::unique_ptr<Target>> targets;
    targets.push_back(std::make_unique<QtQuickTarget>());
    targets.push_back(std::make_unique<LineTarget>("Tk text", "murmex bench tk", "wish",
                                                   QStringList { targets_dir + "/tk_target.tcl" }));
    // The system's own Python carries the GTK bindings.
    targets.push_back(std::make_unique<LineTarget>("GTK 3 TextView", "murmex bench gtk", "/usr/bin/python3",
                                                   QStringList { targets_dir + "/gtk_target.py" }));
    targets.push_back(std::make_unique<XtermTarget>());
    targets.push_back(std::make_unique<ChromiumTarget>(targets_dir + "/textarea.html"));

    // MURMEX_BENCH_LOAD=1 keeps every core busy while the fast paces and the paste are measured, as on a machine
    // that compiles or renders meanwhile.
    const bool loaded = qEnvironmentVariableIntValue("MURMEX_BENCH_LOAD") == 1;
    // Declared before the threads that refer to it, and set to false at the end of main to stop
    // them.
    std::atomic<bool> load_running { loaded };
    std::vector<std::thread> load;
    if (loaded) {
        // Drops the two Compatible modes. Paste stays, because its interval of -1 is below the
        // limit.
        modes.erase(std::remove_if(modes.begin(), modes.end(), [](const Mode &m) { return m.interval >= 0.01; }),
                    modes.end());
        // hardware_concurrency() may return 0 when the number is unknown; at least one thread is
        // started then.
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            load.emplace_back([&] {
                // Volatile keeps the compiler from dropping the counting as work without effect.
                volatile unsigned long long spin = 0;
                while (load_running.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    std::printf("Typing fidelity%s: %lld mixed characters (accents, CJK, emoji, line breaks, tabs), %d runs per case\n",
                loaded ? " with every core kept busy" : "", static_cast<long long>(text.toUcs4().size()), runs);
    std::printf("%-20s %-28s %10s %12s %s\n", "application", "mode", "exact/runs", "median s", "notes");
    // MURMEX_BENCH_ONLY names one application (part of its name) to measure alone.
    const QString only = qEnvironmentVariable("MURMEX_BENCH_ONLY");
    for (auto &target : targets) {
        if (!only.isEmpty() && !QString::fromLatin1(target->name()).contains(only, Qt::CaseInsensitive))
            continue;
        if (!target->open()) {
            // One application that is not installed doesn't end the benchmark; the table gets a
            // line for it and goes on.
            std::printf("%-20s %-28s %10s\n", target->name(), "(could not be started)", "-");
            std::fflush(stdout);
            continue;
        }
        for (const Mode &mode : modes) {
            // MURMEX_BENCH_MODE names one mode (part of its label) to measure alone.
            if (const QString wanted = qEnvironmentVariable("MURMEX_BENCH_MODE");
                !wanted.isEmpty() && !mode.label.contains(wanted, Qt::CaseInsensitive))
                continue;
            // The slowest pace costs nine seconds a run: three runs tell enough.
            const int mode_runs = mode.interval >= 0.03 ? std::min(runs, 3) : runs;
            const Figures f = measure(*target, text, mode, mode_runs);
            QString notes = f.first_miss;
            if (mode.interval < 0)
                notes = QStringLiteral("clipboard kept %1/%2").arg(f.clipboard_kept).arg(f.runs)
                    + (notes.isEmpty() ? QString() : QStringLiteral("; ") + notes);
            const QString exact = QStringLiteral("%1/%2").arg(f.exact).arg(f.runs);
            std::printf("%-20s %-28s %10s %12.2f %s\n", target->name(), qPrintable(mode.label), qPrintable(exact),
                        f.median_seconds, qPrintable(notes));
            // Shows each line at once even when the output goes to a pipe or file, since a single
            // case can take many seconds.
            std::fflush(stdout);
        }
        // Closes this application before the next one opens, so that its window can't hold or take
        // back the keyboard focus.
        target.reset();
    }
    // Must come before the joins, because the load threads run until they see it.
    load_running = false;
    for (std::thread &spinner : load)
        spinner.join();
    return 0;
}
