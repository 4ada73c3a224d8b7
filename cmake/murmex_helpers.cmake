# murmex_add_test(NAME name SOURCES ... LIBS ... LABELS unit|display|audio|e2e|wayland [TIMEOUT s]
#                 [SHARES screen|sound...])
# One QtTest executable registered with CTest. Unit tests run without a display. Tests run in parallel, except
# where they share the one test desktop: its X screen (keyboard focus, pointer, clipboard, layout) and its
# PulseAudio devices each take one test at a time. The label display implies the screen, audio the sound, e2e both.
function(murmex_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;SHARES" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
    if("unit" IN_LIST T_LABELS)
        set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
    set_property(TEST ${T_NAME} APPEND PROPERTY ENVIRONMENT
        "MURMEX_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" "MURMEX_BINARY=$<TARGET_FILE:murmex>")
    if("display" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
        list(APPEND T_SHARES screen)
    endif()
    if("audio" IN_LIST T_LABELS OR "e2e" IN_LIST T_LABELS)
        list(APPEND T_SHARES sound)
    endif()
    list(REMOVE_DUPLICATES T_SHARES)
    list(TRANSFORM T_SHARES PREPEND test_desktop_)
    if(T_SHARES)
        set_property(TEST ${T_NAME} APPEND PROPERTY RESOURCE_LOCK ${T_SHARES})
    endif()
endfunction()

# Library of one source folder: includes are relative to src/.
function(murmex_add_library name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# QML files live in a qml/ folder beside the C++; in the module they sit at its root.
function(murmex_flatten_qml)
    foreach(file ${ARGN})
        get_filename_component(name ${file} NAME)
        set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${name})
    endforeach()
endfunction()

# murmex_bundle_icon_font(PATH alias): the Material Icons font of the system's package, copied into the build at
# PATH (never committed) and named `alias` in the resources it is added to. Copied at configure time, and again
# when the system font changes, because a QML module copies its resources then.
set(MURMEX_ICON_FONT_SOURCE /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
    CACHE FILEPATH "Material Icons font bundled into the widget and the settings window")
function(murmex_bundle_icon_font path alias)
    configure_file(${MURMEX_ICON_FONT_SOURCE} ${path} COPYONLY)
    set_source_files_properties(${path} PROPERTIES QT_RESOURCE_ALIAS ${alias})
endfunction()

# murmex_wayland_protocols(SOURCES_VAR folder xml...): client code generated from Wayland protocol descriptions
# into `folder`; SOURCES_VAR receives the generated header and code of each, to add to a target.
function(murmex_wayland_protocols sources_var folder)
    find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
    set(sources)
    foreach(xml ${ARGN})
        get_filename_component(protocol ${xml} NAME_WE)
        set(header ${folder}/${protocol}-client-protocol.h)
        set(code ${folder}/${protocol}-protocol.c)
        add_custom_command(OUTPUT ${header} ${code}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
            COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
            COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
            DEPENDS ${xml}
            VERBATIM)
        list(APPEND sources ${header} ${code})
    endforeach()
    set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# murmex_add_fuzzer(NAME name SOURCES ... [DEPENDS headers...] [FLAGS ...] [ARGS ...])
# A libFuzzer program, registered as a unit test that runs for a bounded time. libFuzzer needs clang while the
# rest of the build may use another compiler, so it is built by a command of its own against the same QtCore.
function(murmex_add_fuzzer)
    cmake_parse_arguments(F "" "NAME" "SOURCES;DEPENDS;FLAGS;ARGS" ${ARGN})
    find_program(MURMEX_CLANGXX NAMES clang++ clang++-14)
    if(NOT MURMEX_CLANGXX)
        message(STATUS "clang++ not found: ${F_NAME} is not built")
        return()
    endif()
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME})
    add_custom_command(OUTPUT ${binary}
        COMMAND ${MURMEX_CLANGXX} -std=c++20 -fPIC -g -O1 -fsanitize=fuzzer,address ${F_FLAGS}
            "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,;-I>" -I${PROJECT_SOURCE_DIR}/src
            ${F_SOURCES} $<TARGET_LINKER_FILE:Qt6::Core> -o ${binary}
        DEPENDS ${F_SOURCES} ${F_DEPENDS}
        COMMENT "Building ${F_NAME} with clang"
        COMMAND_EXPAND_LISTS VERBATIM)
    add_custom_target(${F_NAME}_build ALL DEPENDS ${binary})
    add_test(NAME ${F_NAME} COMMAND ${binary} -max_total_time=20 -rss_limit_mb=2048 ${F_ARGS})
    set_tests_properties(${F_NAME} PROPERTIES LABELS unit TIMEOUT 120)
endfunction()
