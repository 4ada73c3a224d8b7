// The baseline of the widget's start-up and idle use: the lightest Qt Quick window, on the software scene graph, of the
// same size showing "Ready", reporting its first frame the way the widget does.
//   bare_quick_window [WIDTH HEIGHT [TITLE]]   (default 280 x 56, the widget's full form)
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <atomic>
#include <cstdio>

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int width = arguments.size() > 2 ? arguments[1].toInt() : 280;
    const int height = arguments.size() > 2 ? arguments[2].toInt() : 56;
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        Window { width: 280; height: 56; color: "#040914"
                 Text { anchors.centerIn: parent; text: "Ready"; color: "#89A2C7" } })");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    window->resize(width, height);
    if (arguments.size() > 3)
        window->setTitle(arguments[3]);
    static std::atomic<bool> reported { false };
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            if (reported.exchange(true))
                return;
            std::printf("first-frame-ms %lld\n", QDateTime::currentMSecsSinceEpoch());
            std::fflush(stdout);
        },
        Qt::DirectConnection);
    window->show();
    return QGuiApplication::exec();
}
