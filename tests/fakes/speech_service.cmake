# The fake speech service: a library for tests in this process and a program for everything else.
pkg_check_modules(FAKE_UPLOAD_DECODERS REQUIRED IMPORTED_TARGET opusfile flac)
murmex_add_library(murmex_fake_speech_service ${CMAKE_CURRENT_SOURCE_DIR}/fake_speech_service.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fake_speech_service.h ${CMAKE_CURRENT_SOURCE_DIR}/fake_speech_tones.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fake_chat_completions.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/fake_chat_completions.h
    ${CMAKE_CURRENT_SOURCE_DIR}/fake_speech_models.cpp ${CMAKE_CURRENT_SOURCE_DIR}/fake_speech_models.h
    ${CMAKE_CURRENT_SOURCE_DIR}/multipart_form.cpp ${CMAKE_CURRENT_SOURCE_DIR}/multipart_form.h
    ${CMAKE_CURRENT_SOURCE_DIR}/tone_ear.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tone_ear.h
    ${CMAKE_CURRENT_SOURCE_DIR}/upload_audio.cpp ${CMAKE_CURRENT_SOURCE_DIR}/upload_audio.h)
target_include_directories(murmex_fake_speech_service PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(murmex_fake_speech_service PUBLIC Qt6::Core Qt6::Network Qt6::WebSockets Qt6::HttpServer
    nlohmann_json::nlohmann_json PRIVATE PkgConfig::FAKE_UPLOAD_DECODERS)

add_executable(fake_speech_service ${CMAKE_CURRENT_SOURCE_DIR}/fake_speech_service_main.cpp)
target_link_libraries(fake_speech_service PRIVATE murmex_fake_speech_service)

# The vendor's SDK as a client of the fake, so the fake keeps to the real protocol.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/conformance ${CMAKE_BINARY_DIR}/tests/conformance)
