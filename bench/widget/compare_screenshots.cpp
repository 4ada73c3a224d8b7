// Compares two folders of screenshots of the same names (before and after a change to how the widget is drawn) and
// prints, per pair, how many pixels differ visibly and by how much; writes a difference picture beside the later one.
//   compare_screenshots BEFORE_DIR AFTER_DIR
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

// Differences up to this many levels in any channel are rounding between renderers, not a visible change.
constexpr int VISIBLE = 8;

int channel_gap(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                      std::abs(qAlpha(a) - qAlpha(b)) });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_screenshots BEFORE_DIR AFTER_DIR\n");
        return 2;
    }
    const QDir before(argv[1]), after(argv[2]);
    std::printf("%-28s %9s %14s %10s %10s\n", "screenshot", "pixels", "visibly diff.", "mean gap", "max gap");
    int pairs = 0;
    for (const QString &name : before.entryList({ "*.png" }, QDir::Files, QDir::Name)) {
        if (!after.exists(name))
            continue;
        const QImage a = QImage(before.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(after.filePath(name)).convertToFormat(QImage::Format_ARGB32);
        if (a.size() != b.size()) {
            std::printf("%-28s sizes differ\n", qPrintable(name));
            continue;
        }
        QImage diff(a.size(), QImage::Format_ARGB32);
        long long visible = 0, sum = 0;
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const int gap = channel_gap(a.pixel(x, y), b.pixel(x, y));
                sum += gap;
                worst = std::max(worst, gap);
                visible += gap > VISIBLE;
                const int shade = std::min(255, gap * 8);
                diff.setPixel(x, y, qRgb(shade, shade, shade));
            }
        }
        const long long pixels = static_cast<long long>(a.width()) * a.height();
        std::printf("%-28s %9lld %8lld %4.1f%% %10.2f %10d\n", qPrintable(name), pixels, visible,
                    100.0 * visible / pixels, static_cast<double>(sum) / pixels, worst);
        // Before, after and the difference side by side, four times enlarged, for a person to look at.
        const int zoom = 4;
        QImage sheet(a.width() * zoom, a.height() * zoom * 3, QImage::Format_ARGB32);
        for (int row = 0; const QImage *part : std::initializer_list<const QImage *> { &a, &b, &diff }) {
            const QImage big = part->scaled(a.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            for (int y = 0; y < big.height(); ++y)
                std::copy_n(reinterpret_cast<const QRgb *>(big.constScanLine(y)), big.width(),
                            reinterpret_cast<QRgb *>(sheet.scanLine(row * big.height() + y)));
            ++row;
        }
        sheet.save(after.filePath(QFileInfo(name).completeBaseName() + ".compare.png"));
        ++pairs;
    }
    return pairs > 0 ? 0 : 1;
}
