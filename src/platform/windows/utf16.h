#pragma once

#include <string>
#include <string_view>

// UTF-8 <-> UTF-16 for the wide-character calls of Windows; plain C++ so it is tested on every system.
namespace murmex::platform
{

// Malformed UTF-8 (bad bytes, overlong forms, encoded surrogates) becomes U+FFFD rather than being dropped.
std::u16string utf8_to_utf16(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

} // namespace murmex::platform
