# The macOS layer of every feature and the frameworks it needs; the clipboard goes through Qt, whose clipboard is
# the system's own here.
set(macos_dir ${CMAKE_CURRENT_LIST_DIR})
set(platform_dir ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(murmex_platform PRIVATE
    ${macos_dir}/autostart_macos.cpp
    ${macos_dir}/desktop_conventions_macos.cpp
    ${macos_dir}/event_tap.cpp ${macos_dir}/event_tap.h
    ${macos_dir}/focused_window_macos.cpp
    ${macos_dir}/window_application_macos.cpp
    ${macos_dir}/global_shortcut_macos.cpp
    ${macos_dir}/keyboard_macos.cpp
    ${macos_dir}/message_box_macos.cpp
    ${macos_dir}/pointer_listener_macos.cpp
    ${macos_dir}/process_launch_macos.cpp
    ${macos_dir}/system_audio_macos.cpp
    ${platform_dir}/clipboard_through_qt.cpp
    ${platform_dir}/posix/file_owner_posix.cpp
    ${platform_dir}/posix/file_sync_posix.cpp
    ${platform_dir}/posix/control_socket_posix.cpp
    ${platform_dir}/posix/instance_lock_posix.cpp
    ${platform_dir}/posix/termination_signals_posix.cpp
    ${platform_dir}/none/audio_stack_none.cpp
    ${platform_dir}/none/cue_output_none.cpp
    ${platform_dir}/none/display_session_none.cpp
    ${platform_dir}/none/file_status_none.cpp
    ${platform_dir}/none/playback_streams_none.cpp
    ${platform_dir}/none/process_identity_none.cpp)
target_link_libraries(murmex_platform PUBLIC "-framework ApplicationServices" "-framework CoreAudio"
    "-framework AudioToolbox" "-framework CoreFoundation" "-framework Carbon")
find_package(PkgConfig REQUIRED)
pkg_check_modules(MURMEX_PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_PORTAUDIO)
