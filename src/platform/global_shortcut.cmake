# The global shortcut: a passive key grab on X11, RegisterHotKey on Windows, an event tap on macOS.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/global_shortcut.h
    ${CMAKE_CURRENT_SOURCE_DIR}/global_shortcut.cpp)
if(MURMEX_OS STREQUAL "linux")
    target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/global_shortcut_linux.cpp)
endif()
# Windows and macOS add theirs in their own feature lists.
