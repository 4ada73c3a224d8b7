/*
 * Turns an image id into a drawn picture. The id is split at slashes, its sizes and colours are
 * parsed leniently, and a painter fills a gradient shell or a per-pixel loop computes a glow. An
 * id of any other shape yields one transparent pixel. No state is kept between requests.
 */
#include "widget/pill_images.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QStringList>
#include <algorithm>

namespace murmex::widget
{

namespace
{

constexpr int GLOW_RADIUS = 8;
constexpr int SHELL_RADIUS = 28;
constexpr int LARGEST_SIDE = 2048;

QColor colour_of(const QString &text)
{
    // Needs exactly four parts. A part that isn't a number reads as 0 and the rest are clamped, so
    // "1,0.5,2,x" gives red 1, green 0.5, blue 1 and alpha 0.
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return Qt::transparent;
    const auto part = [&](int i) { return std::clamp(parts[i].toDouble(), 0.0, 1.0); };
    return QColor::fromRgbF(part(0), part(1), part(2), part(3));
}

int side_of(const QString &text)
{
    // Text that isn't a whole number reads as 0 and becomes 1, so an image never has an empty
    // side.
    return std::clamp(text.toInt(), 1, LARGEST_SIDE);
}

double smoothstep(double edge, double x)
{
    const double t = std::clamp(x / edge, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

QImage shell(int width, int height, const QColor &start, const QColor &end)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, start);
    gradient.setColorAt(1, end);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // A corner can't exceed half the shorter side: a height of 40 gives 20 and fully round ends,
    // while 100 keeps 28.
    const qreal radius = std::min<qreal>(SHELL_RADIUS, std::min(width, height) / 2.0);
    painter.drawRoundedRect(QRectF(0, 0, width, height), radius, radius);
    return image;
}

// A soft square-ish halo whose strength falls off smoothly from the button's centre: the product of one smooth step
// across and one down, squared, over an area reaching one glow radius and one corner radius past the button.
QImage glow(int diameter, const QColor &colour)
{
    const int side = glow_image_size(diameter);
    const double corner = diameter / 2.0 + GLOW_RADIUS;
    // The falloff's width as a fraction of the image side. For a diameter of 40 the side is 112,
    // the corner 28 and the edge 64/112, about 0.57; as the distance from a border peaks near 0.5,
    // the curve stays just under full strength at the centre.
    const double edge = (GLOW_RADIUS + 2 * corner) / side;
    std::vector<double> falloff(side);
    for (int i = 0; i < side; ++i) {
        // Samples pixel centres, which keeps the falloff symmetric.
        const double u = (i + 0.5) / side;
        falloff[i] = smoothstep(edge, 0.5 - std::abs(0.5 - u));
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // The format is premultiplied, so each colour channel must carry the alpha before it is scaled
    // by the strength.
    const double r = colour.redF() * colour.alphaF(), g = colour.greenF() * colour.alphaF(),
                 b = colour.blueF() * colour.alphaF(), a = colour.alphaF();
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const double strength = falloff[x] * falloff[y];
            const double k = strength * strength * 255;
            line[x] = qRgba(qRound(r * k), qRound(g * k), qRound(b * k), qRound(a * k));
        }
    }
    return image;
}

} // namespace

int glow_image_size(int diameter)
{
    return 2 * diameter + 4 * GLOW_RADIUS;
}

PillImages::PillImages()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage PillImages::requestImage(const QString &id, QSize *size, const QSize &)
{
    const QStringList parts = id.split(u'/');
    QImage image;
    if (parts.size() == 5 && parts[0] == u"shell") {
        image = shell(side_of(parts[1]), side_of(parts[2]), colour_of(parts[3]), colour_of(parts[4]));
    } else if (parts.size() == 3 && parts[0] == u"glow") {
        // The glow's side is over twice the diameter, hence the tighter cap: 512 gives an image
        // side of 1056.
        image = glow(std::min(side_of(parts[1]), LARGEST_SIDE / 4), colour_of(parts[2]));
    } else {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace murmex::widget
