# Global mouse listener: XInput2 raw button events on Linux.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/pointer_listener.h)
if(MURMEX_OS STREQUAL "linux")
    pkg_check_modules(MURMEX_XI REQUIRED IMPORTED_TARGET xi x11)
    target_sources(murmex_platform PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/pointer_listener_linux.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/pointer_listener_linux.h)
    target_link_libraries(murmex_platform PRIVATE PkgConfig::MURMEX_XI)
endif()
