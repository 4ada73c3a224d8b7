# Every file of the Windows layer, relative to src/platform, and the system libraries they need. None of them
# takes Qt: the Windows build adds them to the files every system shares, and tests/platform compiles and links
# exactly this list with mingw-w64 on every test run.
set(murmex_windows_files
    windows/autostart_windows.cpp
    windows/command_line.cpp
    windows/control_socket_windows.cpp
    windows/desktop_conventions_windows.cpp
    windows/file_owner_windows.cpp
    windows/file_sync_windows.cpp
    windows/focused_window_windows.cpp
    windows/window_application_windows.cpp
    windows/global_shortcut_windows.cpp
    windows/instance_lock_windows.cpp
    windows/keyboard_windows.cpp
    windows/message_box_windows.cpp
    windows/playback_streams_windows.cpp
    windows/pointer_listener_windows.cpp
    windows/process_launch_windows.cpp
    windows/send_input_records.cpp
    windows/system_audio_windows.cpp
    windows/termination_signals_windows.cpp
    windows/typing_backend_windows.cpp
    windows/utf16.cpp
    none/audio_stack_none.cpp
    none/cue_output_none.cpp
    none/display_session_none.cpp
    none/file_status_none.cpp
    none/process_identity_none.cpp)
set(murmex_windows_libraries ole32 oleaut32 uuid ksuser shcore user32 advapi32)
