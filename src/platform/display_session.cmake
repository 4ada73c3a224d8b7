# The kind of desktop session (Wayland without X); only Linux has to ask.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/display_session.h)
if(MURMEX_OS STREQUAL "linux")
    pkg_check_modules(MURMEX_X11 REQUIRED IMPORTED_TARGET x11)
    target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/display_session_linux.cpp)
    target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_X11)
endif()
