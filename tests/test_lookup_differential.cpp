// Our own private-profile lookup held against Windows' GetPrivateProfileStringW
// over the settings files in tests/profile-corpus: for every section and key
// Windows lists, and a few it does not, both must return the same text.
// Windows' answers are also kept in tests/golden/profile-answers.txt, so that
// every other build checks its lookup against them too; this test fails when
// they are out of date and rewrites them with LUMIVEX_UPDATE_CORPUS_ANSWERS=1.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "profile_answers.h"
#include "uPrivateProfile.h"

namespace lumivex {
namespace {

constexpr DWORD kBuffer = 2048; // the buffer the system's lookup is asked with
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

TEST(LookupDifferential, SameTextAsGetPrivateProfileStringW) {
  const std::filesystem::path corpus(LUMIVEX_CORPUS_DIR);
  std::vector<test::TProfileAnswer> answers;
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
    const std::wstring path = entry.path().wstring();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string file = entry.path().filename().string();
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
        if (key.empty() || key.size() > kProfileNameMax || section.size() > kProfileNameMax) {
          continue;
        }
        const std::wstring wkey(key.begin(), key.end());
        wchar_t buffer[kBuffer];
        const DWORD size = GetPrivateProfileStringW(wsection.c_str(), wkey.c_str(), L"", buffer,
                                                    kBuffer, path.c_str());
        const test::TProfileAnswer windows{file, section, key,
                                           std::u16string(buffer, buffer + size)};
        const std::u16string_view wanted[] = {key};
        const std::u16string ours = LookupProfileText(bytes, section, wanted).Values[0];
        EXPECT_EQ(test::Escaped(ours), test::Escaped(windows.Value))
            << file << " [" << test::Escaped(section) << "] " << test::Escaped(key);
        answers.push_back(windows);
      }
    }
  }
  EXPECT_GT(files, 40);
  std::printf("compared %zu lookups in %d files\n", answers.size(), files);

  const std::string written = test::FormatProfileAnswers(answers);
  const char *update = std::getenv("LUMIVEX_UPDATE_CORPUS_ANSWERS");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(LUMIVEX_CORPUS_ANSWERS, std::ios::binary) << written;
    std::printf("rewrote %s\n", LUMIVEX_CORPUS_ANSWERS);
    return;
  }
  std::ifstream kept(LUMIVEX_CORPUS_ANSWERS, std::ios::binary);
  const std::string keptText{std::istreambuf_iterator<char>(kept),
                             std::istreambuf_iterator<char>()};
  EXPECT_EQ(keptText, written)
      << "tests/golden/profile-answers.txt is not what Windows answers for the corpus now; "
         "rewrite it with LUMIVEX_UPDATE_CORPUS_ANSWERS=1 ctest --preset mingw -R Lookup";
}

} // namespace
} // namespace lumivex
