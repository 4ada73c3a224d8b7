# Synthetic typing and key chords, and the clipboard (Qt's, which lives on the GUI thread).
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/keyboard.h ${CMAKE_CURRENT_SOURCE_DIR}/clipboard.h
    ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_reads.h ${CMAKE_CURRENT_SOURCE_DIR}/clipboard_reads.cpp)
target_link_libraries(murmex_platform PRIVATE Qt6::Gui)
if(MURMEX_OS STREQUAL "linux")
    pkg_check_modules(MURMEX_XTST REQUIRED IMPORTED_TARGET xtst x11)
    target_sources(murmex_platform PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/keyboard_linux.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/keyboard_linux.h
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_support.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_support.h
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_held_keys.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_held_keys.h
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_held_keys_release.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_held_keys_release.h
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_keyboard_state_guard.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_keyboard_state_guard.h
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_injected_keys.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/x11_injected_keys.h
        ${CMAKE_CURRENT_SOURCE_DIR}/linux/clipboard_linux.cpp)
    pkg_check_modules(MURMEX_XI_KEYS REQUIRED IMPORTED_TARGET xi)
    target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_XTST PkgConfig::MURMEX_XI_KEYS)
endif()
