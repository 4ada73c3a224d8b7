# The Windows layer of every feature, with the helpers and system libraries it needs. The same files are
# compile-checked with mingw-w64 by tests/platform on every test run.
set(windows_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(murmex_platform PRIVATE
    ${windows_dir}/utf16.cpp
    ${windows_dir}/command_line.cpp
    ${windows_dir}/send_input_records.cpp
    ${windows_dir}/keyboard_windows.cpp
    ${windows_dir}/pointer_listener_windows.cpp
    ${windows_dir}/process_launch_windows.cpp
    ${windows_dir}/system_audio_windows.cpp
    ${windows_dir}/global_shortcut_windows.cpp
    # The clipboard goes through Qt on every system.
    ${windows_dir}/../linux/clipboard_linux.cpp)
target_link_libraries(murmex_platform PUBLIC ole32 oleaut32 uuid ksuser shcore user32 advapi32)
