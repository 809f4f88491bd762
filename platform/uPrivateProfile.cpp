#include "uPrivateProfile.h"

#include <algorithm>
#include <cstdint>

#include "uSettingsFile.h"

namespace lumivex {

void TProfileTextValue::Add(char16_t unit) {
  if (cut_) {
    return;
  }
  if (unit == 0) {
    // The text ends here, blanks before the NUL and all.
    cut_ = true;
    trimmedSize_ = seen_;
    lastUnit_ = previousUnit_;
    return;
  }
  if (head_.size() < kHeadMax) {
    head_.push_back(unit);
  }
  ++seen_;
  previousUnit_ = unit;
  if (!IsProfileBlank(unit)) {
    trimmedSize_ = seen_;
    lastUnit_ = unit;
  }
}

std::u16string TProfileTextValue::Text() const {
  std::size_t from = 0;
  std::uint64_t size = trimmedSize_;
  if (size >= 2 && IsProfileQuote(head_[0]) && lastUnit_ == head_[0]) {
    from = 1;
    size -= 2;
    // The Windows lookup cuts the closing quote together with the value
    // when the value alone exactly fills the buffer: one unit less then.
    if (size == ProfileValueMax) {
      size = ProfileValueMax - 1;
    }
  }
  return head_.substr(from,
                      static_cast<std::size_t>(std::min<std::uint64_t>(size, ProfileValueMax)));
}

TProfileText LookupProfileText(std::string_view fileBytes, std::u16string_view section,
                               std::span<const std::u16string_view> keys, bool lastLineCut) {
  keys = keys.first(std::min(keys.size(), ProfileKeysMax));
  std::vector<TProfileTextValue> values(keys.size());
  TProfileScanner<TProfileTextValue> scanner(section, keys, values);
  scanner.Feed(reinterpret_cast<const unsigned char *>(fileBytes.data()), fileBytes.size());
  scanner.Finish(lastLineCut);
  TProfileText found;
  found.SectionFound = scanner.SectionFound();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    found.KeyFound.push_back(scanner.KeyFound(i));
    found.Values.push_back(values[i].Text());
  }
  return found;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::vector<std::uint16_t> units(text.begin(), text.end());
  units.push_back(0);
  std::string out(text.size() * 3 + 1, '\0');
  if (text.find(u'\0') != std::u16string_view::npos ||
      !Utf16ToUtf8(units.data(), out.data(), out.size())) {
    return std::nullopt;
  }
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

} // namespace lumivex
