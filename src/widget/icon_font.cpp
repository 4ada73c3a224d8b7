#include "widget/icon_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace murmex::widget
{

namespace
{

const QString BUNDLED_ICON_FONT = QStringLiteral(":/qt/qml/Murmex/Widget/MaterialIcons-Regular.ttf");
// Both names have the same length, so the name table's offsets stay valid.
const QString SYSTEM_FAMILY = QStringLiteral("Material Icons");
const QString OWN_FAMILY = QStringLiteral("Murmex Symbols");

// The name table keeps its strings as UTF-16, big-endian.
QByteArray utf16_big_endian(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() >> 8));
        bytes.append(static_cast<char>(c.unicode() & 0xff));
    }
    return bytes;
}

// The font data with its family renamed in the font's name table; unchanged when the name is not found.
QByteArray with_own_family(QByteArray font)
{
    return font.replace(utf16_big_endian(SYSTEM_FAMILY), utf16_big_endian(OWN_FAMILY));
}

QString register_icon_font()
{
    QFile file(BUNDLED_ICON_FONT);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const int id = QFontDatabase::addApplicationFontFromData(with_own_family(file.readAll()));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    return families.value(0);
}

} // namespace

IconFont::IconFont(QObject *parent)
    : QObject(parent)
    , _family(std::async(std::launch::async, register_icon_font).share())
{
}

QString IconFont::family() const
{
    return _family.get();
}

} // namespace murmex::widget
