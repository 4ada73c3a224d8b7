# The system-audio capture layer; on Linux it talks to PulseAudio or PipeWire-Pulse.
if(MURMEX_OS STREQUAL "linux")
    pkg_check_modules(LIBPULSE REQUIRED libpulse libpulse-simple)
    # The PulseAudio client libraries, like the audio stack, are opened when first used: only headers here.
    target_sources(murmex_platform PRIVATE system_audio_layer.h
        linux/system_audio_layer_linux.h linux/system_audio_layer_linux.cpp
        linux/library_on_demand.h linux/library_on_demand.cpp linux/pulse_on_demand.cpp)
    target_include_directories(murmex_platform PUBLIC ${LIBPULSE_INCLUDE_DIRS})
    target_link_libraries(murmex_platform PUBLIC ${CMAKE_DL_LIBS})
endif()
