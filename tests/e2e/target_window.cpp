// A window that receives dictated text in end-to-end tests: a plain text area whose content is mirrored to a file
// on every change, so a test can wait for exactly what arrived. Every key press is logged too, with the modifiers
// it came with, beside that file ("<file>.keys"): a key that arrives as a shortcut changes no text.
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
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

class KeyLog : public QObject
{
public:
    explicit KeyLog(const QString &path)
        : _file(path)
    {
        _file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }

protected:
    // One line per press of a key that is not itself a modifier: the key's text or code, then the modifiers held
    // ("ctrl shift"), if any.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (MODIFIER_KEYS.contains(key->key()))
                return false;
            QString line
                = key->text().isEmpty() || !key->text().at(0).isPrint() ? QString::number(key->key()) : key->text();
            const Qt::KeyboardModifiers held = key->modifiers();
            if (held & Qt::ControlModifier)
                line += QStringLiteral(" ctrl");
            if (held & Qt::ShiftModifier)
                line += QStringLiteral(" shift");
            if (held & Qt::AltModifier)
                line += QStringLiteral(" alt");
            if (held & Qt::MetaModifier)
                line += QStringLiteral(" meta");
            _file.write((line + QLatin1Char('\n')).toUtf8());
        }
        return false;
    }

private:
    static inline const QList<int> MODIFIER_KEYS { Qt::Key_Shift,   Qt::Key_Control,  Qt::Key_Alt,
                                                   Qt::Key_AltGr,   Qt::Key_Meta,     Qt::Key_Super_L,
                                                   Qt::Key_Super_R, Qt::Key_CapsLock, Qt::Key_NumLock };
    QFile _file;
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
    KeyLog keys(arguments[1] + QStringLiteral(".keys"));
    application.installEventFilter(&keys);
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
