# The Windows layer of every feature (windows_files.cmake), and the clipboard through Qt, whose clipboard is the
# system's own here.
include(${CMAKE_CURRENT_LIST_DIR}/windows_files.cmake)
list(TRANSFORM murmex_windows_files PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
target_sources(murmex_platform PRIVATE ${murmex_windows_files} ${CMAKE_CURRENT_LIST_DIR}/../clipboard_through_qt.cpp)
target_link_libraries(murmex_platform PUBLIC ${murmex_windows_libraries})
find_package(PkgConfig REQUIRED)
pkg_check_modules(MURMEX_PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
target_link_libraries(murmex_platform PUBLIC PkgConfig::MURMEX_PORTAUDIO)
