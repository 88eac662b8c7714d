// The text of the application's standard error box for an error's message.
#pragma once

#include <string>
#include <string_view>

namespace qvtl {

// `message` with a full stop appended when its last character sorts after the full stop
// ("File not found" gives "File not found.", "Key violation." and "(none)" stay as they are).
std::string ErrorBoxText(std::string_view message);

}  // namespace qvtl
