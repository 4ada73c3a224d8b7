#include "text/dictation_features.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>

namespace
{

// Raw UTF-16 units, so lone surrogates and noncharacters reach the code as they could from a settings file.
QString consume_text(FuzzedDataProvider &data, size_t max_units)
{
    const std::vector<std::uint8_t> bytes
        = data.ConsumeBytes<std::uint8_t>(2 * data.ConsumeIntegralInRange<size_t>(0, max_units));
    QString text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
}

QString consume_words(FuzzedDataProvider &data, size_t max_bytes)
{
    return QString::fromUtf8(data.ConsumeRandomLengthString(max_bytes));
}

QString consume_any(FuzzedDataProvider &data, size_t max)
{
    return data.ConsumeBool() ? consume_words(data, max) : consume_text(data, max);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, size_t size)
{
    FuzzedDataProvider data(bytes, size);
    const bool voice = data.ConsumeBool();
    const QString profile = consume_any(data, 16);
    const QString prefix = consume_any(data, 16);
    murmex::text::Replacements replacements;
    for (int i = data.ConsumeIntegralInRange(0, 6); i > 0; --i) {
        const QString key = consume_any(data, 24);
        replacements.append({ key, consume_any(data, 24) });
    }
    QStringList dictionary;
    for (int i = data.ConsumeIntegralInRange(0, 6); i > 0; --i)
        dictionary.append(consume_any(data, 24));
    const QString raw = data.ConsumeBool() ? consume_words(data, size) : consume_text(data, size);

    const auto result = murmex::text::process_transcript(raw, profile, replacements, dictionary, voice, prefix);
    // What comes out must be what the callers can act on: at most the one known action.
    if (result.actions.size() > 1 || (result.actions.size() == 1 && result.actions.first() != "undo_last"))
        __builtin_trap();
    return 0;
}
