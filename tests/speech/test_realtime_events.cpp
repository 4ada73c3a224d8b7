// Frames of the realtime stream as the transcriber reads them, where a frame is outside input of any shape.
#include "speech/realtime_events.h"

#include <QTest>

using murmex::speech::parse_realtime_event;
using murmex::speech::RealtimeEvent;

// Feeds single frames to the parser and compares kind, text and language. A frame of the wrong
// shape has to come out as ignored, with both strings empty.
class TestRealtimeEvents : public QObject
{
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        // The code arrives as "FR" and is expected in lower case.
        QTest::newRow("language") << QByteArray(R"({"type":"transcription.language","audio_language":"FR"})")
                                  << int(RealtimeEvent::Kind::language) << "fr"
                                  << "";
        // The type is known but its value is a number: the frame is ignored and not reported as an
        // error.
        QTest::newRow("language not a string") << QByteArray(R"({"type":"transcription.language","audio_language":7})")
                                               << int(RealtimeEvent::Kind::ignored) << ""
                                               << "";
        QTest::newRow("done with its language")
            << QByteArray(R"({"type":"transcription.done","text":"Salut.","language":"fr","usage":{}})")
            << int(RealtimeEvent::Kind::done) << "Salut."
            << "fr";
        // The leading blank has to survive, since it separates this piece from the text before it.
        QTest::newRow("delta") << QByteArray(R"({"type":"transcription.text.delta","text":" Hi"})")
                               << int(RealtimeEvent::Kind::text_delta) << " Hi"
                               << "";
        QTest::newRow("error message") << QByteArray(R"({"type":"error","error":{"message":"Busy"}})")
                                       << int(RealtimeEvent::Kind::error) << "Busy"
                                       << "";
        // Reading the description of so deep an error would recurse once per level and overflow the stack.
        QTest::newRow("error nested 50,000 deep")
            << QByteArray(R"({"type":"error","error":)" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}")
            << int(RealtimeEvent::Kind::ignored) << ""
            << "";
        // An error without a "message" is described by its own JSON text, here 20 brackets on each
        // side of the quoted x. Together with the row above this places the depth limit somewhere
        // between 20 and 50,000 levels.
        QTest::newRow("deep but within bounds")
            << QByteArray(R"({"type":"error","error":)" + QByteArray(20, '[') + "\"x\"" + QByteArray(20, ']') + "}")
            << int(RealtimeEvent::Kind::error) << QString(QByteArray(20, '[') + "\"x\"" + QByteArray(20, ']')) << "";
    }

    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, language);
        const RealtimeEvent event = parse_realtime_event(frame);
        // Compared as int because the column holds the kind as an int.
        QCOMPARE(int(event.kind), kind);
        QCOMPARE(event.text, text);
        QCOMPARE(event.language, language);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeEvents)
#include "test_realtime_events.moc"
