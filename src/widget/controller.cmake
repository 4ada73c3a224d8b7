# The dictation session controller: the session, its Batch and Live flows, runtime tuning and the settings link.
# It reaches audio, speech, text, the platform and the web service through SessionPorts, so it builds and is
# tested on its own; murmex_widget wires the real parts.
murmex_add_library(murmex_session
    ${CMAKE_CURRENT_SOURCE_DIR}/batch_flow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/live_flow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning.cpp ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/session_controller.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_ports.cpp ${CMAKE_CURRENT_SOURCE_DIR}/session_ports.h
    ${CMAKE_CURRENT_SOURCE_DIR}/settings_link.cpp)
target_link_libraries(murmex_session PUBLIC murmex_core murmex_platform murmex_text Qt6::Core nlohmann_json::nlohmann_json)
