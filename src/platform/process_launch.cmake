# Starting programs directly: the settings child and programs that run on their own.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/process_launch.h
    ${CMAKE_CURRENT_SOURCE_DIR}/process_environment.cpp ${CMAKE_CURRENT_SOURCE_DIR}/process_environment.h)
if(MURMEX_OS STREQUAL "linux")
    target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/process_launch_linux.cpp)
endif()
