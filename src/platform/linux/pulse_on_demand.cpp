// The PulseAudio client functions the system-audio layer, the cues and the playback streams call, opened with the
// library on the first call.
#include "platform/linux/library_on_demand.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

namespace
{

// The forwards for the main client library go through here. When the library is missing, the last
// argument of a forward is the result, and these results keep PulseConnection from going on:
// pa_mainloop_new gives null, so its constructor throws before a context exists. The state queries
// follow the same idea: PA_CONTEXT_FAILED is not a good state, and PA_OPERATION_CANCELLED is not
// running, so a wait would end rather than spin. A function newly used needs a forward of its own,
// with a result its callers read as failure.
const murmex::platform::LibraryOnDemand &pulse()
{
    // Built on the first call and kept until the program ends, so later forwards reuse the same
    // object; C++ builds a local static once even when threads arrive together. At namespace scope
    // it would be built at startup instead, whether or not sound is ever used. The .0 in the name
    // belongs to the library's binary interface and has to agree with the headers included above.
    static const murmex::platform::LibraryOnDemand library("libpulse.so.0");
    return library;
}

// The blocking pa_simple_ calls live in a library of their own, so they need a second object. With
// it missing, pa_simple_new gives null, on which PulseCaptureStream throws, so its read and
// destructor never see a null stream. The integer calls give -1, the kind of result
// PulseCaptureStream tests for with < 0 after a read. pa_strerror is not part of this library and
// stays with pulse().
const murmex::platform::LibraryOnDemand &pulse_simple()
{
    // The same once-only construction as in pulse(), but at the first pa_simple_ call, so a run
    // that only lists devices or streams does not need this library.
    static const murmex::platform::LibraryOnDemand library("libpulse-simple.so.0");
    return library;
}

} // namespace

extern "C" {

// Without the library, a failed call's error text is why the library could not be opened.
MURMEX_FORWARD_ON_DEMAND(pulse(), const char *, pa_strerror, (int error), (error), pulse().error())
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_mainloop *, pa_mainloop_new, (void), (), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), void, pa_mainloop_free, (pa_mainloop * loop), (loop), void())
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_mainloop_api *, pa_mainloop_get_api, (pa_mainloop * loop), (loop), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), int, pa_mainloop_prepare, (pa_mainloop * loop, int timeout), (loop, timeout), -1)
MURMEX_FORWARD_ON_DEMAND(pulse(), int, pa_mainloop_poll, (pa_mainloop * loop), (loop), -1)
MURMEX_FORWARD_ON_DEMAND(pulse(), int, pa_mainloop_dispatch, (pa_mainloop * loop), (loop), -1)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_context *, pa_context_new, (pa_mainloop_api * api, const char *name), (api, name),
                         nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), int, pa_context_connect,
                         (pa_context * context, const char *server, pa_context_flags_t flags, const pa_spawn_api *api),
                         (context, server, flags, api), -1)
MURMEX_FORWARD_ON_DEMAND(pulse(), void, pa_context_disconnect, (pa_context * context), (context), void())
MURMEX_FORWARD_ON_DEMAND(pulse(), void, pa_context_unref, (pa_context * context), (context), void())
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_context_state_t, pa_context_get_state, (const pa_context *context), (context),
                         PA_CONTEXT_FAILED)
MURMEX_FORWARD_ON_DEMAND(pulse(), int, pa_context_errno, (const pa_context *context), (context), PA_ERR_UNKNOWN)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation *, pa_context_get_server_info,
                         (pa_context * context, pa_server_info_cb_t callback, void *data), (context, callback, data),
                         nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation *, pa_context_get_sink_info_list,
                         (pa_context * context, pa_sink_info_cb_t callback, void *data), (context, callback, data),
                         nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation *, pa_context_get_source_info_list,
                         (pa_context * context, pa_source_info_cb_t callback, void *data), (context, callback, data),
                         nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation *, pa_context_get_sink_input_info_list,
                         (pa_context * context, pa_sink_input_info_cb_t callback, void *data),
                         (context, callback, data), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation *, pa_context_set_sink_input_volume,
                         (pa_context * context, uint32_t index, const pa_cvolume *volume,
                          pa_context_success_cb_t callback, void *data),
                         (context, index, volume, callback, data), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation *, pa_context_set_sink_input_mute,
                         (pa_context * context, uint32_t index, int mute, pa_context_success_cb_t callback, void *data),
                         (context, index, mute, callback, data), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), const char *, pa_proplist_gets, (const pa_proplist *properties, const char *key),
                         (properties, key), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse(), pa_operation_state_t, pa_operation_get_state, (const pa_operation *operation),
                         (operation), PA_OPERATION_CANCELLED)
MURMEX_FORWARD_ON_DEMAND(pulse(), void, pa_operation_cancel, (pa_operation * operation), (operation), void())
MURMEX_FORWARD_ON_DEMAND(pulse(), void, pa_operation_unref, (pa_operation * operation), (operation), void())
MURMEX_FORWARD_ON_DEMAND(pulse(), int, pa_sample_spec_valid, (const pa_sample_spec *format), (format), 0)
MURMEX_FORWARD_ON_DEMAND(pulse(), size_t, pa_usec_to_bytes, (pa_usec_t time, const pa_sample_spec *format),
                         (time, format), 0)

MURMEX_FORWARD_ON_DEMAND(pulse_simple(), pa_simple *, pa_simple_new,
                         (const char *server, const char *name, pa_stream_direction_t direction, const char *device,
                          const char *stream_name, const pa_sample_spec *format, const pa_channel_map *map,
                          const pa_buffer_attr *buffer, int *error),
                         (server, name, direction, device, stream_name, format, map, buffer, error), nullptr)
MURMEX_FORWARD_ON_DEMAND(pulse_simple(), int, pa_simple_write,
                         (pa_simple * stream, const void *data, size_t bytes, int *error), (stream, data, bytes, error),
                         -1)
MURMEX_FORWARD_ON_DEMAND(pulse_simple(), int, pa_simple_drain, (pa_simple * stream, int *error), (stream, error), -1)
MURMEX_FORWARD_ON_DEMAND(pulse_simple(), void, pa_simple_free, (pa_simple * stream), (stream), void())
MURMEX_FORWARD_ON_DEMAND(pulse_simple(), int, pa_simple_read,
                         (pa_simple * stream, void *data, size_t bytes, int *error), (stream, data, bytes, error), -1)
}
