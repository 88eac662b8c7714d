/*
 * Puts failure and warning texts together from a path, counts and messages that the caller passes
 * in. Nothing here reads or writes a file: names such as "x.imported" or "x.bak" are made by
 * adding an ending to the given path, so a caller must have done, or tried, what the text reports.
 * Messages passed in go into the sentence unchanged, apart from one full stop that ListNotWritten
 * may add. Two helpers in the unnamed namespace keep quoting and counting alike in the texts about
 * unwritten lists and backup copies.
 */
#include "core/store/StoreMessages.h"

namespace qvtl::store_messages {

// The view is copied into a std::string first because operator+ does not join a string with a
// string_view.
std::string FieldNotFound(std::string_view field) { return "Field '" + std::string(field) + "' not found"; }

std::string TypeMismatch(std::string_view field, std::string_view expected, std::string_view actual) {
  return "Type mismatch for field '" + std::string(field) + "', expecting: " + std::string(expected) +
         " actual: " + std::string(actual);
}

// Both sizes are written in decimal as they come, so a negative one keeps its sign.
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

// The load error stands inside parentheses in mid-sentence, so it reads best without a full stop
// of its own.
std::string ChangedListKeptBeside(std::string_view path, std::string_view loadMessage) {
  std::string text;
  text.append("\"").append(path).append(
      "\" was changed by another program after it was loaded and no longer loads (");
  text.append(loadMessage).append("): nothing was written over it; this import's result is in \"");
  text.append(path).append(".imported\".");
  return text;
}

namespace {

// Texts are joined by append: GCC 12 warns wrongly about "literal" + std::string (-Wrestrict).
void AppendQuoted(std::string& text, std::string_view path, std::string_view suffix = {}) {
  // The suffix goes inside the closing quote, so that path and ending read as one file name:
  // "a.xml" with ".bak" gives "a.xml.bak" in quotes.
  text.append("\"").append(path).append(suffix).append("\"");
}

// Only a count of exactly 1 takes the singular: 1 gives "1 addition", 0 gives "0 additions".
void AppendAdditions(std::string& text, std::int64_t count) {
  text.append(std::to_string(count)).append(count == 1 ? " addition" : " additions");
}

}  // namespace

// Builds the question in two paragraphs: the write error, then what is still unwritten. With the
// error "Disk full", the path a.xml, 1 addition and one other list b.xml with 2, the second
// paragraph starts: "a.xml" preceded by "1 addition to", then "b.xml" not written either (2
// additions).
std::string ListNotWritten(std::string_view error, std::string_view path, std::int64_t additions,
                           const std::vector<std::pair<std::string, std::int64_t>>& othersFailed) {
  std::string text(error);
  // Closes the error with a full stop unless it has one. The check for empty comes first because
  // back() on an empty string is undefined; an empty error leaves the text starting with the blank
  // line.
  if (!text.empty() && text.back() != '.') text.append(".");
  text.append("\n\n");
  AppendAdditions(text, additions);
  text.append(" to ");
  AppendQuoted(text, path);
  text.append(" not written yet.");
  // Each other list adds a sentence that brings its own leading space, so an empty vector leaves
  // no gap before "Retry".
  for (const auto& [other, otherAdditions] : othersFailed) {
    text.append(" ");
    AppendQuoted(text, other);
    text.append(" not written either (");
    AppendAdditions(text, otherAdditions);
    text.append(").");
  }
  text.append(" Retry writes again; Cancel keeps this import's result beside the list as ");
  AppendQuoted(text, path, ".imported");
  text.append(".");
  return text;
}

std::string ListKeptBeside(std::string_view path, std::int64_t additions) {
  std::string text("Not written into ");
  AppendQuoted(text, path);
  text.append(": ");
  AppendAdditions(text, additions);
  text.append("; this import's result is in ");
  AppendQuoted(text, path, ".imported");
  text.append(".");
  return text;
}

// The error comes last and ends the message as it is: unlike in ListNotWritten, no full stop is
// added.
std::string ListLost(std::string_view path, std::int64_t additions, std::string_view error) {
  std::string text("Lost: ");
  AppendAdditions(text, additions);
  text.append(" to ");
  AppendQuoted(text, path);
  text.append("; this import's result could not be kept beside it either. ").append(error);
  return text;
}

// The two file names are fixed in the text; only the folder varies.
std::string NoBackupToRestore(std::string_view folder) {
  std::string text("There is no copy of a list (\"EmailList.xml.bak\" or \"DomainList.xml.bak\") in ");
  AppendQuoted(text, folder);
  text.append(" to put back.");
  return text;
}

// Both names come from the list's own path, so the caller passes that path and not the one ending
// in ".bak".
std::string BackupWithoutRecord(std::string_view path) {
  std::string text;
  AppendQuoted(text, path, ".bak");
  text.append(" has no record of the import that made it (");
  AppendQuoted(text, path, ".bak.stamp");
  text.append("): nothing was put back.");
  return text;
}

std::string ChangedSinceBackup(std::string_view path) {
  std::string text;
  AppendQuoted(text, path);
  text.append(" was changed after the import that made ");
  AppendQuoted(text, path, ".bak");
  text.append(": nothing was put back.");
  return text;
}

std::string ChangedListNotKept(std::string_view path, std::string_view loadMessage,
                               std::string_view writeMessage) {
  std::string text;
  text.append("\"").append(path).append(
      "\" was changed by another program after it was loaded and no longer loads (");
  text.append(loadMessage)
      .append("): nothing was written over it, and this import's additions could not be kept (");
  text.append(writeMessage).append(").");
  return text;
}

// The reason opens the sentence and is followed by a colon, so it should carry no full stop. The
// path shows up only in the name of the kept result.
std::string NotTheLoadedFileKeptBeside(std::string_view path, std::string_view reason) {
  std::string text(reason);
  text.append(": nothing was written there; this import's result is in \"")
      .append(path)
      .append(".imported\".");
  return text;
}

// Takes no path: the user learns which list is meant only if the reason names it.
std::string NotTheLoadedFileNotKept(std::string_view reason, std::string_view writeMessage) {
  std::string text(reason);
  text.append(": nothing was written there, and this import's additions could not be kept (");
  text.append(writeMessage).append(").");
  return text;
}

std::string ListInUseKeptBeside(std::string_view path, std::string_view systemMessage) {
  std::string text;
  text.append("\"").append(path).append("\" could not be written: another program is using it (");
  text.append(systemMessage).append("). This import's result is in \"").append(path).append(".imported\".");
  return text;
}

// Two different errors meet here: systemMessage tells why the list itself could not be written,
// writeMessage why the result could not be kept.
std::string ListInUseNotKept(std::string_view path, std::string_view systemMessage,
                             std::string_view writeMessage) {
  std::string text;
  text.append("\"").append(path).append("\" could not be written: another program is using it (");
  text.append(systemMessage).append("), and this import's additions could not be kept (");
  text.append(writeMessage).append(").");
  return text;
}

std::string OtherNamesKeepTheOldContent(std::string_view path) {
  std::string text;
  text.append("\"").append(path).append(
      "\" had other names (hard links), which keep the old content: the list is now a file of its own.");
  return text;
}

std::string ListsHeld(std::string_view folder) {
  return "Another import holds the lists in \"" + std::string(folder) + "\".";
}

}  // namespace qvtl::store_messages
