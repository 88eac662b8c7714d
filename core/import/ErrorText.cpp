#include "core/import/ErrorText.h"

namespace qvtl {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // Bytes compare unsigned, so every character of 128 and above sorts after the full stop.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.')) text += '.';
  return text;
}

}  // namespace qvtl
