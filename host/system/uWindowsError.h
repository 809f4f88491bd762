// uWindowsError: a Windows error code as the text lumivex-host prints - the
// system's own words, in its language, as UTF-8 (the ANSI code page cannot
// hold every language's words), on one line without the final period, as
// std::system_category gives them but in the ANSI code page.
#pragma once

#if defined(_WIN32)

#include <string>

#include <windows.h>

namespace lumivex::host {

inline std::string WindowsErrorText(DWORD code) {
  wchar_t *text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string message;
  const int size =
      text != nullptr ? WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr) : 0;
  if (size > 1) {
    message.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text, -1, message.data(), size, nullptr, nullptr);
    message.resize(static_cast<std::size_t>(size - 1)); // without the NUL
  }
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

} // namespace lumivex::host

#endif
