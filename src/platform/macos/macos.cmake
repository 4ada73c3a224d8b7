# The macOS layer of every feature and the frameworks it needs.
set(macos_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(murmex_platform PRIVATE
    ${macos_dir}/keyboard_macos.cpp
    ${macos_dir}/pointer_listener_macos.cpp
    ${macos_dir}/process_launch_macos.cpp
    ${macos_dir}/system_audio_macos.cpp
    ${macos_dir}/global_shortcut_macos.cpp
    ${macos_dir}/event_tap.cpp
    # The clipboard goes through Qt on every system.
    ${macos_dir}/../linux/clipboard_linux.cpp)
target_link_libraries(murmex_platform PUBLIC "-framework ApplicationServices" "-framework CoreAudio"
    "-framework AudioToolbox" "-framework CoreFoundation" "-framework Carbon")
