// Our own private-profile lookup held against Windows' GetPrivateProfileStringW
// over the settings files in tests/profile-corpus: for every section and key
// Windows lists, and a few it does not, both must return the same text.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "uPrivateProfile.h"

namespace lumivex {
namespace {

constexpr DWORD kBuffer = 2048; // the buffer the plug-in reads with
constexpr DWORD kListBuffer = 1 << 16;

// Names in a double-NUL-terminated list as Windows returns them.
std::vector<std::u16string> SplitList(const wchar_t *list, DWORD size) {
  std::vector<std::u16string> names;
  for (DWORD at = 0; at < size && list[at] != 0;) {
    const std::wstring name(list + at);
    names.emplace_back(name.begin(), name.end());
    at += static_cast<DWORD>(name.size()) + 1;
  }
  return names;
}

// Text with everything outside printable ASCII escaped, for messages.
std::string Shown(std::u16string_view text) {
  std::ostringstream out;
  for (const char16_t unit : text.substr(0, 80)) {
    if (unit >= 0x20 && unit < 0x7F) {
      out << static_cast<char>(unit);
    } else {
      out << "\\u" << std::hex << static_cast<int>(unit) << std::dec;
    }
  }
  if (text.size() > 80) {
    out << "... (" << text.size() << " units)";
  }
  return out.str();
}

TEST(LookupDifferential, SameTextAsGetPrivateProfileStringW) {
  const std::filesystem::path corpus(LUMIVEX_CORPUS_DIR);
  int files = 0;
  int compared = 0;
  for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
    const std::wstring path = entry.path().wstring();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ++files;

    static wchar_t list[kListBuffer];
    std::set<std::u16string> sections = {u"Setup", u"setup", u"Other", u"Missing"};
    for (const std::u16string &name :
         SplitList(list, GetPrivateProfileSectionNamesW(list, kListBuffer, path.c_str()))) {
      sections.insert(name);
    }
    for (const std::u16string &section : sections) {
      const std::wstring wsection(section.begin(), section.end());
      std::set<std::u16string> keys = {u"PanelType",   u"paneltype",      u"PanelCount",
                                       u"PanelHeight", u"PanelDimension", u"PanelTwisted",
                                       u"Missing"};
      for (const std::u16string &key :
           SplitList(list, GetPrivateProfileStringW(wsection.c_str(), nullptr, L"", list,
                                                    kListBuffer, path.c_str()))) {
        keys.insert(key);
      }
      for (const std::u16string &key : keys) {
        if (key.empty() || key.size() > ProfileNameMax || section.size() > ProfileNameMax) {
          continue;
        }
        const std::wstring wkey(key.begin(), key.end());
        wchar_t buffer[kBuffer];
        const DWORD size = GetPrivateProfileStringW(wsection.c_str(), wkey.c_str(), L"", buffer,
                                                    kBuffer, path.c_str());
        const std::u16string windows(buffer, buffer + size);
        const std::u16string_view wanted[] = {key};
        const std::u16string ours = LookupProfileText(bytes, section, wanted)[0];
        ++compared;
        EXPECT_EQ(Shown(ours), Shown(windows))
            << entry.path().filename().string() << " [" << Shown(section) << "] " << Shown(key);
      }
    }
  }
  EXPECT_GT(files, 20);
  std::printf("compared %d lookups in %d files\n", compared, files);
}

} // namespace
} // namespace lumivex
