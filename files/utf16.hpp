// Names between UTF-8, as the programs hold them, and UTF-16, as the wide
// file and console API of Windows takes them (utf16_windows.cpp; built on
// Windows only).
#pragma once

#include <string>

namespace rast::files::os {

// UTF-8 -> UTF-16; empty when `text` is not valid UTF-8.
std::wstring widen(const std::string& text);

// UTF-16 -> UTF-8. An unpaired surrogate, which no UTF-8 can hold, becomes
// U+FFFD; such a name then names no existing file.
std::string narrow(const wchar_t* text);

}  // namespace rast::files::os
