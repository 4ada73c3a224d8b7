#include "text/output_handler.h"

#include "platform/typing_backend.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>

namespace
{

QByteArray x_display;

// The typing backend the session's kind chose, as the widget types with.
murmex::platform::TypingBackend &session_keys()
{
    return murmex::platform::session_typing_backend();
}

} // namespace

// A Wayland session without an X display: no automation layer, so typing fails and says so, and the clipboard is
// the caller's to fill. The application itself still reaches the X server through the platform plugin's own
// -display argument, which is what lets xclip check the clipboard.
class TestTypingFallback : public QObject
{
    Q_OBJECT

    QString read_clipboard()
    {
        QProcess xclip;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromLocal8Bit(x_display));
        xclip.setProcessEnvironment(environment);
        xclip.start("xclip", { "-selection", "clipboard", "-o" });
        if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, 10000))
            return "xclip did not finish";
        return QString::fromUtf8(xclip.readAllStandardOutput());
    }

private slots:
    void typing_without_automation_reports_failure()
    {
        const QString before = "kept: ü 中文 😀";
        QVERIFY(murmex::text::copy_to_clipboard(before));
        QVERIFY(!murmex::text::type_text(session_keys(), QStringLiteral("not typed"), 0.01));
        // The clipboard keeps what it held: text that did not reach the target is never passed off as delivered.
        QCOMPARE(read_clipboard(), before);
    }

    void no_shortcut_without_automation() { QVERIFY(!murmex::text::send_shortcut(session_keys(), { "ctrl", "z" })); }
};

int main(int argc, char **argv)
{
    x_display = qgetenv("DISPLAY");
    if (x_display.isEmpty()) {
        qWarning("needs an X display");
        return 1;
    }
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "murmex-test-no-such-compositor");
    QByteArray program = argv[0];
    QByteArray platform = "-platform", xcb = "xcb", display_flag = "-display";
    std::vector<char *> app_argv
        = { program.data(), platform.data(), xcb.data(), display_flag.data(), x_display.data() };
    int app_argc = static_cast<int>(app_argv.size());
    QGuiApplication app(app_argc, app_argv.data());
    TestTypingFallback test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_typing_fallback.moc"
