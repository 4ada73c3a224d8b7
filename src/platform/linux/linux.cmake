# The Linux layer of every feature. X11 calls go to the X display (natively or through XWayland); Wayland sessions
# add the compositor's and the desktop portal's own ways (wayland/wayland.cmake).
set(linux_dir ${CMAKE_CURRENT_LIST_DIR})
set(platform_dir ${CMAKE_CURRENT_LIST_DIR}/..)
target_sources(murmex_platform PRIVATE
    ${linux_dir}/autostart_linux.cpp
    ${linux_dir}/clipboard_linux.cpp
    ${linux_dir}/desktop_conventions_linux.cpp
    ${linux_dir}/display_session_linux.cpp
    ${linux_dir}/file_status_linux.cpp
    ${linux_dir}/focused_window_linux.cpp
    ${linux_dir}/window_application_linux.cpp
    ${linux_dir}/global_shortcut_linux.cpp
    ${linux_dir}/message_box_linux.cpp
    ${linux_dir}/process_identity_linux.cpp
    ${linux_dir}/pointer_listener_linux.cpp ${linux_dir}/pointer_listener_linux.h
    ${linux_dir}/process_launch_linux.cpp
    ${linux_dir}/typing_backend_linux.cpp
    # XTest typing, and the keys the user holds meanwhile.
    ${linux_dir}/x11_focus_target.cpp ${linux_dir}/x11_focus_target.h
    ${linux_dir}/x11_held_keys.cpp ${linux_dir}/x11_held_keys.h
    ${linux_dir}/x11_held_keys_release.cpp ${linux_dir}/x11_held_keys_release.h
    ${linux_dir}/x11_injected_keys.cpp ${linux_dir}/x11_injected_keys.h
    ${linux_dir}/x11_keyboard.cpp ${linux_dir}/x11_keyboard.h
    ${linux_dir}/x11_keyboard_state_guard.cpp ${linux_dir}/x11_keyboard_state_guard.h
    ${linux_dir}/x11_support.cpp ${linux_dir}/x11_support.h
    ${linux_dir}/x11_typing_backend.cpp ${linux_dir}/x11_typing_backend.h
    # PulseAudio or PipeWire-Pulse, and the audio stack, opened when first used: only their headers are taken.
    ${linux_dir}/library_on_demand.cpp ${linux_dir}/library_on_demand.h
    ${linux_dir}/pulse_on_demand.cpp
    ${linux_dir}/pulse_connection.cpp ${linux_dir}/pulse_connection.h
    ${linux_dir}/cue_output_linux.cpp
    ${linux_dir}/playback_streams_linux.cpp
    ${linux_dir}/system_audio_layer_linux.cpp ${linux_dir}/system_audio_layer_linux.h
    ${linux_dir}/audio_stack_linux.cpp
    ${linux_dir}/portaudio_on_demand.cpp ${linux_dir}/portaudio_on_demand.h
    # What Linux shares with macOS.
    ${platform_dir}/posix/file_owner_posix.cpp
    ${platform_dir}/posix/file_sync_posix.cpp
    ${platform_dir}/posix/control_socket_posix.cpp
    ${platform_dir}/posix/instance_lock_posix.cpp
    ${platform_dir}/posix/termination_signals_posix.cpp)

pkg_check_modules(MURMEX_X11 REQUIRED IMPORTED_TARGET x11 xtst xi)
pkg_check_modules(LIBPULSE REQUIRED libpulse libpulse-simple)
pkg_check_modules(MURMEX_PORTAUDIO REQUIRED portaudio-2.0)
pkg_check_modules(MURMEX_ALSA REQUIRED alsa)
# Wayland sessions ask the desktop portal over the session bus.
find_package(Qt6 REQUIRED COMPONENTS DBus)
target_include_directories(murmex_platform PUBLIC ${LIBPULSE_INCLUDE_DIRS} ${MURMEX_PORTAUDIO_INCLUDE_DIRS}
    PRIVATE ${MURMEX_ALSA_INCLUDE_DIRS})
target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_X11 Qt6::DBus ${CMAKE_DL_LIBS})
include(${platform_dir}/wayland/wayland.cmake)
