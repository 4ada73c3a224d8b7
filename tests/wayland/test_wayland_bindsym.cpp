// A key bound in sway's own configuration to `murmex --toggle`, as the README tells sway users to do. sway runs its
// bindings as its own account, and the widget hears only requests of its own account, so here the widget runs as
// the compositor's account too, as it would on a user's desktop.
#include "e2e/desk_steps.h"
#include "platform/typing_backend.h"
#include "wayland/compositor_account.h"
#include "wayland/sway_session.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmex::e2e;
using murmex::fakes::FakeSpeechService;
using murmex::wayland_test::SwaySession;

namespace
{

const QString TARGET = QStringLiteral("wayland target");

// Hands the path to the compositor's account when the test runs as root (the compositor's account is then
// another one); otherwise it is this account's already.
bool give_to_compositor_account(const QString &path)
{
    if (::geteuid() != 0)
        return true;
    const struct passwd *nobody = ::getpwnam("nobody");
    return nobody && ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// The event types of the widget's log, oldest first.
QStringList event_types(const QString &folder)
{
    QFile log(QDir(folder).filePath(QStringLiteral("reliability_events.jsonl")));
    QStringList types;
    if (!log.open(QIODevice::ReadOnly))
        return types;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const Json event = Json::parse(line.toStdString(), nullptr, false);
        if (event.is_object())
            types << QString::fromStdString(event.value("eventType", std::string()));
    }
    return types;
}

} // namespace

class TestWaylandBindsym : public QObject
{
    Q_OBJECT

    std::unique_ptr<SwaySession> _sway;

private slots:
    void initTestCase()
    {
        QVERIFY2(DesktopRig::missing_parts().isEmpty(),
                 qPrintable("the test desktop lacks: " + DesktopRig::missing_parts()));
        _sway = std::make_unique<SwaySession>();
        QVERIFY2(_sway->error().isEmpty(), qPrintable(_sway->error()));
        _sway->enter();
    }

    void cleanupTestCase() { _sway.reset(); }

    // Given sway with `bindsym Mod4+d exec murmex --toggle`, the widget running and a native window focused, when
    // the user presses the key, speaks and presses it again, then the window holds the words.
    void a_bound_key_dictates_into_a_native_window()
    {
        DesktopRig rig;
        rig.speech.with([](FakeSpeechService &service) {
            service.transcription_text = QStringLiteral("bound to a key");
            return 0;
        });
        // What the widget's account owns: its settings folder and its own copy of the program, which a build
        // folder closed to others would hide.
        QTemporaryDir shared;
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
        const QString home = QDir(shared.path()).filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home));
        QVERIFY(give_to_compositor_account(home));
        const QString program = QDir(shared.path()).filePath(QStringLiteral("murmex"));
        QVERIFY(QFile::copy(qEnvironmentVariable("MURMEX_BINARY"), program));
        QVERIFY(QFile::setPermissions(program,
                                      QFile::permissions(program) | QFileDevice::ExeOther | QFileDevice::ReadOther));
        QFile config(QDir(home).filePath(QStringLiteral("config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(Json { { "mode", "Batch" },
                            { "source", "mic" },
                            { "auto_minimize", false },
                            { "check_for_updates", false },
                            { "send_reliability_events", false } }
                         .dump()
                         .c_str());
        config.close();
        QVERIFY(give_to_compositor_account(config.fileName()));

        // The test desktop's sound server, reached by that account through a socket of its own.
        const QString pulse_socket = QDir(shared.path()).filePath(QStringLiteral("pulse"));
        const QString module = DesktopRig::run(QStringLiteral("pactl"),
                                               { "load-module", "module-native-protocol-unix", "auth-anonymous=1",
                                                 "socket=" + pulse_socket })
                                   .trimmed();
        QVERIFY(!module.isEmpty());
        const auto unload = qScopeGuard([&] { DesktopRig::run(QStringLiteral("pactl"), { "unload-module", module }); });

        rig.target_platform = QStringLiteral("wayland");
        rig.start_target(TARGET);
        QTRY_COMPARE_WITH_TIMEOUT(_sway->focused_window(), TARGET, START_TIMEOUT_MS);

        const QProcessEnvironment ours = rig.murmex_environment();
        const QString runtime = QFileInfo(_sway->wayland_display()).absolutePath();
        QProcess widget;
        widget.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        widget.setStandardOutputFile(QProcess::nullDevice());
        QStringList command = { "XDG_RUNTIME_DIR=" + runtime,
                                "WAYLAND_DISPLAY=" + _sway->wayland_display(),
                                "DISPLAY=" + _sway->x_display(),
                                "XDG_SESSION_TYPE=wayland",
                                "HOME=" + home,
                                "TMPDIR=" + home,
                                "MURMEX_CONFIG_DIR=" + home,
                                "PULSE_SERVER=unix:" + pulse_socket,
                                "LANG=C.UTF-8" };
        for (const char *name : { "MURMEX_SPEECH_API_URL", "MURMEX_WEBSITE_URL", "MISTRAL_API_KEY" })
            command << QString::fromLatin1(name) + u'=' + ours.value(QString::fromLatin1(name));
        murmex::wayland_test::start_as_compositor_account(widget, command << program);
        const auto stop = qScopeGuard([&] {
            widget.terminate();
            if (!widget.waitForFinished(10000))
                widget.kill();
        });
        QVERIFY(rig.wait_for_window(QStringLiteral("Murmex"), START_TIMEOUT_MS));
        QTRY_COMPARE_WITH_TIMEOUT(_sway->focused_window(), TARGET, START_TIMEOUT_MS);

        int bound = -1;
        DesktopRig::run(QStringLiteral("swaymsg"), { "bindsym", "Mod4+d", "exec", program + " --toggle" }, &bound);
        QCOMPARE(bound, 0);
        const QString wav = rig.speech_wav(QStringLiteral("Bound to a key."));
        murmex::platform::TypingBackend &keys = murmex::platform::session_typing_backend();
        QVERIFY(keys.chord({ "super", "d" }));
        QTRY_VERIFY_WITH_TIMEOUT(event_types(home).contains("recording_started"), FLOW_TIMEOUT_MS);
        CHECKED(play(rig, wav));
        QVERIFY(keys.chord({ "super", "d" }));

        QTRY_COMPARE_WITH_TIMEOUT(rig.target_text(), QStringLiteral("bound to a key"), FLOW_TIMEOUT_MS);
        QCOMPARE(event_types(home).count("recording_stopping"), 1);
        QCOMPARE(widget.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestWaylandBindsym)
#include "test_wayland_bindsym.moc"
