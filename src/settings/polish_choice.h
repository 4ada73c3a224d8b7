#pragma once

#include "core/settings.h"

#include <QString>
#include <QStringList>

namespace murmex::settings
{

// The rewrite styles offered by name: "Off", "Clean", "Email", "Message", "Notes" and "Custom".
QStringList polish_labels();

QString polish_label(config::Polish polish);

// The style for a label; an unknown label is Off.
config::Polish polish_from_label(const QString &label);

} // namespace murmex::settings
