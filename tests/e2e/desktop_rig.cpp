/*
 * Runs real programs as child processes on a live desktop and reads back what they leave in one
 * temporary folder. The constructor readies the fake web service and the silent streams; from then
 * on each program started to keep running is owned by `_processes` until the destructor ends it.
 * Short tool calls block and hand back their output, while results arrive through the event log,
 * the target's text and key files and screen grabs. The extra environment, the target platform and
 * the missing microphone are read when a process starts, so set them before the start they should
 * affect.
 */
#include "e2e/desktop_rig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>

namespace murmex::e2e
{

namespace
{

// In microseconds, so 100 ms: five times the 20 ms the silent streams ask for, which leaves room
// for a sink that settles somewhat higher.
constexpr long long LIVE_LATENCY_USEC = 100000;

// True once the sink works in short blocks, so that what is played into it reaches its monitor at once.
bool sink_is_live(const QString &sink)
{
    const QString listing = DesktopRig::run(
        QStringLiteral("pactl"), { QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("sinks") });
    // With exceptions off, unreadable output such as the empty text of a failed pactl becomes a
    // discarded value, which is no array and so counts as not live yet.
    const auto sinks = nlohmann::json::parse(listing.toStdString(), nullptr, false);
    if (!sinks.is_array())
        return false;
    for (const auto &entry : sinks) {
        if (entry.value("name", "") != sink.toStdString() || !entry.contains("latency"))
            continue;
        const auto &latency = entry["latency"];
        // Both the requested and the measured latency must be short. A missing field defaults to
        // 100001, one above the limit, and so counts as too slow.
        return latency.value("configured", LIVE_LATENCY_USEC + 1) <= LIVE_LATENCY_USEC
            && latency.value("actual", LIVE_LATENCY_USEC + 1) <= LIVE_LATENCY_USEC;
    }
    // A sink that is not listed, or is listed without a latency, is not live, and the caller keeps
    // polling.
    return false;
}

} // namespace

DesktopRig::DesktopRig()
{
    QDir(_dir.path()).mkpath(QStringLiteral("tmp"));
    // Owner-only access matters because this folder can also serve as XDG_RUNTIME_DIR, which the
    // XDG specification requires to be closed to other users.
    QFile::setPermissions(temp_folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    web->start();
    // Kept as a copy because stop_web_service() destroys the service, while murmex_environment()
    // still hands out the address for later starts.
    _web_url = web->base_url();
    Json runtime = { { "channel", "stable" },
                     { "platform", "linux" },
                     { "inRollout", true },
                     { "rolloutPercent", 100 },
                     { "featureFlags", { { "voiceCommands", true }, { "autoFallback", true } } },
                     { "runtime",
                       { { "liveRetryLimit", 2 },
                         { "commandSetVersion", "v1" },
                         { "silenceTrimEnabled", true },
                         { "endpointingMode", "balanced" } } } };
    fakes::FakeAnswer answer;
    answer.body = QByteArray::fromStdString(runtime.dump());
    web->set_answer(QStringLiteral("/api/runtime-config"), answer);
    _keep_sinks_live();
}

// Starts one endless player per sink, then blocks until both sinks are live or about ten seconds
// have passed. Running out of time raises no error.
void DesktopRig::_keep_sinks_live()
{
    // An idle null sink renders two seconds ahead, so speech played into it reaches its monitor late, or never
    // for a recording that starts in between. A silent stream that asks for a short latency keeps both virtual
    // devices as prompt as a sound card for the rig's whole life.
    const QStringList sinks = { QStringLiteral("speaker"), QStringLiteral("micfeed") };
    for (const QString &sink : sinks) {
        auto process = std::make_unique<QProcess>();
        // /dev/zero never ends and zero samples are silence, so the stream lasts until the
        // destructor stops it.
        process->setStandardInputFile(QStringLiteral("/dev/zero"));
        process->start(QStringLiteral("pacat"),
                       { QStringLiteral("--playback"), QStringLiteral("--device=") + sink,
                         QStringLiteral("--latency-msec=20"), QStringLiteral("--format=s16le"),
                         QStringLiteral("--rate=16000"), QStringLiteral("--channels=1") });
        process->waitForStarted(10000);
        _processes.push_back(std::move(process));
    }
    QElapsedTimer clock;
    clock.start();
    // The clock is read only after a round of pactl calls, so a slow pactl can stretch the wait
    // beyond ten seconds.
    while (!std::all_of(sinks.begin(), sinks.end(), sink_is_live) && clock.elapsed() < 10000)
        QThread::msleep(100);
}

// The body runs before the members are destroyed, so the folder and its logs still exist here
// while the children are stopped.
DesktopRig::~DesktopRig()
{
    // What a failed run leaves to go on once the folder is gone: the session's events and the programs' errors.
    if (QTest::currentTestFailed()) {
        qWarning().noquote() << "events:" << event_types().join(QLatin1Char(' '));
        QFile events(QDir(_dir.path()).filePath(QStringLiteral("reliability_events.jsonl")));
        if (events.open(QIODevice::ReadOnly))
            qWarning().noquote() << "event log:" << QString::fromUtf8(events.readAll()).right(3000);
        for (const auto &process : _processes)
            qWarning().noquote() << QFileInfo(process->program()).fileName()
                                 << "said:" << QString::fromUtf8(process->readAllStandardError()).right(3000);
    }
    // Newest first: the widget goes before the windows it types into.
    for (auto it = _processes.rbegin(); it != _processes.rend(); ++it) {
        QProcess &process = **it;
        // A finished QProcess reports process ID 0, which would be no use as a parent ID for pkill
        // below.
        if (process.state() == QProcess::NotRunning)
            continue;
        // A settings window opened from the widget is a process of its own and would outlive it.
        run(QStringLiteral("pkill"), { QStringLiteral("-P"), QString::number(process.processId()) });
        // This must follow the pkill: `-P` matches on the parent ID, and children get a new parent
        // once theirs has exited.
        process.terminate();
        // Each process gets five seconds to end by itself before it is killed, so a stuck one
        // delays the teardown but cannot block it for good.
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

QString DesktopRig::missing_parts()
{
    QStringList missing;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        missing << QStringLiteral("DISPLAY");
    // Either variable will do: PULSE_SERVER names the server, and without it the client library
    // looks for a socket in the runtime folder. No connection is tried here.
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        missing << QStringLiteral("PulseAudio");
    for (const char *tool : { "xdotool", "xclip", "espeak-ng", "sox", "paplay", "pactl" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    if (qEnvironmentVariableIsEmpty("MURMEX_BINARY") || qEnvironmentVariableIsEmpty("MURMEX_TARGET_WINDOW"))
        missing << QStringLiteral("MURMEX_BINARY and MURMEX_TARGET_WINDOW");
    return missing.join(QStringLiteral(", "));
}

QString DesktopRig::config_path() const
{
    return QDir(_dir.path()).filePath(QStringLiteral("config.json"));
}

QString DesktopRig::temp_folder() const
{
    return QDir(_dir.path()).filePath(QStringLiteral("tmp"));
}

void DesktopRig::write_config(const Json &overrides) const
{
    Json record = { { "mode", "Batch" },
                    { "source", "mic" },
                    { "theme", "dark" },
                    { "auto_minimize", false },
                    { "check_for_updates", false },
                    { "send_reliability_events", false } };
    // Merges top-level keys only: an override of "mode" leaves the other five defaults alone, but
    // an object given as a value replaces the old value whole.
    for (const auto &[key, value] : overrides.items())
        record[key] = value;
    QFile file(config_path());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(record.dump(2)));
}

Json DesktopRig::read_config() const
{
    QFile file(config_path());
    if (!file.open(QIODevice::ReadOnly))
        return Json::object();
    const QByteArray bytes = file.readAll();
    // A file that is missing, half written or not an object reads as an empty object, so callers
    // can look up keys without handling parse errors.
    Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// Starts from the test's own environment and replaces what would tie murmex to the user's settings
// or the real services. The runtime folder moves only when PULSE_SERVER is set, because otherwise
// PulseAudio's socket is looked up there.
QProcessEnvironment DesktopRig::murmex_environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform chosen for the test process must not carry over to the widget.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("TARVEL_WEBSITE_URL"));
    environment.insert(QStringLiteral("MURMEX_CONFIG_DIR"), _dir.path());
    environment.insert(QStringLiteral("TMPDIR"), temp_folder());
    // The widget's lock lives in the runtime folder: each rig has its own, so no earlier test's widget blocks it.
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp_folder());
    environment.insert(QStringLiteral("MURMEX_SPEECH_API_URL"), const_cast<DesktopRig *>(this)->speech.url());
    environment.insert(QStringLiteral("MURMEX_WEBSITE_URL"), _web_url);
    environment.insert(QStringLiteral("MISTRAL_API_KEY"), QString::fromLatin1(SPEECH_KEY));
    if (!_alsa_config.isEmpty())
        environment.insert(QStringLiteral("ALSA_CONFIG_PATH"), _alsa_config);
    // Applied last, so a test's value wins over anything set above.
    for (auto it = extra_environment.cbegin(); it != extra_environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

// Only records the path and writes the file; murmex_environment() passes it on from the next
// start. Nothing clears the path again, so it holds for the rest of the rig's life.
void DesktopRig::without_microphone()
{
    _alsa_config = QDir(_dir.path()).filePath(QStringLiteral("no-devices.conf"));
    QFile file(_alsa_config);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        // A default device on a sound card that does not exist: no input opens, like a machine without a
        // microphone. PulseAudio itself cannot show that, since it always offers some source, and an empty
        // configuration makes the audio layer fail an assertion while it lists devices.
        file.write("pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n");
}

// The rig keeps ownership: the returned pointer stays valid until the rig is destroyed, because
// entries are never removed from the list. A program that fails to start is still returned, in the
// state NotRunning.
QProcess *DesktopRig::_start(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    process->start();
    process->waitForStarted(10000);
    _processes.push_back(std::move(process));
    return _processes.back().get();
}

QProcess *DesktopRig::start_murmex(const QStringList &arguments)
{
    return _start(qEnvironmentVariable("MURMEX_BINARY"), arguments, murmex_environment());
}

QProcess *DesktopRig::start_target(const QString &title)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!target_platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), target_platform);
    // The path is the same for each target of this rig, and a starting target empties both of its
    // files, so a second one wipes what the first received.
    return _start(qEnvironmentVariable("MURMEX_TARGET_WINDOW"),
                  { QDir(_dir.path()).filePath(QStringLiteral("target.txt")), title }, environment);
}

QString DesktopRig::target_text() const
{
    QFile file(QDir(_dir.path()).filePath(QStringLiteral("target.txt")));
    // Empty text and a missing file look the same here. The target replaces the file in one step
    // through QSaveFile, so a read during a change does not see half of the text.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList DesktopRig::target_keys() const
{
    QFile file(QDir(_dir.path()).filePath(QStringLiteral("target.txt.keys")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Skipping empty parts drops the piece after the final newline: "a\nv ctrl\n" gives "a" and "v
    // ctrl".
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Blocks the calling thread for up to 15 seconds, then kills the program. Only standard output is
// returned.
QString DesktopRig::run(const QString &program, const QStringList &arguments, int *exit_code)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished();
    }
    // A program ended by a signal, as after the kill above, yields -1, so click() and keys(),
    // which compare with 0, report failure.
    if (exit_code)
        *exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<WindowBox> DesktopRig::wait_for_window(const QString &title, int timeout_ms) const
{
    QElapsedTimer clock;
    clock.start();
    // The look comes before the time check, so even a timeout of 0 gives the window one chance.
    while (true) {
        if (auto box = find_window(title))
            return box;
        if (clock.elapsed() > timeout_ms)
            return std::nullopt;
        // Lets the test process handle its own events between looks, which sleeping alone would
        // hold up.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(100);
    }
}

std::optional<WindowBox> DesktopRig::find_window(const QString &title) const
{
    // xdotool takes the name as a regular expression. Escaping and anchoring make it exact, so
    // "Murmex" does not match a longer title that contains it.
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    const QStringList ids
        = run(QStringLiteral("xdotool"),
              { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern })
              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return std::nullopt;
    // When several windows share the title, the last one listed is used.
    const QString id = ids.last().trimmed();
    const QString shell
        = run(QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
    QMap<QString, int> values;
    for (const QString &line : shell.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The output is one assignment per line: "WIDTH=480" is stored as 480 under "WIDTH", and a
        // line without a name before the sign is skipped.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals > 0)
            values[line.left(equals)] = line.mid(equals + 1).toInt();
    }
    // A window can close between the two xdotool calls; without a usable width it counts as not
    // found.
    if (!values.contains(QStringLiteral("WIDTH")) || values[QStringLiteral("WIDTH")] <= 0)
        return std::nullopt;
    return WindowBox { id,
                       QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
                             values[QStringLiteral("HEIGHT")]) };
}

int DesktopRig::count_windows(const QString &title) const
{
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
    return int(run(QStringLiteral("xdotool"),
                   { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern })
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                   .size());
}

// Moves and clicks in one xdotool command. True means that the command succeeded, not that a
// window reacted, so callers still wait for the effect.
bool DesktopRig::click(const QPoint &point, int button) const
{
    int code = -1;
    run(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
          QString::number(button) },
        &code);
    return code == 0;
}

bool DesktopRig::keys(const QStringList &names) const
{
    int code = -1;
    run(QStringLiteral("xdotool"),
        QStringList { QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("100") } + names, &code);
    return code == 0;
}

// The offsets add up to 92, ending at the button's middle (18 is half of 36). QRect::right() is
// the last pixel inside, hence the + 1: a widget at x 100 and 400 wide gives 500 - 92 = 408. At
// scale 1.5 the offset is 138, giving 362.
QPoint DesktopRig::action_button(const QRect &widget, double scale)
{
    // Right padding 10, then the close and settings buttons (28 each, 4 apart), then the 36 px action button.
    return { widget.right() + 1 - int((10 + 28 + 4 + 28 + 4 + 18) * scale), widget.center().y() };
}

// The same layout without a scale: 56 from the right edge, so 444 for a widget ending at 500.
QPoint DesktopRig::settings_button(const QRect &widget)
{
    return { widget.right() + 1 - 10 - 28 - 4 - 14, widget.center().y() };
}

QPoint DesktopRig::close_button(const QRect &widget)
{
    return { widget.right() + 1 - 10 - 14, widget.center().y() };
}

// Tries the centre and then three corners, 20 pixels inside the target, against the widget grown
// by 4 pixels. For a target at (400, 200) sized 480 by 320 the first try is (639, 359), then (859,
// 499).
QPoint DesktopRig::free_point(const QRect &target, const QRect &widget)
{
    const QRect inner = target.adjusted(20, 20, -20, -20);
    for (const QPoint &candidate : { inner.center(), inner.bottomRight(), inner.bottomLeft(), inner.topRight() }) {
        if (!widget.adjusted(-4, -4, 4, 4).contains(candidate))
            return candidate;
    }
    // With all four points covered, this one is returned all the same.
    return inner.bottomRight();
}

QList<Json> DesktopRig::events() const
{
    QList<Json> found;
    QFile file(QDir(_dir.path()).filePath(QStringLiteral("reliability_events.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        // A line caught half written fails to parse and is left out; the file is read afresh on
        // each call, so a later call picks it up.
        Json event = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        if (event.is_object())
            found.append(event);
    }
    // Each event is appended by a thread of its own, so lines may land out of order; the microsecond timestamps,
    // taken when the event was logged, keep the true order. Zero microseconds are written without a fraction.
    const auto when = [](const Json &event) {
        // Brings stamps to one length for comparison as text: the first 19 characters reach the
        // seconds, the next 7 are the point and six digits, and a zone suffix is cut off. A time
        // of 03:04:05 without a fraction becomes 03:04:05.000000 and sorts before 03:04:05.250000.
        const QString stamp = QString::fromStdString(event.value("timestamp", ""));
        return stamp.left(19) + (stamp.mid(19, 1) == QLatin1String(".") ? stamp.mid(19, 7) : QStringLiteral(".000000"));
    };
    // Stable, so events with equal stamps keep their order in the file. An event without a
    // timestamp gets ".000000", which sorts ahead of stamps that begin with a digit.
    std::stable_sort(found.begin(), found.end(),
                     [&](const Json &left, const Json &right) { return when(left) < when(right); });
    return found;
}

QStringList DesktopRig::event_types() const
{
    QStringList types;
    // An event without a type adds an empty string, so positions match those in events().
    for (const Json &event : events())
        types << QString::fromStdString(event.value("eventType", ""));
    return types;
}

// Returns the earliest event of the type, not the latest; use events() to see a repeat.
std::optional<Json> DesktopRig::event(const QString &type) const
{
    for (const Json &event : events()) {
        if (QString::fromStdString(event.value("eventType", "")) == type)
            return event;
    }
    return std::nullopt;
}

QString DesktopRig::speech_wav(const QString &text)
{
    // The counter gives each call its own files, so a new phrase does not overwrite one that is
    // still playing.
    const QString base = QDir(_dir.path()).filePath(QStringLiteral("speech_%1").arg(++_wav_count));
    run(QStringLiteral("espeak-ng"),
        { QStringLiteral("-s"), QStringLiteral("150"), QStringLiteral("-w"), base + QStringLiteral("_raw.wav"), text });
    // Pads one second of silence in front and half a second behind.
    run(QStringLiteral("sox"),
        { base + QStringLiteral("_raw.wav"), base + QStringLiteral(".wav"), QStringLiteral("pad"), QStringLiteral("1"),
          QStringLiteral("0.5") });
    return base + QStringLiteral(".wav");
}

// Returns once the player has started, not when the sound ends; callers watch the process state
// for that. The destructor stops a player that is still running.
QProcess *DesktopRig::play_sound(const QString &wav, const QString &device)
{
    return _start(QStringLiteral("paplay"), { QStringLiteral("--device=") + device, wav },
                  QProcessEnvironment::systemEnvironment());
}

QImage DesktopRig::grab(const QRect &area) const
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    // Window 0 stands for the whole screen, so the area is given in screen coordinates and shows
    // whatever lies on top there.
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// Returns bare file names, relative to temp_folder(), which murmex receives as its TMPDIR.
QStringList DesktopRig::upload_files() const
{
    return QDir(temp_folder())
        .entryList(
            { QStringLiteral("voxtral_*.wav"), QStringLiteral("voxtral_*.ogg"), QStringLiteral("voxtral_*.flac") },
            QDir::Files);
}

} // namespace murmex::e2e
