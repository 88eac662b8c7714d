// The texts of the operating-system and locale services' failures, word for word as the user
// sees them; the same on every system.
#pragma once

#include <string>
#include <string_view>

namespace qvtl::platform_messages {

// "Cannot open file "%s". %s"
inline std::string CannotOpenFile(std::string_view path, std::string_view description) {
  return "Cannot open file \"" + std::string(path) + "\". " + std::string(description);
}
// "Cannot create file "%s". %s"
inline std::string CannotCreateFile(std::string_view path, std::string_view description) {
  return "Cannot create file \"" + std::string(path) + "\". " + std::string(description);
}
// A path in double quotes followed by `rest` (appended: GCC 12 warns wrongly of a quote put in
// front of a string with +).
inline std::string QuotedPathThen(std::string_view path, std::string_view rest) {
  std::string text;
  text.append("\"").append(path).append("\"").append(rest);
  return text;
}
// ""%s" was changed by another program while it was being replaced"
inline std::string ChangedAtTheReplace(std::string_view path) {
  return QuotedPathThen(path, " was changed by another program while it was being replaced");
}
// ""%s" is no longer the file that was loaded: a link or another kind of file stands at its name"
inline std::string NoLongerTheLoadedKind(std::string_view path) {
  return QuotedPathThen(
      path, " is no longer the file that was loaded: a link or another kind of file stands at its name");
}
// "The folder of "%s" is no longer the folder that the file was loaded from"
inline std::string FolderReplacedMeanwhile(std::string_view path) {
  return "The folder of " + QuotedPathThen(path, " is no longer the folder that the file was loaded from");
}
// "Cannot hold the list folder "%s" against other imports. %s"
inline std::string CannotHoldFolder(std::string_view folder, std::string_view description) {
  return "Cannot hold the list folder \"" + std::string(folder) + "\" against other imports. " +
         std::string(description);
}
// The description in "Cannot open file" for what is not a regular file (a pipe, a device).
inline constexpr std::string_view kNotARegularFile = "Not a regular file";
// "Unknown error %d", for a system error code the system has no text for.
inline std::string UnknownSystemError(int code) { return "Unknown error " + std::to_string(code); }
// "Unknown code page "%s""
inline std::string UnknownCodePage(std::string_view name) {
  return "Unknown code page \"" + std::string(name) + "\"";
}
// "The collation of the locale "%s" is not available."
inline std::string CollationNotAvailable(std::string_view locale) {
  return "The collation of the locale \"" + std::string(locale) + "\" is not available.";
}
// "The collation of the locale "%s" cannot be set up."
inline std::string CollationCannotBeSetUp(std::string_view locale) {
  return "The collation of the locale \"" + std::string(locale) + "\" cannot be set up.";
}

// The system would not let the program watch for its requests to end.
inline constexpr std::string_view kCannotWatchEndRequests =
    "Cannot watch for the system's requests to end the program.";

}  // namespace qvtl::platform_messages
