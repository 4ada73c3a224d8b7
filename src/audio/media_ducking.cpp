/*
 * Each change is held as a pair of stream states, before and after. lower() and mute() build the
 * pairs from the streams now playing and hand them to apply(), which writes them to the record
 * file, sets the streams and keeps the accepted pairs in _changes. restore() takes its pairs from
 * memory and restore_left_over() takes them from the file; both go through put_back() and then
 * remove the file.
 */
#include "audio/media_ducking.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace murmex::audio
{

namespace
{

using Json = nlohmann::json;

// The keys must match those stream_from() reads: a missing one throws there, and read_record()
// then drops the whole record.
Json to_json(const platform::PlaybackStream &stream)
{
    return { { "index", stream.index },
             { "application", stream.application },
             { "volume", stream.volume },
             { "muted", stream.muted } };
}

// A server may keep a level in its own form and give back a step or two off what was set (PipeWire keeps floats).
constexpr unsigned LEVEL_SLACK = platform::FULL_STREAM_VOLUME / 200;

bool left_as_set(const platform::PlaybackStream &now, const platform::PlaybackStream &set)
{
    if (now.index != set.index || now.application != set.application || now.muted != set.muted
        || now.volume.size() != set.volume.size())
        return false;
    // The smaller level is taken from the larger because the levels are unsigned and a negative
    // difference would wrap to a huge number.
    for (std::size_t channel = 0; channel < now.volume.size(); ++channel)
        if (std::max(now.volume[channel], set.volume[channel]) - std::min(now.volume[channel], set.volume[channel])
            > LEVEL_SLACK)
            return false;
    return true;
}

platform::PlaybackStream stream_from(const Json &json)
{
    platform::PlaybackStream stream;
    stream.index = json.at("index").get<unsigned>();
    stream.application = json.at("application").get<std::string>();
    stream.volume = json.at("volume").get<std::vector<unsigned>>();
    stream.muted = json.at("muted").get<bool>();
    return stream;
}

} // namespace

MediaDucking::MediaDucking(QString record_path)
    : _record_path(std::move(record_path))
{
}

void MediaDucking::restore_left_over()
{
    if (!QFileInfo::exists(_record_path))
        return;
    // An unreadable or damaged record comes back as an empty list, so nothing is put back and the
    // file is still removed.
    put_back(read_record());
    QFile::remove(_record_path);
}

void MediaDucking::lower(double level)
{
    std::vector<Change> changes;
    for (const platform::PlaybackStream &stream : platform::other_playback_streams()) {
        Change change { stream, stream };
        // Each channel is scaled by itself, which keeps the balance: at level 0.3, channels of
        // 50000 and 40000 become 15000 and 12000. A level of 1 or more changes nothing, and
        // apply() drops such a pair.
        for (unsigned &channel : change.after.volume)
            channel = unsigned(std::lround(channel * std::clamp(level, 0.0, 1.0)));
        changes.push_back(std::move(change));
    }
    apply(std::move(changes));
}

void MediaDucking::mute()
{
    std::vector<Change> changes;
    for (const platform::PlaybackStream &stream : platform::other_playback_streams()) {
        Change change { stream, stream };
        // The volume in `after` stays as it was, so a volume moved by the user during the mute
        // also counts as a change in left_as_set().
        change.after.muted = true;
        changes.push_back(std::move(change));
    }
    apply(std::move(changes));
}

void MediaDucking::apply(std::vector<Change> changes)
{
    restore();
    // Streams already muted or already at the wanted level need no undoing; when no others remain,
    // no record is written.
    std::erase_if(changes, [](const Change &change) { return change.before == change.after; });
    // Without the record on disk a crash would leave the streams turned down for good, so nothing changes.
    if (changes.empty() || !write_record(changes))
        return;
    for (const Change &change : changes)
        if (platform::set_playback_stream(change.after))
            _changes.push_back(change);
}

void MediaDucking::restore()
{
    if (_changes.empty())
        return;
    // _changes is emptied as it is handed over, so a second call does nothing. The record goes
    // last: a crash before that still leaves it for restore_left_over().
    put_back(std::exchange(_changes, {}));
    QFile::remove(_record_path);
}

void MediaDucking::put_back(const std::vector<Change> &changes)
{
    const std::vector<platform::PlaybackStream> now = platform::other_playback_streams();
    for (const Change &change : changes) {
        // Only the same stream, still as it was left: its number is not given to another stream while the server
        // runs, and a server started since gives other streams other levels.
        const bool untouched = std::any_of(now.begin(), now.end(), [&](const platform::PlaybackStream &stream) {
            return left_as_set(stream, change.after);
        });
        if (untouched)
            platform::set_playback_stream(change.before);
    }
}

bool MediaDucking::write_record(const std::vector<Change> &changes) const
{
    Json record = Json::array();
    for (const Change &change : changes)
        record.push_back({ { "before", to_json(change.before) }, { "after", to_json(change.after) } });
    QDir().mkpath(QFileInfo(_record_path).absolutePath());
    QSaveFile file(_record_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The permissions are narrowed before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(record.dump()));
    // The data goes to a temporary file that replaces the record only here, and commit() also
    // reports an earlier failed write, so the result of write() needs no check.
    return file.commit();
}

std::vector<MediaDucking::Change> MediaDucking::read_record() const
{
    QFile file(_record_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    std::vector<Change> changes;
    // One malformed entry discards those already read too, so a record is used whole or not at
    // all.
    try {
        for (const Json &entry : Json::parse(file.readAll().toStdString()))
            changes.push_back({ stream_from(entry.at("before")), stream_from(entry.at("after")) });
    } catch (const Json::exception &) {
        return {};
    }
    return changes;
}

} // namespace murmex::audio
