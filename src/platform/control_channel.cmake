# The command channel between `murmex --toggle` and its kin and the running widget.
target_sources(murmex_platform PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/control_socket.h
    ${CMAKE_CURRENT_SOURCE_DIR}/control_channel.cpp ${CMAKE_CURRENT_SOURCE_DIR}/control_channel.h
    ${CMAKE_CURRENT_SOURCE_DIR}/control_server.cpp ${CMAKE_CURRENT_SOURCE_DIR}/control_server.h
    ${CMAKE_CURRENT_SOURCE_DIR}/${lock_os}/control_socket_${lock_os}.cpp)
target_link_libraries(murmex_platform PUBLIC Qt6::Network)
