/*
 * Turns incoming audio into word numbers through an ear per connection, sends recognised words out
 * as text deltas, and can cut a socket at a chosen point inside a word.
 */
#include "fakes/fake_speech_service.h"

#include <QWebSocket>

// The tone words and dropped connections, with which tests tell whether audio around a reconnect was heard once.
namespace murmex::fakes
{

void FakeSpeechService::drop_connections()
{
    // Queued aborts run after this loop, so what they trigger cannot alter _connections while it
    // is walked.
    for (const auto &[socket, connection] : _connections)
        QMetaObject::invokeMethod(
            socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
}

void FakeSpeechService::_hear_tones(QWebSocket *socket, Connection &connection, const QByteArray &pcm)
{
    if (!connection.ear)
        connection.ear.emplace(session_format.is_object() ? session_format.value("sample_rate", 16000) : 16000,
                               level_threshold, STREAMING_DELAY_MS);
    _tell_word(socket, connection, connection.ear->hear(pcm));
    // Checked after _tell_word so that words_told is current: with drop_in_word 3, the cut comes
    // at the second chunk of the burst after two told words, and once, as the field is then
    // cleared.
    if (drop_in_word > 0 && words_told + 1 == drop_in_word && connection.ear->burst_chunks() == 2) {
        drop_in_word = 0;
        QMetaObject::invokeMethod(
            socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
    }
}

void FakeSpeechService::_tell_word(QWebSocket *socket, Connection &connection, std::optional<int> word)
{
    if (!word)
        return;
    const QString text = tone_words.value(*word, QStringLiteral(" ?"));
    ++words_told;
    connection.told += text;
    _send(socket, { { "type", "transcription.text.delta" }, { "text", text.toStdString() } });
}

QString FakeSpeechService::_transcription_of(const UploadAudio &audio) const
{
    if (tone_words.isEmpty())
        return transcription_text;
    return tone_words_in(audio.samples, int(audio.sample_rate), tone_words, level_threshold);
}

} // namespace murmex::fakes
