# murmex_add_test(NAME name SOURCES ... LIBS ... LABELS unit|display|audio|e2e [TIMEOUT s])
# One QtTest executable registered with CTest. Unit tests run without a display.
function(murmex_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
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
