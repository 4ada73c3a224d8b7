#pragma once

#include "core/file_stamp.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>

// The settings file config.json: its keys and defaults, loading with defaults, and byte-exact saving.
namespace murmex::config
{

using Record = nlohmann::ordered_json;

// Raised by save when the file cannot be written.
class ConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

extern const Record DEFAULT_CONFIG;

// Folder of config.json: the program folder when writable, otherwise the per-user configuration folder. Chosen
// once per process, so a poll never sees the place move.
QString settings_folder();
// Folder of the reliability log: the program folder when writable, otherwise the per-user data folder. Chosen once.
QString data_folder();
QString CONFIG_FILE();

// Chooses between the program folder and a per-user folder; seeds the per-user config.json once.
QString _choose_folder(const QString &program_folder, bool program_folder_writable, const QString &user_folder,
                       bool seed_config);

// What one read of config.json found: a file that exists but cannot be read or parsed is `unreadable`, and its
// record is the defaults. The stamp is taken before the bytes are read.
enum class FileState { missing, parsed, unreadable };
struct Snapshot {
    Record record;
    FileState state = FileState::missing;
    FileStamp stamp;
    // For an unreadable file: where parsing stopped (from 1; 0 when it never started) and why.
    int error_line = 0;
    int error_column = 0;
    QString error_reason;
};
Snapshot read_snapshot(const QString &path);
Snapshot read_snapshot();

Record load();
Record load_from(const QString &path);
// Loads, changes and saves, unless config.json exists but cannot be parsed: a file broken by hand is left for its
// user to mend, never replaced on the program's own initiative. False when the file was left alone.
bool update(const std::function<void(Record &)> &change);
void save(const Record &record);
void save_to(const Record &record, const QString &path);
// The exact bytes save writes.
std::string dump(const Record &record);

// 32 lower-case hexadecimal digits of a random version-4 UUID.
QString new_device_id();

// Device-id creation: the held record's id when it has one; otherwise a new id stored in a fresh load of
// the file. `fresh` is the record that now holds the id (empty when the held id was used). When the file cannot
// be parsed nothing is written: the id lives in this process, `fresh` is the held record with it, and the next
// call that finds a parsed file without an id stores that same id.
struct DeviceId {
    QString id;
    Record fresh;
    bool stored = false;
};
DeviceId ensure_device_id(const Record &held);

// Reading helpers shared by every reader of the record.
bool truthy(const Record &value);
QString text_of(const Record &record, const std::string &key, const QString &fallback = {});
// Whole number from a number or numeric text; fallback when neither.
long long whole_number_of(const Record &record, const std::string &key, long long fallback);
bool flag_of(const Record &record, const std::string &key, bool fallback);

} // namespace murmex::config
