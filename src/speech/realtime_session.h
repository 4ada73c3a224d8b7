#pragma once

#include "speech/realtime_transcriber.h"

#include <memory>

class QObject;

// One run of the realtime stream on its loop thread: the connection, the capture and the service's events.
namespace murmex::speech
{

// Runs until the stream ends; the state's `session` names the run's session while it exists.
void run_realtime_loop(const std::shared_ptr<RealtimeTranscriber::State> &state);
// Asks a running session to end its audio and wait for its last words; call it on the session's own thread.
void stop_realtime_session(QObject *session);

} // namespace murmex::speech
