// A window that receives dictated text in end-to-end tests: a plain text area whose content is mirrored to a file
// on every change, so a test can wait for exactly what arrived.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QSaveFile>

class TextSink : public QObject
{
    Q_OBJECT
public:
    explicit TextSink(QString path)
        : _path(std::move(path))
    {
    }

    Q_INVOKABLE void store(const QString &text)
    {
        QSaveFile file(_path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
            file.commit();
        }
    }

private:
    QString _path;
};

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        qWarning("usage: target_window OUTPUT_FILE [TITLE]");
        return 2;
    }
    TextSink sink(arguments[1]);
    sink.store({});
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty("sink", &sink);
    engine.rootContext()->setContextProperty("windowTitle", arguments.value(2, "target"));
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 480; height: 320; x: 400; y: 200; visible: true; title: windowTitle
    TextArea {
        anchors.fill: parent
        focus: true
        wrapMode: TextEdit.Wrap
        onTextChanged: sink.store(text)
    }
}
)");
    return engine.rootObjects().isEmpty() ? 1 : application.exec();
}

#include "target_window.moc"
