// A program that types like the widget does in a GNOME session: on XWayland, through the platform layer, from a
// thread of its own while the GUI thread serves the clipboard. It puts PREVIOUS on the clipboard first, as the
// user's own content, and checks that it is there again afterwards.
//   portal_typist PREVIOUS TEXT      exit 0: typed and clipboard restored; 1: typing failed; 3: clipboard not restored
#include "platform/clipboard.h"
#include "platform/display_session.h"
#include "platform/typing_backend.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 3)
        return 2;
    const std::string previous = arguments[1].toStdString();
    const std::u32string text = arguments[2].toStdU32String();
    std::thread typist([&] {
        int result = 0;
        if (!murmex::platform::set_clipboard_text(previous)) {
            result = 4;
        } else if (murmex::platform::desktop_session().typing != murmex::platform::TypingMethod::RemoteDesktopPortal) {
            result = 5;
        } else if (!murmex::platform::session_typing_backend().type(text, 0)) {
            result = 1;
        } else {
            const auto content = murmex::platform::clipboard_content();
            bool restored = false;
            for (const auto &[type, bytes] : content ? content->formats : decltype(content->formats) {})
                restored = restored || (type == "text/plain" && bytes == previous);
            result = restored ? 0 : 3;
        }
        QMetaObject::invokeMethod(&application, [result] { QCoreApplication::exit(result); });
    });
    const int result = application.exec();
    typist.join();
    return result;
}
