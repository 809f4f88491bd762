#include "uConsoleText.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "uUtf8Text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace lumivex::host {

TConsoleTextBuf::~TConsoleTextBuf() {
  Hand(true);
}

TConsoleTextBuf::int_type TConsoleTextBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  pending_ += traits_type::to_char_type(c);
  if (pending_.back() == '\n') {
    Hand(false);
  }
  return c;
}

std::streamsize TConsoleTextBuf::xsputn(const char *text, std::streamsize count) {
  const std::string_view added(text, static_cast<std::size_t>(count));
  pending_ += added;
  if (added.find('\n') != std::string_view::npos) {
    Hand(false);
  }
  return count;
}

int TConsoleTextBuf::sync() {
  Hand(false);
  return 0;
}

void TConsoleTextBuf::Hand(bool whole) {
  const std::size_t ready = whole ? pending_.size() : WholeSequencesPrefix(pending_);
  if (ready == 0) {
    return;
  }
  const std::u16string text = Utf16FromUtf8(std::string_view(pending_).substr(0, ready));
  pending_.erase(0, ready);
  writer_(text);
}

#if defined(_WIN32)

// One standard stream on a console: the buffer that writes to it, and the
// one it had before.
struct TConsoleText::TStream {
  std::ostream &Stream;
  std::streambuf *Before;
  TConsoleTextBuf Buffer;
};

TConsoleText::TConsoleText() {
  const std::pair<DWORD, std::ostream *> standard[kStreams] = {{STD_OUTPUT_HANDLE, &std::cout},
                                                               {STD_ERROR_HANDLE, &std::cerr}};
  for (int i = 0; i < kStreams; ++i) {
    HANDLE handle = GetStdHandle(standard[i].first);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
      continue; // a file or a pipe: the UTF-8 bytes as they are
    }
    std::ostream &stream = *standard[i].second;
    stream.flush();
    const auto write = [handle](std::u16string_view text) {
      // A console takes a limited amount at once: in pieces, to the end.
      while (!text.empty()) {
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(text.size(), 8192));
        DWORD written = 0;
        if (WriteConsoleW(handle, text.data(), piece, &written, nullptr) == 0 || written == 0) {
          return;
        }
        text.remove_prefix(written);
      }
    };
    streams_[i].reset(new TStream{stream, stream.rdbuf(), TConsoleTextBuf(write)});
    stream.rdbuf(&streams_[i]->Buffer);
  }
}

TConsoleText::~TConsoleText() {
  for (const std::unique_ptr<TStream> &s : streams_) {
    if (s) {
      s->Stream.flush();
      s->Stream.rdbuf(s->Before);
    }
  }
}

#endif

} // namespace lumivex::host
