# The kind of desktop session and what follows from it: the Qt platform, the typing method, the target model.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/display_session.h
    ${CMAKE_CURRENT_SOURCE_DIR}/display_session.cpp)
if(MURMEX_OS STREQUAL "linux")
    pkg_check_modules(MURMEX_X11 REQUIRED IMPORTED_TARGET x11)
    target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/display_session_linux.cpp)
    target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_X11)
    include(${CMAKE_CURRENT_SOURCE_DIR}/wayland/wayland.cmake)
endif()
