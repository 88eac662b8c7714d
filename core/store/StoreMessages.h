// The texts of the list store's failures, word for word as the user sees them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtl::store_messages {

inline constexpr std::string_view kReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kInsertsNotAllowed = "Inserts are not allowed";
inline constexpr std::string_view kFieldValueRequired = "Field value required.";

// Ends the message of a backup copy (".bak") that could not be written.
inline constexpr std::string_view kListNotReplaced = "The list file itself was therefore not replaced.";

// "Another import holds the lists in "%s"."
std::string ListsHeld(std::string_view folder);
// A list file that another program changed after it was loaded, and to which the import's
// additions were added: ""%s" was changed by another program after it was loaded: this import's
// additions were added to the changed file."
std::string ChangedListMerged(std::string_view path);
// The same file, no longer loading: ""%s" was changed by another program after it was loaded and
// no longer loads (%s): nothing was written over it; this import's result is in "%s.imported"."
std::string ChangedListKeptBeside(std::string_view path, std::string_view loadMessage);

// A list that could not be written at the end, asked about with Retry and Cancel: its write
// error, then "%d addition(s) to "%s" not written yet.", for each other list still waiting
// ""%s" not written either (%d addition(s))." and "Retry writes again; Cancel keeps this
// import's result beside the list as "%s.imported"."
std::string ListNotWritten(std::string_view error, std::string_view path, std::int64_t additions,
                           const std::vector<std::pair<std::string, std::int64_t>>& othersFailed);
// Cancel kept the result beside the list: "Not written into "%s": %d addition(s); this import's
// result is in "%s.imported"."
std::string ListKeptBeside(std::string_view path, std::int64_t additions);
// ... and that failed too: "Lost: %d addition(s) to "%s"; this import's result could not be kept
// beside it either. %s"
std::string ListLost(std::string_view path, std::int64_t additions, std::string_view error);

// Putting the lists' copies back: "There is no copy of a list ("EmailList.xml.bak" or
// "DomainList.xml.bak") in "%s" to put back."
std::string NoBackupToRestore(std::string_view folder);
// ""%s.bak" has no record of the import that made it ("%s.bak.stamp"): nothing was put back."
std::string BackupWithoutRecord(std::string_view path);
// ""%s" was changed after the import that made "%s.bak": nothing was put back."
std::string ChangedSinceBackup(std::string_view path);

// The same file, no longer loading, when even its result cannot be written beside it: ""%s" was
// changed by another program after it was loaded and no longer loads (%s): nothing was written
// over it, and this import's additions could not be kept (%s)."
std::string ChangedListNotKept(std::string_view path, std::string_view loadMessage,
                               std::string_view writeMessage);
// A list whose name holds another kind of file than at the load, or whose folder is another one:
// "%s: nothing was written there; this import's result is in "%s.imported"."
std::string NotTheLoadedFileKeptBeside(std::string_view path, std::string_view reason);
// The same, when the result cannot be written beside it either: "%s: nothing was written there,
// and this import's additions could not be kept (%s)."
std::string NotTheLoadedFileNotKept(std::string_view reason, std::string_view writeMessage);
// A list that another program holds open so that it cannot be replaced: ""%s" could not be
// written: another program is using it (%s). This import's result is in "%s.imported"."
std::string ListInUseKeptBeside(std::string_view path, std::string_view systemMessage);
// The same, when the result cannot be written beside it either: ""%s" could not be written:
// another program is using it (%s), and this import's additions could not be kept (%s)."
std::string ListInUseNotKept(std::string_view path, std::string_view systemMessage,
                             std::string_view writeMessage);
// A list file that had hard links: ""%s" had other names (hard links), which keep the old
// content: the list is now a file of its own."
std::string OtherNamesKeepTheOldContent(std::string_view path);

// "Field '%s' not found"
std::string FieldNotFound(std::string_view field);
// "Type mismatch for field '%s', expecting: %s actual: %s"
std::string TypeMismatch(std::string_view field, std::string_view expected, std::string_view actual);
// "Size mismatch for field '%s', expecting: %d actual: %d"
std::string SizeMismatch(std::string_view field, int expected, int actual);

}  // namespace qvtl::store_messages
