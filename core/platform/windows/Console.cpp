// Consoles on Windows: text goes to them as UTF-16, since bytes would be read in the console's
// code page (the OEM one, as a rule), which garbles every character outside ASCII.
#include <windows.h>

#include <array>
#include <cstddef>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include "core/platform/Console.h"

namespace qvtl::platform {
namespace {

HANDLE HandleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::optional<DWORD> ConsoleMode(HANDLE handle) {
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) {
    return std::nullopt;
  }
  return mode;
}

// The length of the longest start of `bytes` that does not end inside a UTF-8 sequence: the
// rest waits for the bytes that complete it.
std::size_t CompleteUtf8Length(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
  }
  return size;
}

// A stream buffer that writes its UTF-8 text to a console as UTF-16.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }
  ConsoleBuffer(const ConsoleBuffer&) = delete;
  ConsoleBuffer& operator=(const ConsoleBuffer&) = delete;
  ~ConsoleBuffer() override { WritePending(); }

 protected:
  int_type overflow(int_type c) override {
    if (!WritePending()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return WritePending() ? 0 : -1; }

 private:
  // Writes what is buffered up to its last complete character; the bytes of an incomplete one
  // move to the front of the buffer.
  bool WritePending() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    const std::size_t complete = CompleteUtf8Length(pending);
    const bool written = Write(pending.substr(0, complete));
    const std::size_t rest = pending.size() - complete;
    std::string_view(pending.substr(complete)).copy(buffer_.data(), rest);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    pbump(static_cast<int>(rest));
    return written;
  }

  bool Write(std::string_view utf8) {
    if (utf8.empty()) return true;
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD written = 0;
      if (WriteConsoleW(console_, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) == 0 ||
          written == 0) {
        return false;
      }
      rest.remove_prefix(written);
    }
    return true;
  }

  HANDLE console_;
  std::array<char, 1024> buffer_{};
};

// One standard stream led to its console while the ConsoleText lives, then given back its own
// buffer and its console its mode.
class ConsoleStream {
 public:
  ConsoleStream(std::ostream& stream, HANDLE console, DWORD mode)
      : stream_(stream), console_(console), mode_(mode), buffer_(console) {
    stream_.flush();
    // The progress line clears to the end of the line with an escape sequence.
    SetConsoleMode(console_, mode_ | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    saved_ = stream_.rdbuf(&buffer_);
  }
  ~ConsoleStream() {
    stream_.flush();
    stream_.rdbuf(saved_);
    SetConsoleMode(console_, mode_);
  }
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

 private:
  std::ostream& stream_;
  HANDLE console_;
  DWORD mode_;
  ConsoleBuffer buffer_;
  std::streambuf* saved_ = nullptr;
};

}  // namespace

bool IsConsole(StandardStream stream) { return ConsoleMode(HandleOf(stream)).has_value(); }

struct ConsoleText::Consoles {
  std::optional<ConsoleStream> output;
  std::optional<ConsoleStream> error;
};

ConsoleText::ConsoleText() : consoles_(std::make_unique<Consoles>()) {
  if (const auto mode = ConsoleMode(HandleOf(StandardStream::Output))) {
    consoles_->output.emplace(std::cout, HandleOf(StandardStream::Output), *mode);
  }
  if (const auto mode = ConsoleMode(HandleOf(StandardStream::Error))) {
    consoles_->error.emplace(std::cerr, HandleOf(StandardStream::Error), *mode);
  }
}

ConsoleText::~ConsoleText() = default;

}  // namespace qvtl::platform
