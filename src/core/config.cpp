#include "core/config.h"
#include "core/outside_json.h"
#include "core/settings.h"

#include "core/app_info.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace murmex::config
{

// The defaults live with the typed settings; this is their record form.
const Record DEFAULT_CONFIG = default_record();

namespace
{

bool folder_is_writable(const QString &folder)
{
    const QFileInfo info(folder);
    return !folder.isEmpty() && info.isDir() && info.isWritable();
}

QString user_folder(QStandardPaths::StandardLocation location)
{
    // The generic locations carry no application name, so it is appended here; on Linux the
    // settings usually land in ~/.config/Murmex.
    return QDir(QStandardPaths::writableLocation(location)).filePath(APP_NAME);
}

QString worked_out_folder(QStandardPaths::StandardLocation location, bool seed_config)
{
    // An installed program seeds from its shared data folder and never writes beside itself, even as root.
    if (is_installed())
        return _choose_folder(_runtime_root(), false, user_folder(location), seed_config);
    const QString program = program_folder();
    return _choose_folder(program, folder_is_writable(program), user_folder(location), seed_config);
}

// An explicit folder from the environment wins; otherwise the folder is worked out (and seeded) once per process,
// so the polls of the configuration watch never repeat that work or see the place move.
QString override_folder()
{
    return qEnvironmentVariable("MURMEX_CONFIG_DIR");
}

// Parsing again, this time to learn where it failed.
void locate_syntax_error(const QByteArray &bytes, Snapshot &snapshot)
{
    if (core::json_nested_deeper_than(bytes.constData(), bytes.constData() + bytes.size())) {
        snapshot.error_reason = QStringLiteral("it is nested too deeply");
        return;
    }
    const core::JsonErrorSpot spot = core::locate_json_error(bytes.constData(), bytes.constData() + bytes.size());
    snapshot.error_line = spot.line;
    snapshot.error_column = spot.column;
    snapshot.error_reason = QStringLiteral("it is not valid JSON");
}

} // namespace

// A writable program folder wins at once, with no seeding, since any config.json there is already
// the live one. Otherwise the user's folder is created and, for settings, seeded from the shipped
// file.
QString _choose_folder(const QString &program_folder, bool program_folder_writable, const QString &user_folder,
                       bool seed_config)
{
    if (program_folder_writable)
        return program_folder;
    QDir().mkpath(user_folder);
    // A system-wide install may ship initial values beside the program; they seed the user's file once.
    const QString shipped = QDir(program_folder).filePath(QStringLiteral("config.json"));
    const QString own = QDir(user_folder).filePath(QStringLiteral("config.json"));
    // An existing user file is left as it is, so seeding cannot undo saved settings.
    if (seed_config && !QFileInfo::exists(own) && QFileInfo(shipped).isFile() && QFile::copy(shipped, own)) {
        // The copy keeps the shipped file's read-only mode; the user's own copy must take saves.
        QFile::setPermissions(own, QFile::permissions(own) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return user_folder;
}

QString settings_folder()
{
    // The override is looked up on each call, ahead of the static, so while it is set no folder is
    // worked out and nothing is seeded.
    if (const QString chosen = override_folder(); !chosen.isEmpty())
        return chosen;
    static const QString folder = worked_out_folder(QStandardPaths::GenericConfigLocation, true);
    return folder;
}

QString data_folder()
{
    if (const QString chosen = override_folder(); !chosen.isEmpty())
        return chosen;
    // No seeding here: config.json belongs to the settings folder.
    static const QString folder = worked_out_folder(QStandardPaths::GenericDataLocation, false);
    return folder;
}

QString CONFIG_FILE()
{
    return QDir(settings_folder()).filePath(QStringLiteral("config.json"));
}

Snapshot read_snapshot(const QString &path)
{
    Snapshot snapshot { DEFAULT_CONFIG, FileState::missing, FileStamp::of(path) };
    if (!snapshot.stamp.exists())
        return snapshot;
    snapshot.state = FileState::unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        snapshot.error_reason = file.errorString();
        return snapshot;
    }
    const qint64 read_at = QDateTime::currentMSecsSinceEpoch();
    const QByteArray bytes = file.readAll();
    snapshot.stamp.set_content(bytes, read_at);
    const Record parsed = core::parse_outside_json<Record>(bytes.constData(), bytes.constData() + bytes.size());
    if (parsed.is_discarded()) {
        locate_syntax_error(bytes, snapshot);
        return snapshot;
    }
    if (!parsed.is_object()) {
        snapshot.error_reason = QStringLiteral("it holds no settings object");
        return snapshot;
    }
    // One level deep: a file value replaces the default whole; unknown keys follow in the file's order.
    for (const auto &[key, value] : parsed.items())
        snapshot.record[key] = value;
    snapshot.state = FileState::parsed;
    return snapshot;
}

Snapshot read_snapshot()
{
    return read_snapshot(CONFIG_FILE());
}

Record load_from(const QString &path)
{
    return read_snapshot(path).record;
}

Record load()
{
    return load_from(CONFIG_FILE());
}

// A missing file counts as changeable and is created with the defaults plus the change. On an
// unreadable one the callback is not run. A failed save passes ConfigError to the caller.
bool update(const std::function<void(Record &)> &change)
{
    Snapshot snapshot = read_snapshot();
    if (snapshot.state == FileState::unreadable)
        return false;
    change(snapshot.record);
    save(snapshot.record);
    return true;
}

std::string dump(const Record &record)
{
    return record.dump(2, ' ', true, Record::error_handler_t::replace);
}

void save_to(const Record &record, const QString &path)
{
    const std::string bytes = dump(record);
    // Written beside the target and renamed over it, so a reader never meets half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ConfigError("Unable to write " + path.toStdString() + ": " + file.errorString().toStdString());
    // A short write or failed commit leaves the previous file in place, because the rename happens
    // last.
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.commit())
        throw ConfigError("Unable to write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void save(const Record &record)
{
    save_to(record, CONFIG_FILE());
}

QString new_device_id()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

namespace
{

// An id created while the file could not be stored to; it is the one written once the file parses again.
std::mutex unstored_id_lock;
// Guarded by unstored_id_lock; empty when no id is waiting to be stored.
QString unstored_id;

} // namespace

DeviceId ensure_device_id(const Record &held)
{
    const QString current = text_of(held, "device_id").trimmed();
    if (!current.isEmpty())
        return { current, Record() };
    std::lock_guard guard(unstored_id_lock);
    DeviceId result { unstored_id.isEmpty() ? new_device_id() : unstored_id, Record() };
    bool stored = false;
    try {
        stored = update([&](Record &fresh) {
            fresh["device_id"] = result.id.toStdString();
            result.fresh = fresh;
        });
    } catch (const ConfigError &) {
        // The id still serves this run; the next start tries to store it again.
    }
    result.stored = stored;
    if (stored) {
        unstored_id.clear();
    } else {
        unstored_id = result.id;
        result.fresh = held;
        result.fresh["device_id"] = result.id.toStdString();
    }
    return result;
}

// Zero, empty text and empty containers are false. Text is judged by length alone, so "false" and
// "0" are true.
bool truthy(const Record &value)
{
    switch (value.type()) {
    case Record::value_t::null:
    case Record::value_t::discarded:
        return false;
    case Record::value_t::boolean:
        return value.get<bool>();
    case Record::value_t::number_integer:
        return value.get<long long>() != 0;
    case Record::value_t::number_unsigned:
        return value.get<unsigned long long>() != 0;
    case Record::value_t::number_float:
        return value.get<double>() != 0.0;
    case Record::value_t::string:
        return !value.get_ref<const std::string &>().empty();
    case Record::value_t::array:
    case Record::value_t::object:
    case Record::value_t::binary:
        return !value.empty();
    }
    return false;
}

// A missing key and null give the fallback, but an empty string is returned as it is. Other kinds
// become their JSON text: 16000 reads as "16000".
QString text_of(const Record &record, const std::string &key, const QString &fallback)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

long long whole_number_of(const Record &record, const std::string &key, long long fallback)
{
    const auto it = record.find(key);
    if (it == record.end())
        return fallback;
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_number_integer())
        return it->get<long long>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Fractions drop toward zero: 2.9 gives 2 and -2.9 gives -2. The bound stays below the
        // largest long long, about 9.22e18, because casting a value out of range is undefined.
        return std::isfinite(value) && std::abs(value) < 9e18 ? static_cast<long long>(value) : fallback;
    }
    if (it->is_string()) {
        bool ok = false;
        // The whole text must be an integer: " 42 " gives 42, while "3.5" gives the fallback.
        const long long value = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? value : fallback;
    }
    return fallback;
}

bool flag_of(const Record &record, const std::string &key, bool fallback)
{
    const auto it = record.find(key);
    // The fallback covers a missing key only; a stored null reads as false.
    return it == record.end() ? fallback : truthy(*it);
}

} // namespace murmex::config
