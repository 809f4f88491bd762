// Running lumivex-host as a person does, and reading what it wrote: shared by
// the command-line tests.
#pragma once

#include <sys/wait.h>

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"
#include "uImage.h"
#include "uTextFont.h"
#include "uUtf8Text.h"

namespace lumivex::test {

struct TResult {
  int Status;
  std::string Out;
  std::string Err;
};

inline std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Quotes text for the shell.
inline std::string Quote(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

class HostCli : public testing::Test {
protected:
  // Runs a shell command line, capturing its output and exit status.
  TResult Shell(const std::string &command) {
    const std::filesystem::path out = dir_.Path() / "stdout.txt";
    const std::filesystem::path err = dir_.Path() / "stderr.txt";
    const int raw = std::system(
        (command + " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + " </dev/null")
            .c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
  }

  // Runs lumivex-host with arguments (each quoted).
  TResult Host(const std::vector<std::string> &args) {
    std::string command = Quote(LUMIVEX_HOST_PATH);
    for (const std::string &arg : args) {
      command += " " + Quote(arg);
    }
    return Shell(command);
  }

  std::string Settings(const std::string &name, const std::string &text) {
    return dir_.Write(name, text).string();
  }

  std::string Out(const std::string &name) { return (dir_.Path() / name).string(); }

  // Whether user uid can run lumivex-host and load the plug-in beside it: a
  // build in a folder only its owner may enter (as `mktemp -d` makes) cannot
  // run a case as another user, whatever the case tests.
  bool HostRunnableBy(unsigned uid) {
    const std::filesystem::path host = LUMIVEX_HOST_PATH;
    const std::string user = "setpriv --reuid=" + std::to_string(uid) +
                             " --regid=" + std::to_string(uid) + " --clear-groups ";
    return Shell(user + "test -x " + Quote(host.string()) + " -a -r " +
                 Quote((host.parent_path() / "lumivex.so").string()))
               .Status == 0;
  }

  TempDir dir_;
};

// The lines of text.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The value after "label:" and its padding in a summary; "(missing)" when
// no line has the label.
inline std::string Field(const std::string &summary, const std::string &label) {
  for (const std::string &line : Lines(summary)) {
    if (line.rfind(label + ":", 0) == 0) {
      const std::size_t value = line.find_first_not_of(' ', label.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "(missing)";
}

// Every value of a label that may repeat ("note").
inline std::vector<std::string> Fields(const std::string &summary, const std::string &label) {
  std::vector<std::string> values;
  for (const std::string &line : Lines(summary)) {
    if (line.rfind(label + ":", 0) == 0) {
      values.push_back(Field(line, label));
    }
  }
  return values;
}

// A PNG file decoded by libpng, as another program would read it.
inline host::TImage DecodePng(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  host::TImage picture;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    return picture;
  }
  image.format = PNG_FORMAT_RGB;
  picture.Rgb.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) == 0) {
    return {};
  }
  picture.Width = static_cast<int>(image.width);
  picture.Height = static_cast<int>(image.height);
  return picture;
}

inline const std::uint8_t *Pixel(const host::TImage &picture, int x, int y) {
  return &picture.Rgb[(static_cast<std::size_t>(y) * picture.Width + x) * 3];
}

inline bool IsColour(const std::uint8_t *p, const shape::TRgb &colour) {
  return std::equal(colour.begin(), colour.end(), p);
}

// Where text, drawn in colour with the built-in font at scale, stands in the
// part of the picture within rect - every inked cell of the colour, every
// blank cell not - or nothing when it is not there.
struct TSpot {
  int X = -1, Y = -1;
  bool Found() const { return X >= 0; }
};
inline TSpot FindText(const host::TImage &picture, const std::string &text,
                      const shape::TRgb &colour, int scale, host::TRect rect) {
  // One glyph per code point of the UTF-8 text.
  std::vector<char32_t> codePoints;
  for (std::size_t at = 0; at < text.size();) {
    codePoints.push_back(host::NextCodePoint(text, at));
  }
  const int width = static_cast<int>(codePoints.size()) * host::kGlyphAdvance * scale;
  const int height = host::kGlyphHeight * scale;
  const auto matches = [&](int x0, int y0) {
    for (std::size_t i = 0; i < codePoints.size(); ++i) {
      const auto rows = host::GlyphRows(codePoints[i]);
      for (int row = 0; row < host::kGlyphHeight; ++row) {
        for (int col = 0; col < host::kGlyphWidth; ++col) {
          const bool inked = ((rows[row] >> (host::kGlyphWidth - 1 - col)) & 1) != 0;
          const int x = x0 + (static_cast<int>(i) * host::kGlyphAdvance + col) * scale;
          const int y = y0 + row * scale;
          if (IsColour(Pixel(picture, x, y), colour) != inked) {
            return false;
          }
        }
      }
    }
    return true;
  };
  const int xEnd = std::min(rect.X + rect.Width, picture.Width - width);
  const int yEnd = std::min(rect.Y + rect.Height, picture.Height - height);
  for (int y = std::max(0, rect.Y); y <= yEnd; ++y) {
    for (int x = std::max(0, rect.X); x <= xEnd; ++x) {
      if (matches(x, y)) {
        return {x, y};
      }
    }
  }
  return {};
}

} // namespace lumivex::test
