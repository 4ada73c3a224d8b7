#pragma once

#include "platform/playback_streams.h"

#include <QString>
#include <vector>

// Other applications' playback turned down while the microphone records, and put back as it was afterwards. What
// was turned down is written to an owner-only file before any stream changes, so that a run that crashed or was
// killed meanwhile leaves the original volumes on disk and the next run puts them back.
namespace murmex::audio
{

class MediaDucking
{
public:
    // `record_path` is the file that remembers the streams turned down.
    explicit MediaDucking(QString record_path);
    // Puts back what the run before left turned down, if anything.
    void restore_left_over();
    // Turns every other stream down to `level` of its volume, or mutes it.
    void lower(double level);
    void mute();
    // Puts back every stream still as this left it; a stream the user changed meanwhile keeps the user's choice.
    void restore();
    bool active() const { return !_changes.empty(); }

private:
    struct Change {
        platform::PlaybackStream before;
        platform::PlaybackStream after;
    };
    void apply(std::vector<Change> changes);
    void put_back(const std::vector<Change> &changes);
    bool write_record(const std::vector<Change> &changes) const;
    std::vector<Change> read_record() const;

    QString _record_path;
    std::vector<Change> _changes;
};

} // namespace murmex::audio
