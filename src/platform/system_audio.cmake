# The system-audio capture layer; on Linux it talks to PulseAudio or PipeWire-Pulse.
if(MURMEX_OS STREQUAL "linux")
    pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
    target_sources(murmex_platform PRIVATE system_audio_layer.h
        linux/system_audio_layer_linux.h linux/system_audio_layer_linux.cpp)
    target_link_libraries(murmex_platform PUBLIC PkgConfig::LIBPULSE)
endif()
