// Writes the files a system-wide install ships beside the program: the default settings and the menu icons.
//   murmex_package_assets LOGO OUT_DIR
// OUT_DIR receives config.json and icons/hicolor/NxN/apps/app.murmex.Murmex.png for every icon size.
#include "core/branding.h"
#include "core/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: murmex_package_assets LOGO OUT_DIR\n", stderr);
        return 2;
    }
    const QImage logo(arguments[1]);
    if (logo.isNull()) {
        std::fprintf(stderr, "cannot read the logo %s\n", qPrintable(arguments[1]));
        return 1;
    }
    const QDir out(arguments[2]);
    for (const int size : murmex::ICON_SIZES) {
        const QString folder = QStringLiteral("icons/hicolor/%1x%1/apps").arg(size);
        const QImage icon = logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!out.mkpath(folder) || !icon.save(out.filePath(folder + QStringLiteral("/app.murmex.Murmex.png")))) {
            std::fprintf(stderr, "cannot write the %d px icon\n", size);
            return 1;
        }
    }
    try {
        murmex::config::save_to(murmex::config::DEFAULT_CONFIG, out.filePath(QStringLiteral("config.json")));
    } catch (const murmex::config::ConfigError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
