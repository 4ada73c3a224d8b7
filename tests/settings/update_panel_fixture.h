#pragma once

#include "core/app_info.h"
#include "core/config.h"
#include "core/settings.h"
#include "fakes/fake_web_service.h"
#include "fakes/release_signer.h"
#include "settings/settings_window.h"
#include "settings/update_panel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using murmex::fakes::FakeAnswer;
using murmex::fakes::FakeWebService;
using murmex::fakes::ReleaseSigner;
using murmex::settings::SettingsWindow;
using murmex::settings::UpdatePanel;
namespace config = murmex::config;

namespace
{

constexpr qint64 PACKAGE_SIZE = 300000;
const QString PACKAGE_PATH = QStringLiteral("/downloads/murmex-2.0.0.AppImage");

// A program that appends its arguments to a file, standing in for xdg-open and for the restarted program.
void write_recorder(const QString &path, const QString &record)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(record).toUtf8());
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

} // namespace

// The settings window and its update panel against the fake web service, with a release key of the test's own and
// stand-ins for xdg-open and the restarted program.
class UpdatePanelFixture
{
protected:
    QTemporaryDir _dir;
    FakeWebService _service;
    std::unique_ptr<SettingsWindow> _window;
    std::unique_ptr<UpdatePanel> _panel;
    std::unique_ptr<QSignalSpy> _snacks;
    ReleaseSigner _signer;
    ReleaseSigner _stranger;

    // An update answer with the package's manifest signed by the release key; manifest_changes alter the
    // manifest before it is signed.
    QByteArray update_body(const nlohmann::json &changes, const QString &sha = {},
                           const nlohmann::json &manifest_changes = nlohmann::json::object())
    {
        const std::string digest
            = (sha.isEmpty() ? FakeWebService::generated_sha256(PACKAGE_SIZE) : sha.toUtf8()).toStdString();
        nlohmann::json manifest = { { "product", "murmex" },
                                    { "version", "2.0.0" },
                                    { "platform", murmex::APP_PLATFORM.toStdString() },
                                    { "file", "murmex-2.0.0.AppImage" },
                                    { "size", PACKAGE_SIZE },
                                    { "sha256", digest },
                                    { "assetType", "appimage" } };
        manifest.update(manifest_changes);
        const QByteArray text = QByteArray::fromStdString(manifest.dump()) + "\n";
        nlohmann::json body = { { "updateAvailable", true },
                                { "latestVersion", "2.0.0" },
                                { "downloadUrl", (_service.base_url() + PACKAGE_PATH).toStdString() },
                                { "notes", "" },
                                { "mandatory", false },
                                { "assetType", "appimage" },
                                { "sha256", digest },
                                { "manifest", text.toStdString() },
                                { "manifestSignature", _signer.sign(text).toStdString() } };
        if (changes.is_object())
            body.update(changes);
        return QByteArray::fromStdString(body.dump());
    }

    void open_window(bool auto_install, bool restart = false)
    {
        _window = std::make_unique<SettingsWindow>();
        _window->setProperty("auto_install_updates", auto_install);
        _window->setProperty("restart_after_update", restart);
        _panel = std::make_unique<UpdatePanel>(_window.get());
        _panel->service_url = _service.base_url();
        // Set in the process, so nothing from outside a test can change the key a build trusts.
        _panel->update_public_key = _signer.public_key();
        _panel->download_folder = _dir.path();
        _panel->restart_program = QDir(_dir.path()).filePath("murmex");
        _panel->package_install = false;
        // Announced steps run at once unless a test looks at the announcement.
        _panel->announce_ms = 0;
        _snacks = std::make_unique<QSignalSpy>(_window.get(), &SettingsWindow::snack_requested);
    }

    void check(bool manual)
    {
        QSignalSpy finished(_panel.get(), &UpdatePanel::check_finished);
        _panel->_check_updates(manual);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    }

    QString last_snack() const { return _snacks->isEmpty() ? QString() : _snacks->last().first().toString(); }
    int requests_for(const QString &path) const
    {
        int count = 0;
        for (const auto &request : _service.received())
            count += request.path == path;
        return count;
    }
    QString status(const char *suffix) const
    {
        return QStringLiteral("Current version: v") + murmex::APP_VERSION + QString::fromUtf8(suffix);
    }
};
