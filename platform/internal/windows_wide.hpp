// Wide strings for the Windows API, shared by the Windows units.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/internal/windows_text.hpp"

namespace platform::windows {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Windows API takes UTF-16");

// UTF-16 for the API from UTF-8 text (ill-formed sequences become U+FFFD).
inline std::wstring wide(std::string_view text) {
    const std::u16string converted = utf8_to_utf16(text);
    return {reinterpret_cast<const wchar_t*>(converted.data()), converted.size()};
}

inline std::u16string_view utf16(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// UTF-8 from the API's UTF-16 (unpaired surrogates become U+FFFD).
inline std::string narrow(std::wstring_view text) { return utf16_to_utf8_lossy(utf16(text)); }

}  // namespace platform::windows
