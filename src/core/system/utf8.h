#pragma once

#include <cstddef>

// The one rule for which bytes are UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), shared by the platform unit, which must stay free of Qt, and the core's text for the user.
namespace Utf8 {

// The length of the valid sequence that starts `bytes` (of `size` bytes, at least one), or 0 when none does.
inline std::size_t sequenceLength(const unsigned char *bytes, std::size_t size)
{
    const unsigned char c = bytes[0];
    const std::size_t length = c < 0x80                 ? 1
                               : c >= 0xC2 && c <= 0xDF ? 2
                               : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > size)
        return 0;
    // The second byte's range rules out the overlong forms, the surrogates and what lies above U+10FFFF.
    const unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = bytes[k];
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

inline bool valid(const char *text, std::size_t size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = sequenceLength(bytes + i, size - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace Utf8
