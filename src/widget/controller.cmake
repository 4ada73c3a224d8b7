# The dictation session controller and its parts: the Batch and Live sessions, the dictation pipeline and its
# steps, runtime tuning, the speech key, text delivery, the shortcut, the settings link and the configuration watch.
# It reaches audio, speech, text, the platform and the web service through SessionPorts, so it builds and is
# tested on its own; murmex_widget wires the real parts.
murmex_add_library(murmex_session
    ${CMAKE_CURRENT_SOURCE_DIR}/action_state.cpp ${CMAKE_CURRENT_SOURCE_DIR}/action_state.h
    ${CMAKE_CURRENT_SOURCE_DIR}/batch_session.cpp ${CMAKE_CURRENT_SOURCE_DIR}/batch_session.h
    ${CMAKE_CURRENT_SOURCE_DIR}/batch_work.cpp ${CMAKE_CURRENT_SOURCE_DIR}/batch_work.h
    ${CMAKE_CURRENT_SOURCE_DIR}/config_watch.cpp ${CMAKE_CURRENT_SOURCE_DIR}/config_watch.h
    ${CMAKE_CURRENT_SOURCE_DIR}/kept_dictation.h
    ${CMAKE_CURRENT_SOURCE_DIR}/dictation_target.cpp ${CMAKE_CURRENT_SOURCE_DIR}/dictation_target.h
    ${CMAKE_CURRENT_SOURCE_DIR}/live_record.cpp ${CMAKE_CURRENT_SOURCE_DIR}/live_record.h
    ${CMAKE_CURRENT_SOURCE_DIR}/live_session.cpp ${CMAKE_CURRENT_SOURCE_DIR}/live_session.h
    ${CMAKE_CURRENT_SOURCE_DIR}/live_typing_queue.cpp ${CMAKE_CURRENT_SOURCE_DIR}/live_typing_queue.h
    ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning.cpp ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning.h
    ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning_cache.cpp ${CMAKE_CURRENT_SOURCE_DIR}/runtime_tuning_cache.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_controller.cpp ${CMAKE_CURRENT_SOURCE_DIR}/session_controller.h
    ${CMAKE_CURRENT_SOURCE_DIR}/preflight.cpp ${CMAKE_CURRENT_SOURCE_DIR}/preflight.h
    ${CMAKE_CURRENT_SOURCE_DIR}/missing_key_notice.cpp ${CMAKE_CURRENT_SOURCE_DIR}/missing_key_notice.h
    ${CMAKE_CURRENT_SOURCE_DIR}/target_click.cpp ${CMAKE_CURRENT_SOURCE_DIR}/target_click.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_core.cpp ${CMAKE_CURRENT_SOURCE_DIR}/session_core.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_host.cpp ${CMAKE_CURRENT_SOURCE_DIR}/session_host.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_ports.cpp ${CMAKE_CURRENT_SOURCE_DIR}/session_ports.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_state.h
    ${CMAKE_CURRENT_SOURCE_DIR}/session_view.h
    ${CMAKE_CURRENT_SOURCE_DIR}/settings_link.cpp ${CMAKE_CURRENT_SOURCE_DIR}/settings_link.h
    ${CMAKE_CURRENT_SOURCE_DIR}/shortcut_binding.cpp ${CMAKE_CURRENT_SOURCE_DIR}/shortcut_binding.h
    ${CMAKE_CURRENT_SOURCE_DIR}/speech_key_cache.cpp ${CMAKE_CURRENT_SOURCE_DIR}/speech_key_cache.h
    ${CMAKE_CURRENT_SOURCE_DIR}/text_delivery.cpp ${CMAKE_CURRENT_SOURCE_DIR}/text_delivery.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/capture_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/capture_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/deliver_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/deliver_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation_outcomes.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation_pipeline.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation_pipeline.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation_pipelines.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation_pipelines.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/dictation_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/history_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/history_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/keep_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/keep_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/outcome_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/outcome_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/polish_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/polish_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/process_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/process_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/replay_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/replay_step.h
    ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/transcribe_step.cpp ${CMAKE_CURRENT_SOURCE_DIR}/pipeline/transcribe_step.h)
target_link_libraries(murmex_session PUBLIC murmex_core murmex_history murmex_platform murmex_text murmex_speech Qt6::Core nlohmann_json::nlohmann_json)

# The real parts behind the ports, for the widget process.
murmex_add_library(murmex_session_wiring
    ${CMAKE_CURRENT_SOURCE_DIR}/production_ports.cpp ${CMAKE_CURRENT_SOURCE_DIR}/production_ports.h
    ${CMAKE_CURRENT_SOURCE_DIR}/speech_key_provider.cpp ${CMAKE_CURRENT_SOURCE_DIR}/speech_key_provider.h)
target_link_libraries(murmex_session_wiring PUBLIC murmex_session
    PRIVATE murmex_audio murmex_speech murmex_text murmex_service murmex_platform murmex_core)
