#pragma once

#include <QQuickImageProvider>

namespace murmex::widget
{

// Draws the pill's soft pieces (the shell's diagonal gradient and the action button's glow) as plain images, so the
// widget needs no shader effects and runs on the software scene graph. Ids, colours as "r,g,b,a" fractions:
//   shell/<width>/<height>/<start colour>/<end colour>
//   glow/<button diameter>/<colour>
class PillImages : public QQuickImageProvider
{
public:
    PillImages();
    QImage requestImage(const QString &id, QSize *size, const QSize &requested_size) override;
};

// The image's outer size for a button of this diameter; the glow is centred on the button.
int glow_image_size(int diameter);

} // namespace murmex::widget
