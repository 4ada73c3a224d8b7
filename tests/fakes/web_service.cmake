add_library(murmex_fake_web_service STATIC
    ${CMAKE_CURRENT_LIST_DIR}/fake_web_service.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_web_service.h
    ${CMAKE_CURRENT_LIST_DIR}/release_signer.cpp ${CMAKE_CURRENT_LIST_DIR}/release_signer.h)
target_include_directories(murmex_fake_web_service PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(murmex_fake_web_service PUBLIC Qt6::Core Qt6::Network Qt6::HttpServer)
target_compile_definitions(murmex_fake_web_service PRIVATE MURMEX_SCRIPTS_DIR="${PROJECT_SOURCE_DIR}/scripts")

add_executable(fake_web_service ${CMAKE_CURRENT_LIST_DIR}/fake_web_service_main.cpp)
target_link_libraries(fake_web_service PRIVATE murmex_fake_web_service nlohmann_json::nlohmann_json)
