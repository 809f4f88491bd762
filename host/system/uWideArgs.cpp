#include "uWideArgs.h"

#include <optional>
#include <string_view>

#include "uUnicodeText.h"

// Windows only: elsewhere wchar_t is not UTF-16, and main takes UTF-8 already.
#if defined(_WIN32)

namespace lumivex::host {

TUtf8Arguments::TUtf8Arguments(int argc, const wchar_t *const *argv) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
  for (int i = 0; i < argc; ++i) {
    // wchar_t and char16_t hold the same UTF-16 units: copied across.
    const std::wstring_view wide(argv[i]);
    const std::u16string units(wide.begin(), wide.end());
    const std::optional<std::string> text = lumivex::Utf16ToUtf8(units); // nothing for ""
    if (!text && !units.empty() && converted_) {
      converted_ = TResult::Fail("argument " + std::to_string(i) +
                                 " is not Unicode text (an unpaired surrogate)");
    }
    texts_.push_back(text.value_or(""));
  }
  for (std::string &text : texts_) {
    values_.push_back(text.data());
  }
  values_.push_back(nullptr);
}

} // namespace lumivex::host

#endif
