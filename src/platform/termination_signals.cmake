# Closing in order when the system asks the process to end.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/termination_signals.h)
if(MURMEX_OS STREQUAL "linux")
    target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/termination_signals_linux.cpp)
endif()
