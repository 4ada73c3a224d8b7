#include "app/process_mode.h"
#include "audio/portaudio_session.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Murmex_WidgetPlugin)
Q_IMPORT_QML_PLUGIN(Murmex_SettingsPlugin)

int main(int argc, char **argv)
{
    murmex::audio::prepare_audio_environment();
    return murmex::app::run_main(argc, argv);
}
