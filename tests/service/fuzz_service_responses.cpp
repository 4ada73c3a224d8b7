// Random bytes as any outside JSON, which is never read nested deeper than is safe to copy and print; as web-service
// answers, where only the documented errors or a conversion error may come out; and as frames of the realtime speech
// stream, which are read without any exception at all.
#include "core/outside_json.h"
#include "service/response_parsing.h"
#include "speech/realtime_events.h"

#include <cstddef>
#include <cstdint>

using namespace murmex::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    // Any reader may copy or print what it read, which recurses once per level of nesting.
    const auto value = murmex::core::parse_outside_json<nlohmann::ordered_json>(body.constData(), body.constEnd());
    if (!value.is_discarded()) {
        const nlohmann::ordered_json copy = value;
        (void)copy.dump();
    }
    const murmex::speech::RealtimeEvent event = murmex::speech::parse_realtime_event(body);
    (void)event;
    try {
        const RuntimeConfig config = _parse_runtime_config(body);
        (void)config;
    } catch (const WebsiteAPIError &) {
    } catch (const ResponseConversionError &) {
    }
    try {
        const UpdateInfo info = _parse_update_info(body, QString::fromUtf8(body.left(16)));
        (void)is_newer_version(info.latest_version, QString::fromUtf8(body));
    } catch (const WebsiteAPIError &) {
    } catch (const ResponseConversionError &) {
    }
    return 0;
}
