#pragma once

#include <QByteArray>
#include <QString>

// What a reader saw of a file: its metadata, taken before the bytes were read, and a digest of those bytes.
// File systems keep modification times as coarse as a clock tick (or two seconds), so a rewrite of the same size
// within that tick changes no metadata; while the reading was that recent, the content itself is compared.
namespace murmex::config
{

class FileStamp
{
public:
    // Metadata only; call before reading the bytes so that a write landing meanwhile shows as a later change.
    static FileStamp of(const QString &path);

    bool exists() const { return _exists; }
    void set_content(const QByteArray &bytes, qint64 read_at_ms);

    // Whether the file at `path` now holds something other than what this stamp saw. A missing file is no change.
    // Settles the stamp once its content has been seen unchanged long enough after its last modification.
    bool changed_on_disk(const QString &path);

    // How long after a modification a rewrite may still carry the same time: coarse clocks and two-second file
    // systems.
    static constexpr qint64 RECENT_MS = 3000;

private:
    bool _same_metadata(const FileStamp &other) const;

    bool _exists = false;
    qint64 _size = -1;
    qint64 _modified_ms = 0;
    qint64 _changed_ms = 0;
    QByteArray _digest;
    qint64 _read_at_ms = 0;
};

} // namespace murmex::config
