#include "service/reliability.h"

#include "core/config.h"
#include "service/reliability_writer.h"
#include "service/website_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <stdexcept>

namespace murmex::service
{

namespace
{

// Walks objects and arrays itself because dump without indentation puts no space after separators;
// only keys and scalars are left to dump. {"a":[1,2]} therefore comes out as {"a": [1, 2]}.
// Members keep their insertion order, since Json is an ordered type.
void write_json(const Json &value, std::string &out)
{
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.items()) {
            if (!first)
                out += ", ";
            first = false;
            // Wrapping the key in Json gets it quoted and escaped. The replace handler substitutes
            // invalid UTF-8 instead of throwing, so a damaged text cannot lose the event.
            out += Json(key).dump(-1, ' ', true, Json::error_handler_t::replace);
            out += ": ";
            write_json(member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const Json &item : value) {
            if (!first)
                out += ", ";
            first = false;
            write_json(item, out);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
}

} // namespace

QString new_session_id()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// Order decides when several hints match: "Stream timeout" gives stream_drop, because "stream"
// stands before "timeout" in the map.
QString normalize_error_code(const QString &message)
{
    const QString lowered = message.toLower();
    for (const auto &[hint, code] : ERROR_HINT_MAP) {
        if (lowered.contains(QLatin1String(hint)))
            return QString::fromLatin1(code);
    }
    return QStringLiteral("unknown_error");
}

QString _event_timestamp(long long microseconds_since_epoch)
{
    // The double remainder keeps the fraction non-negative for times before 1970: -1 gives 999999
    // here and -1 second below, which is 23:59:59.999999 on the last day of 1969.
    const long long micros = ((microseconds_since_epoch % 1000000) + 1000000) % 1000000;
    const std::time_t seconds = static_cast<std::time_t>((microseconds_since_epoch - micros) / 1000000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    QString stamp = QString::fromLatin1(text);
    if (micros != 0)
        stamp += QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
    return stamp + QStringLiteral("+00:00");
}

// An absent latency is recorded as 0. The words are lower-cased so that log entries group
// regardless of the caller's spelling; detail keeps its case.
Json build_event(const QString &session_id, const QString &mode, const QString &source, const QString &event_type,
                 std::optional<long long> latency_ms, const QString &error_code, const QString &detail)
{
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    // Cut by characters, not UTF-16 units, so a character outside the basic plane is never split.
    const QList<uint> characters = detail.toUcs4();
    const QString cut_detail = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()),
                                                 std::min<qsizetype>(characters.size(), 240));
    Json event = Json::object();
    event["sessionId"] = session_id.toStdString();
    event["mode"] = mode.toLower().toStdString();
    event["source"] = source.toLower().toStdString();
    event["eventType"] = event_type.toLower().toStdString();
    event["latencyMs"] = latency_ms.value_or(0);
    event["errorCode"] = error_code.trimmed().toLower().toStdString();
    event["detail"] = cut_detail.toStdString();
    event["timestamp"] = _event_timestamp(now.time_since_epoch().count()).toStdString();
    return event;
}

std::string _event_json(const Json &event)
{
    std::string out;
    write_json(event, out);
    return out;
}

QString RELIABILITY_LOG_FILE()
{
    return QDir(config::data_folder()).filePath(QStringLiteral("reliability_events.jsonl"));
}

void _append_event(const Json &event, const QString &path, qint64 size_limit)
{
    // One lock for every append of the process: a line is never written into a file that is being moved aside.
    static std::mutex append_lock;
    const QByteArray line = QByteArray::fromStdString(_event_json(event) + '\n');
    std::lock_guard guard(append_lock);
    QDir().mkpath(QFileInfo(path).absolutePath());
    const qint64 size = QFileInfo(path).size();
    if (size > 0 && size + line.size() > size_limit) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }
    QFile file(path);
    // Unbuffered append: the whole line goes out in one write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(line) != line.size())
        throw std::runtime_error(file.errorString().toStdString());
}

void log_local_event(const Json &event)
{
    _append_event(event, RELIABILITY_LOG_FILE());
}

namespace
{

// Built on first use, and its destructor drains at process exit if nobody did so earlier. Both
// callbacks run on the worker thread, where the writer's loop catches what they throw.
ReliabilityWriter &writer()
{
    static ReliabilityWriter instance([](const Json &event) { log_local_event(event); },
                                      [](const Json &event) { post_reliability_event(event); });
    return instance;
}

} // namespace

void log_event_async(const Json &event, bool send_remote) noexcept
{
    writer().enqueue(event, send_remote);
}

// The bound limits uploads only; queued local lines are written however long that takes.
void drain_reliability_events(std::chrono::milliseconds bound) noexcept
{
    writer().drain(bound);
}

} // namespace murmex::service
