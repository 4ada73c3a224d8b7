/*
 * Looks for the logo file in a fixed order of places and serves it in two forms. For the window
 * icon the path is used as it is, or, where icons must be ICO files, a converted copy is built in
 * the temporary folder and reused until the logo's modification time changes. For Base64 text the
 * file's bytes are encoded once and kept in logo_cache. A failed conversion falls back to the logo
 * itself, so a logo that was found still yields an icon path.
 */
#include "core/branding.h"

#include "core/app_info.h"
#include "platform/desktop_conventions.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QSaveFile>
#include <QtEndian>

#include <chrono>
#include <filesystem>

namespace murmex
{

namespace
{

QString logo_cache; // filled at most once per process; see load_logo_base64

// Writes the low byte first whatever the host's byte order, as the ICO format requires.
void append_le16(QByteArray &out, quint16 v)
{
    char bytes[2];
    qToLittleEndian(v, bytes);
    out.append(bytes, 2);
}

void append_le32(QByteArray &out, quint32 v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

} // namespace

// The first existing file wins, so a logo in the runtime root hides those in the program folder.
std::optional<QString> _resolve_logo_path_in(const QString &runtime_root, const QString &program_folder)
{
    const QString candidates[] = {
        QDir(runtime_root).filePath(QStringLiteral("assets/murmex-logo.png")),
        QDir(program_folder).filePath(QStringLiteral("assets/murmex-logo.png")),
        QDir(program_folder).filePath(QStringLiteral("website/Murmex.png")),
    };
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> resolve_logo_path()
{
    return _resolve_logo_path_in(_runtime_root(), program_folder());
}

bool _write_ico(const QImage &logo, const QString &path)
{
    // QImage is null when the logo could not be loaded; the caller then keeps the logo path.
    if (logo.isNull())
        return false;
    const QImage rgba = logo.convertToFormat(QImage::Format_RGBA8888);
    QList<QByteArray> entries;
    for (int size : ICON_SIZES) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // Every entry must be exactly square, so a logo that is not square is stretched.
        const QImage scaled = rgba.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!scaled.save(&buffer, "PNG"))
            return false;
        entries.append(png);
    }
    // ICONDIR, one ICONDIRENTRY per image, then the PNG images themselves.
    QByteArray ico;
    append_le16(ico, 0);
    append_le16(ico, 1);
    append_le16(ico, quint16(entries.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image: with seven sizes
    // the first offset is 6 + 16 * 7 = 118. Each later offset adds the length of the PNG before
    // it.
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // Index i fits both lists because entries were appended in ICON_SIZES order and any failed
        // image ended the function.
        const int size = ICON_SIZES[i];
        // Width and height have one byte each, so 256 does not fit; the format uses 0 for it.
        ico.append(char(size >= 256 ? 0 : size));
        ico.append(char(size >= 256 ? 0 : size));
        ico.append(char(0)); // no palette
        ico.append(char(0));
        append_le16(ico, 1); // colour planes
        append_le16(ico, 32); // bits per pixel
        append_le32(ico, quint32(entries[i].size()));
        append_le32(ico, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray &png : entries)
        ico.append(png);

    // The target appears only on commit, so a failed write leaves no partial icon for the exists
    // check in _window_icon_path_for to pick up.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size())
        return false;
    return file.commit();
}

QString _window_icon_path_for(const QString &logo_path, bool windows, const QString &temp_folder)
{
    if (!windows || logo_path.endsWith(QLatin1String(".ico"), Qt::CaseInsensitive))
        return logo_path;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(logo_path.toStdString(), error);
    // Without a modification time there is no stamp to name the icon by, so the logo is used
    // directly.
    if (error)
        return logo_path;
    // Nanosecond stamp: a touched logo gets a new icon file, an unchanged one reuses the old.
    const auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::file_clock::to_sys(modified).time_since_epoch())
                           .count();
    const QString icon_path = QDir(temp_folder).filePath(QStringLiteral("murmex-icon-%1.ico").arg(stamp));
    if (QFileInfo::exists(icon_path))
        return icon_path;
    return _write_ico(QImage(logo_path), icon_path) ? icon_path : logo_path;
}

std::optional<QString> resolve_window_icon_path()
{
    const auto logo = resolve_logo_path();
    if (!logo)
        return std::nullopt;
    return _window_icon_path_for(*logo, platform::icons_are_ico_files(), QDir::tempPath());
}

void apply_window_icon()
{
    if (const auto icon = resolve_window_icon_path())
        QGuiApplication::setWindowIcon(QIcon(QFileInfo(*icon).absoluteFilePath()));
}

std::optional<QString> load_logo_base64()
{
    // A missing or unopenable logo leaves the cache empty, so the next call searches again.
    if (!logo_cache.isEmpty())
        return logo_cache;
    const auto logo = resolve_logo_path();
    if (!logo)
        return std::nullopt;
    QFile file(*logo);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    logo_cache = QString::fromLatin1(file.readAll().toBase64());
    return logo_cache;
}

} // namespace murmex
