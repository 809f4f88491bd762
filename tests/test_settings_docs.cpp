// The settings table's words against the pages that repeat them: the
// README's settings and preset tables, the manual page's SETTINGS and the
// Windows read-me's and the contract's, so
// that a meaning, a range or a default is changed in the table and the
// pages follow, or this fails.
#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "uSettingsExplain.h"
#include "uToolInterface.h"

namespace {

using namespace lumivex;

using namespace lumivex::shape;

std::string ReadSource(const std::string &relative) {
  std::ifstream in(std::string(LUMIVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << relative;
  return text.str();
}

std::string Key(const TSetting &setting) {
  return {setting.Key.begin(), setting.Key.end()};
}

// The cells of the Markdown table rows of text that start with rowStart.
std::vector<std::vector<std::string>> TableRows(const std::string &text,
                                                const std::string &rowStart) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(rowStart, 0) != 0) {
      continue;
    }
    std::vector<std::string> cells;
    std::istringstream parts(line.substr(1));
    for (std::string cell; std::getline(parts, cell, '|');) {
      const auto first = cell.find_first_not_of(' ');
      const auto last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    rows.push_back(cells);
  }
  return rows;
}

// text with every run of blanks and line ends as one space.
std::string Squeezed(const std::string &text) {
  std::string out;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      if (!out.empty() && out.back() != ' ') {
        out += ' ';
      }
    } else {
      out += c;
    }
  }
  return out;
}

// A page's text squeezed; in a header, without the " * " that starts each
// line of a comment.
std::string PageText(const std::string &relative) {
  std::string text = ReadSource(relative);
  for (std::size_t at = 0; (at = text.find("\n * ", at)) != std::string::npos;) {
    text.replace(at, 4, "\n ");
  }
  return Squeezed(text);
}

std::string Shortest(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return {text, end};
}

TEST(SettingsDocs, TheReadmeTablesAreTheSettingsTable) {
  const std::string readme = ReadSource("README.md");
  std::vector<std::vector<std::string>> settings;
  for (const auto &row : TableRows(readme, "| `Panel")) {
    if (row.size() < 2 || row[1] != "Units") { // not the preset table's head
      settings.push_back(row);
    }
  }
  ASSERT_EQ(settings.size(), static_cast<std::size_t>(kSettingCount));
  for (int i = 0; i < kSettingCount; ++i) {
    const TSetting &s = kSettings[i];
    const std::vector<std::string> want = {"`" + Key(s) + "`", SettingMeaning(s), AcceptedRange(s),
                                           std::to_string(s.Default)};
    EXPECT_EQ(settings[static_cast<std::size_t>(i)], want) << Key(s);
  }

  std::vector<std::vector<std::string>> presets;
  for (const auto &row : TableRows(readme, "| ")) {
    if (!row.empty() && !row[0].empty() && std::isdigit(static_cast<unsigned char>(row[0][0]))) {
      presets.push_back(row);
    }
  }
  ASSERT_EQ(presets.size(), static_cast<std::size_t>(kPresetCount));
  for (std::int32_t type = 0; type < kPresetCount; ++type) {
    const std::optional<TLayoutPreset> preset = LayoutPreset(type);
    ASSERT_TRUE(preset.has_value()) << type;
    const std::vector<std::string> want = {std::to_string(type),
                                           std::to_string(preset->CentreCount),
                                           Shortest(preset->Radius), preset->Where};
    EXPECT_EQ(presets[static_cast<std::size_t>(type)], want) << "PanelType " << type;
  }
}

// Pages that give each key a paragraph: "KEY Meaning. Accepted: RANGE;
// default N.", the key as the page marks it.
TEST(SettingsDocs, ThePagesOnEachKeyAreTheSettingsTable) {
  struct Page {
    std::string File;
    std::string Before; // around the key's name
    std::string After;
  };
  const Page pages[] = {{"docs/lumivex-host.1.md", "**", "** :"},
                        {"docs/windows/README.txt", "", ""},
                        {"include/lumivex/plugin.h", "", ""}};
  for (const Page &page : pages) {
    const std::string text = PageText(page.File);
    for (const TSetting &s : kSettings) {
      std::string meaning = SettingMeaning(s);
      meaning[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(meaning[0])));
      const std::string want = page.Before + Key(s) + page.After + " " + meaning +
                               ". Accepted: " + AcceptedRange(s) + "; default " +
                               std::to_string(s.Default) + ".";
      EXPECT_NE(text.find(want), std::string::npos) << page.File << " lacks\n" << want;
    }
  }

  std::string units;
  for (std::int32_t type = 0; type < kPresetCount; ++type) {
    units += (type == 0                  ? ""
              : type + 1 == kPresetCount ? " and "
                                         : ", ") +
             std::to_string(LayoutPreset(type)->CentreCount);
  }
  const std::string presets =
      "Presets 0 to " + std::to_string(kPresetCount - 1) + " place " + units + " units.";
  for (const std::string page : {"docs/lumivex-host.1.md", "include/lumivex/plugin.h"}) {
    EXPECT_NE(PageText(page).find(presets), std::string::npos) << page << " lacks\n" << presets;
  }

  // The Windows read-me's preset table: type, units, radius, where.
  const std::string windows = Squeezed(ReadSource("docs/windows/README.txt"));
  for (std::int32_t type = 0; type < kPresetCount; ++type) {
    const std::optional<TLayoutPreset> preset = LayoutPreset(type);
    ASSERT_TRUE(preset.has_value()) << type;
    const std::string row = std::to_string(type) + " " + std::to_string(preset->CentreCount) + " " +
                            Shortest(preset->Radius) + " " + preset->Where;
    EXPECT_NE(windows.find(row), std::string::npos) << "the Windows read-me lacks\n" << row;
  }
}

} // namespace
