// Terminals on POSIX: they take UTF-8 bytes as they are.
#include "core/platform/Console.h"

#include <unistd.h>

namespace qvtl::platform {

bool IsConsole(StandardStream stream) {
  return isatty(stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

struct ConsoleText::Consoles {};

ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;

}  // namespace qvtl::platform
