#pragma once

#include <QString>

namespace murmex::widget
{

// The family the widget's icons are drawn in, from the bundled Material Icons font. Many systems carry the same
// font too, often only as a compressed web font that is slow to open; the bundled copy is registered under a
// family of its own so that the system copy is never picked in its place. Empty when the font cannot be loaded.
QString register_icon_font();

} // namespace murmex::widget
