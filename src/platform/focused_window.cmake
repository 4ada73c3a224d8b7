# Which window has the keyboard focus, to tell whether two dictations went into the same one, and which
# application owns a window, for the settings per application.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/focused_window.h
    ${CMAKE_CURRENT_SOURCE_DIR}/${MURMEX_OS}/focused_window_${MURMEX_OS}.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/window_application.h
    ${CMAKE_CURRENT_SOURCE_DIR}/${MURMEX_OS}/window_application_${MURMEX_OS}.cpp)
