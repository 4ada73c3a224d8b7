# Compiles every file of the Windows layer (src/platform/windows/windows_files.cmake) with the mingw-w64 cross
# compiler and links the objects into a DLL, which on Windows refuses unresolved symbols: a missing definition or
# system library fails here as it would on a Windows build. Run as: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -P windows_compile_check.cmake
set(compiler x86_64-w64-mingw32-g++)
find_program(MINGW_CXX NAMES ${compiler}-posix ${compiler})
if(NOT MINGW_CXX)
    message(FATAL_ERROR "${compiler} not found: install g++-mingw-w64-x86-64-posix (scripts/setup does)")
endif()

include(${SOURCE_DIR}/src/platform/windows/windows_files.cmake)
set(sources ${murmex_windows_files})
list(TRANSFORM sources PREPEND ${SOURCE_DIR}/src/platform/)
if(NOT sources)
    message(FATAL_ERROR "no Windows platform sources in ${SOURCE_DIR}/src/platform/windows/windows_files.cmake")
endif()
# The system-neutral parts that the Windows files build on.
list(APPEND sources ${SOURCE_DIR}/src/platform/global_shortcut.cpp)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(objects)
set(failed)
foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(object ${WORK_DIR}/${name}.o)
    execute_process(
        COMMAND ${MINGW_CXX} -std=c++20 -Wall -Wextra -DUNICODE -D_UNICODE -I${SOURCE_DIR}/src -c ${source} -o ${object}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(output)
        message("${output}")
    endif()
    if(result EQUAL 0)
        list(APPEND objects ${object})
        message("compiled ${name}.cpp")
    else()
        list(APPEND failed ${name}.cpp)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "does not compile for Windows: ${failed}")
endif()

list(TRANSFORM murmex_windows_libraries PREPEND -l OUTPUT_VARIABLE libraries)
execute_process(
    COMMAND ${MINGW_CXX} -shared -static-libgcc -static-libstdc++ -o ${WORK_DIR}/murmex_platform_check.dll ${objects}
            ${libraries} -lkernel32
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Windows platform objects do not link:\n${output}")
endif()
list(LENGTH objects count)
message("Windows platform layer: ${count} files compiled and linked")
