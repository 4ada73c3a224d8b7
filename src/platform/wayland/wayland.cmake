# Wayland clients of their own: the virtual keyboard, the clipboard and the window list of wlroots compositors,
# and the desktop portal's remote desktop keyboard for GNOME and KDE (over D-Bus). The protocol descriptions are ours
# and become code at build time.
pkg_check_modules(MURMEX_WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
set(wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland_protocols)
murmex_wayland_protocols(wayland_protocol_sources ${wayland_generated}
    ${CMAKE_CURRENT_LIST_DIR}/virtual-keyboard-unstable-v1.xml ${CMAKE_CURRENT_LIST_DIR}/data-control-unstable-v1.xml
    ${CMAKE_CURRENT_LIST_DIR}/wlr-foreign-toplevel-management-unstable-v1.xml)

target_sources(murmex_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keymap.h
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keymap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keyboard.h
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keyboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wayland_clipboard.h
    ${CMAKE_CURRENT_LIST_DIR}/wayland_clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wayland_toplevels.h
    ${CMAKE_CURRENT_LIST_DIR}/wayland_toplevels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portal_keyboard.h
    ${CMAKE_CURRENT_LIST_DIR}/portal_keyboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/layout_keysyms.h
    ${CMAKE_CURRENT_LIST_DIR}/layout_keysyms.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portal_global_shortcut.h
    ${CMAKE_CURRENT_LIST_DIR}/portal_global_shortcut.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wayland_typing_backend.h
    ${CMAKE_CURRENT_LIST_DIR}/wayland_typing_backend.cpp
    ${wayland_protocol_sources})
target_include_directories(murmex_platform PRIVATE ${wayland_generated})
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_WAYLAND Qt6::DBus)
