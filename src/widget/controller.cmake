# The dictation session controller: the session, its Batch and Live flows, runtime tuning and the settings link.
# It reaches audio, speech, text, the platform and the web service through SessionPorts, so it builds and is
# tested on its own; murmex_widget wires the real parts.
murmex_add_library(murmex_session
    ${CMAKE_CURRENT_SOURCE_DIR}/batch_flow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dictation_spacing.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/live_flow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning.cpp ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/session_controller.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_ports.cpp ${CMAKE_CURRENT_SOURCE_DIR}/session_ports.h
    ${CMAKE_CURRENT_SOURCE_DIR}/settings_link.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/shortcut_flow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/text_delivery.cpp)
target_link_libraries(murmex_session PUBLIC murmex_core murmex_platform murmex_text Qt6::Core nlohmann_json::nlohmann_json)

# The real parts behind the ports, for the widget process.
murmex_add_library(murmex_session_wiring
    ${CMAKE_CURRENT_SOURCE_DIR}/production_ports.cpp ${CMAKE_CURRENT_SOURCE_DIR}/production_ports.h
    ${CMAKE_CURRENT_SOURCE_DIR}/speech_key_provider.cpp ${CMAKE_CURRENT_SOURCE_DIR}/speech_key_provider.h)
target_link_libraries(murmex_session_wiring PUBLIC murmex_session
    PRIVATE murmex_audio murmex_speech murmex_text murmex_service murmex_platform murmex_core)
