// The standard streams as the user sees them: whether one is a console (a terminal), and text
// written to std::cout and std::cerr shown there as the characters it encodes.
#pragma once

#include <memory>

namespace qvtl::platform {

enum class StandardStream { Output, Error };

// Whether the stream is a console that the user watches. POSIX: a terminal (isatty); Windows: a
// console, as the console itself tells (GetConsoleMode), which a stream redirected to a file or a
// pipe never is.
bool IsConsole(StandardStream stream);

// While it lives, the UTF-8 text written to std::cout and std::cerr reaches a console as the
// characters it encodes. Windows: written as UTF-16 (WriteConsoleW), whatever the console's code
// page, with the console's escape sequences turned on for the progress line; a redirected
// stream gets the UTF-8 bytes as they are. POSIX: the bytes as they are, everywhere.
class ConsoleText {
 public:
  ConsoleText();
  ~ConsoleText();
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
  struct Consoles;
  std::unique_ptr<Consoles> consoles_;
};

}  // namespace qvtl::platform
