#include "core/store/StoreMessages.h"

namespace qvtl::store_messages {

std::string FieldNotFound(std::string_view field) { return "Field '" + std::string(field) + "' not found"; }

std::string TypeMismatch(std::string_view field, std::string_view expected, std::string_view actual) {
  return "Type mismatch for field '" + std::string(field) + "', expecting: " + std::string(expected) +
         " actual: " + std::string(actual);
}

std::string SizeMismatch(std::string_view field, int expected, int actual) {
  return "Size mismatch for field '" + std::string(field) + "', expecting: " + std::to_string(expected) +
         " actual: " + std::to_string(actual);
}

std::string ChangedListMerged(std::string_view path) {
  std::string text;
  text.append("\"").append(path).append(
      "\" was changed by another program after it was loaded: this import's additions were added to the "
      "changed file.");
  return text;
}

std::string ChangedListKeptBeside(std::string_view path, std::string_view loadMessage) {
  std::string text;
  text.append("\"").append(path).append(
      "\" was changed by another program after it was loaded and no longer loads (");
  text.append(loadMessage).append("): nothing was written over it; this import's result is in \"");
  text.append(path).append(".imported\".");
  return text;
}

namespace {

std::string Quoted(std::string_view path) { return "\"" + std::string(path) + "\""; }

std::string Additions(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " addition" : " additions");
}

}  // namespace

std::string ListNotWritten(std::string_view error, std::string_view path, std::int64_t additions,
                           const std::vector<std::pair<std::string, std::int64_t>>& othersFailed) {
  std::string text(error);
  if (!text.empty() && text.back() != '.') text += '.';
  text += "\n\n" + Additions(additions) + " to " + Quoted(path) + " not written yet.";
  for (const auto& [other, otherAdditions] : othersFailed) {
    text += " " + Quoted(other) + " not written either (" + Additions(otherAdditions) + ").";
  }
  text += " Retry writes again; Cancel keeps this import's result beside the list as " +
          Quoted(std::string(path) + ".imported") + ".";
  return text;
}

std::string ListKeptBeside(std::string_view path, std::int64_t additions) {
  return "Not written into " + Quoted(path) + ": " + Additions(additions) + "; this import's result is in " +
         Quoted(std::string(path) + ".imported") + ".";
}

std::string ListLost(std::string_view path, std::int64_t additions, std::string_view error) {
  return "Lost: " + Additions(additions) + " to " + Quoted(path) +
         "; this import's result could not be kept beside it either. " + std::string(error);
}

std::string NoBackupToRestore(std::string_view folder) {
  return "There is no copy of a list (\"EmailList.xml.bak\" or \"DomainList.xml.bak\") in " + Quoted(folder) +
         " to put back.";
}

std::string BackupWithoutRecord(std::string_view path) {
  return Quoted(std::string(path) + ".bak") + " has no record of the import that made it (" +
         Quoted(std::string(path) + ".bak.stamp") + "): nothing was put back.";
}

std::string ChangedSinceBackup(std::string_view path) {
  return Quoted(path) + " was changed after the import that made " + Quoted(std::string(path) + ".bak") +
         ": nothing was put back.";
}

std::string ListsHeld(std::string_view folder) {
  return "Another import holds the lists in \"" + std::string(folder) + "\".";
}

}  // namespace qvtl::store_messages
