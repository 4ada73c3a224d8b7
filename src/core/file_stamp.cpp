/*
 * Tells whether a file has changed since it was read, opening it again only when its times cannot
 * settle the question. A reader takes the metadata, reads the bytes, then hands them over for a
 * digest. Later checks compare metadata first and fall back to the digest while the reading was
 * close to the last modification.
 */
#include "core/file_stamp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_LINUX)
#include <sys/stat.h>
#endif

namespace murmex::config
{

namespace
{

QByteArray digest_of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

FileStamp FileStamp::of(const QString &path)
{
    FileStamp stamp;
#if defined(Q_OS_LINUX)
    // The widget looks every 0.7 s all day: the times straight from the file system, without the two time-zone
    // conversions each that QFileInfo's local times cost.
    struct stat status;
    // Any failure, not just a missing file, leaves the stamp marked as not existing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    // 5 s and 250,000,000 ns become 5250 ms.
    const auto ms = [](const timespec &time) { return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000; };
    stamp._exists = true;
    stamp._size = status.st_size;
    stamp._modified_ms = ms(status.st_mtim);
    stamp._changed_ms = ms(status.st_ctim);
#else
    const QFileInfo info(path);
    if (!info.exists())
        return stamp;
    stamp._exists = true;
    stamp._size = info.size();
    stamp._modified_ms = info.lastModified().toMSecsSinceEpoch();
    stamp._changed_ms = info.metadataChangeTime().toMSecsSinceEpoch();
#endif
    return stamp;
}

void FileStamp::set_content(const QByteArray &bytes, qint64 read_at_ms)
{
    _digest = digest_of(bytes);
    _read_at_ms = read_at_ms;
}

bool FileStamp::_same_metadata(const FileStamp &other) const
{
    return _exists == other._exists && _size == other._size && _modified_ms == other._modified_ms
        && _changed_ms == other._changed_ms;
}

// A stamp that never received content has read time 0 and no digest, so it reports a change as
// soon as the file can be opened.
bool FileStamp::changed_on_disk(const QString &path)
{
    const FileStamp now = of(path);
    if (!now.exists())
        return false;
    if (!_same_metadata(now))
        return true;
    // Read long after its last modification: any later write carries a later time.
    if (_read_at_ms > std::max(_modified_ms, _changed_ms) + RECENT_MS)
        return false;
    const qint64 read_at = QDateTime::currentMSecsSinceEpoch();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray digest = digest_of(file.readAll());
    if (digest != _digest)
        return true;
    // For a file modified at 10,000 and read at 12,000, the limit is 13,000, so the content is
    // compared. An unchanged check at 13,500 moves the read time past the limit, and later calls
    // skip the reading.
    _read_at_ms = read_at;
    return false;
}

} // namespace murmex::config
