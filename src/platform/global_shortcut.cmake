# The global shortcut: a passive key grab on X11, RegisterHotKey on Windows, an event tap on macOS.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/global_shortcut.h
    ${CMAKE_CURRENT_SOURCE_DIR}/global_shortcut.cpp)
if(MURMEX_OS STREQUAL "linux")
    # Wayland sessions ask the desktop portal over the session bus.
    find_package(Qt6 REQUIRED COMPONENTS DBus)
    target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/global_shortcut_linux.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/wayland/portal_global_shortcut.h
        ${CMAKE_CURRENT_SOURCE_DIR}/wayland/portal_global_shortcut.cpp)
    target_link_libraries(murmex_platform PUBLIC Qt6::DBus)
endif()
# Windows and macOS add theirs in their own feature lists.
