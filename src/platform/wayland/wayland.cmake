# Wayland clients of their own: the virtual keyboard of wlroots compositors, and the desktop portal's remote
# desktop keyboard for GNOME and KDE (over D-Bus). The protocol description is ours and
# becomes code at build time.
pkg_check_modules(MURMEX_WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)

set(wayland_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland_protocols)
set(virtual_keyboard_xml ${CMAKE_CURRENT_LIST_DIR}/virtual-keyboard-unstable-v1.xml)
add_custom_command(
    OUTPUT ${wayland_generated}/virtual-keyboard-unstable-v1-client-protocol.h
           ${wayland_generated}/virtual-keyboard-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${wayland_generated}
    COMMAND ${WAYLAND_SCANNER} client-header ${virtual_keyboard_xml}
            ${wayland_generated}/virtual-keyboard-unstable-v1-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${virtual_keyboard_xml}
            ${wayland_generated}/virtual-keyboard-unstable-v1-protocol.c
    DEPENDS ${virtual_keyboard_xml}
    VERBATIM)

target_sources(murmex_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keymap.h
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keymap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keyboard.h
    ${CMAKE_CURRENT_LIST_DIR}/virtual_keyboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/portal_keyboard.h
    ${CMAKE_CURRENT_LIST_DIR}/portal_keyboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/layout_keysyms.h
    ${CMAKE_CURRENT_LIST_DIR}/layout_keysyms.cpp
    ${wayland_generated}/virtual-keyboard-unstable-v1-client-protocol.h
    ${wayland_generated}/virtual-keyboard-unstable-v1-protocol.c)
target_include_directories(murmex_platform PRIVATE ${wayland_generated})
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_WAYLAND Qt6::DBus)
