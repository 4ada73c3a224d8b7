/*
 * Links in the two QML plugins and leaves everything else to run_main.
 */
#include "app/process_mode.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Murmex_WidgetPlugin)
Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

int main(int argc, char **argv)
{
    return murmex::app::run_main(argc, argv);
}
