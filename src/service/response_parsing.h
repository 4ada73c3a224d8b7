#pragma once

#include "service/website_api_error.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <nlohmann/json.hpp>

// Reading the web service's answers into records; pure, so it can be checked without a network.
namespace murmex::service
{

using Json = nlohmann::ordered_json;

// Runtime tuning from the web service; it counts only while in_rollout is true.
struct RuntimeConfig {
    QString channel = QStringLiteral("stable");
    QString platform = QStringLiteral("windows");
    bool in_rollout = true;
    long long rollout_percent = 100;
    Json feature_flags = Json::object();
    long long live_retry_limit = 2;
    QString command_set_version = QStringLiteral("v1");
    bool silence_trim_enabled = true;
    QString endpointing_mode = QStringLiteral("adaptive");
};

// The newest release as the web service describes it.
struct UpdateInfo {
    bool update_available = false;
    QString latest_version;
    QString download_url;
    QString notes;
    bool mandatory = false;
    QString published_at;
    QString asset_type = QStringLiteral("exe");
    QString sha256;
    QString installer_args;
    bool restart_required = true;
    // The signed manifest's text, byte for byte, and the text of its minisign signature file.
    QString manifest;
    QString manifest_signature;
    // Set from the signed manifest only (verify_update): the package's file name and size in bytes.
    QString package_name;
    qint64 package_size = -1;
};

using Version = std::array<unsigned long long, 3>;

// Body of GET /api/runtime-config with a status below 400.
RuntimeConfig _parse_runtime_config(const QByteArray &body);
// Body of GET /api/app-update with a status below 400, for the version that was asked about.
UpdateInfo _parse_update_info(const QByteArray &body, const QString &current_version);

Version _parse_version(const QString &version);
bool is_newer_version(const QString &current_version, const QString &latest_version);

// Field readers shared by both records: a missing or empty member (absent, null, false, 0, "") gives the fallback.
QString _text_member(const Json &object, const std::string &key, const QString &fallback);
long long _whole_member(const Json &object, const std::string &key, long long fallback);
bool _flag_member(const Json &object, const std::string &key, bool fallback);

} // namespace murmex::service
