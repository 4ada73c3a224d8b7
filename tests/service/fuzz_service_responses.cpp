// Random bytes as web-service answers: only the documented errors or a conversion error may come out.
#include "service/response_parsing.h"

#include <cstddef>
#include <cstdint>

using namespace murmex::service;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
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
