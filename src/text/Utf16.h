#pragma once

#include <string>
#include <string_view>

// UTF-8 inside the program, UTF-16 where a system wants it (the Windows API's file names and
// command line). What is not well formed becomes U+FFFD, one for each ill-formed part of UTF-8
// and each surrogate without its other half, as Windows' own conversion does.
namespace kavrel::text {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

#if defined(_WIN32)
// The same with Windows' wchar_t, which holds UTF-16 there.
inline std::wstring Utf8ToWide(std::string_view utf8) {
    const std::u16string u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}
inline std::string WideToUtf8(std::wstring_view wide) {
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}
#endif

} // namespace kavrel::text
