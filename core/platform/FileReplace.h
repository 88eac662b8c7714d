// The safe replace of a file: the new bytes go to a new file beside it, flushed to disk, and are
// renamed over it. One protocol for every system (FileReplace.cpp), over the few calls that
// differ (FileReplaceSystem.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/Files.h"

namespace qvtl::platform {

// Receives bytes piece by piece, in order.
using ByteSink = std::function<void(std::string_view)>;
// Gives the new content piece by piece to the sink it is called with.
using ByteProducer = std::function<void(const ByteSink&)>;

// A file that another program changed since it was loaded, found at the moment of the replace:
// nothing was written over it. Load it again and replace once more.
class ChangedMeanwhile : public Error {
 public:
  using Error::Error;
};

// A name that no longer holds the kind of file that was loaded there (a symbolic link or a pipe
// where a regular file was), or a folder that is another one than at the load: nothing was
// written. The message says what was found.
class NotTheLoadedFile : public Error {
 public:
  using Error::Error;
};

// A file that another program holds open so that it cannot be replaced (Windows: without delete
// sharing), still so after the replace has tried again for a few seconds. Nothing was written
// over it; the message is the system's "Cannot create file".
class FileInUse : public Error {
 public:
  using Error::Error;
};

// What a replace of a loaded file found.
struct ReplaceOutcome {
  // The names the replaced file had besides this one (hard links): they keep the old content.
  std::uint64_t otherNames = 0;
};

// Replaces the file at `path` with `bytes`, never leaving it half-written: the bytes go to a new
// file beside it (created exclusively, with the old file's permissions), flushed to disk and
// renamed over the old one; a symbolic link is written through. Throws
// Error("Cannot create file \"<path>\". <description>") on failure, the old file unchanged.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The same replace with the bytes given in pieces: `produce` is called once, with a sink that
// writes each piece to the new file. When `produce` throws, the new file is removed, the old one
// kept, and its error goes on.
void ReplaceFileAtomically(const std::string& path, const ByteProducer& produce);

// The replace of a file that was read as `loaded`. Everything happens relative to the folder
// opened once, which must be the folder of the load; a name that was no link at the load is
// never followed, and finding a link or another kind of file there throws NotTheLoadedFile. At
// the rename the file must still hold the bytes loaded (or be gone), else ChangedMeanwhile.
ReplaceOutcome ReplaceLoadedFile(const std::string& path, const LoadedFile& loaded,
                                 const ByteProducer& produce);

// Replaces the file at `path` with `bytes` as ReplaceFileAtomically does, for a file kept beside
// `original` (a copy of it, or what could not be written over it): with `original`'s
// permissions, and a symbolic link at `path` is replaced itself, never written through. With
// `loadedOriginal`, the copy goes only into the folder that `original` was loaded from (else
// NotTheLoadedFile).
void WriteFileBeside(const std::string& original, const std::string& path, std::string_view bytes,
                     const LoadedFile* loadedOriginal = nullptr);

// Makes `link` a second name of the file that `path` names (a hard link, through a symbolic link
// at `path`), replacing what `link` named: when `path` is then replaced, `link` keeps the old file
// without a copy. False when the file system has no such links (nothing changed then); throws
// Error("Cannot create file "<link>". <description>") on another failure.
bool LinkFileBeside(const std::string& path, const std::string& link);

// Removes the file `path`; nothing when there is none. Throws Error("Cannot create file "<path>".
// <description>") when it cannot be removed.
void RemoveFile(const std::string& path);

// Removes the temporary files that a replace of one of `fileNames` in `folder` made and that
// only a run that has ended can have left; a live run's files and all others stay.
void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& fileNames);

}  // namespace qvtl::platform
