#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

// Finds the brand logo on disk and offers it as a window icon path or as Base64 text.
namespace murmex
{

std::optional<QString> resolve_logo_path();
std::optional<QString> resolve_window_icon_path();
// Gives every window of the application the logo as its icon (nothing when there is no logo).
void apply_window_icon();
std::optional<QString> load_logo_base64();

// The search of resolve_logo_path over explicit folders.
std::optional<QString> _resolve_logo_path_in(const QString &runtime_root, const QString &program_folder);
// The icon path of resolve_window_icon_path for a given logo, operating system and temporary folder.
QString _window_icon_path_for(const QString &logo_path, bool windows, const QString &temp_folder);
// Writes a Windows icon with PNG entries of 16, 24, 32, 48, 64, 128 and 256 pixels; false on failure.
bool _write_ico(const QImage &logo, const QString &path);

inline constexpr int ICON_SIZES[] = { 16, 24, 32, 48, 64, 128, 256 };

} // namespace murmex
