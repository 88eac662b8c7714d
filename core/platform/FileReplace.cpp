// The safe replace of a file, the same on every system: a new file ".<name>.<process>-<n>.tmp"
// beside the old one, created exclusively with the old file's access, written, flushed, renamed
// over the old one, and the folder flushed. What differs per system is in FileReplaceSystem.h.
#include "core/platform/FileReplace.h"

#include <chrono>
#include <optional>

#include "core/base/ContentDigest.h"
#include "core/platform/FileReplaceSystem.h"
#include "core/platform/PlatformMessages.h"
#include "core/platform/Process.h"

namespace qvtl::platform {
namespace {

using replace::EntryKind;
using replace::FileHandle;
using replace::SystemError;

[[noreturn]] void ThrowCannotCreate(const std::string& path, SystemError error) {
  throw Error(platform_messages::CannotCreateFile(path, ErrorDescription(error)));
}

// The new content's file beside the old one: removed again unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const replace::Folder& folder, const std::string& name, const replace::Access& like)
      : folder_(folder) {
    const std::string stem = "." + name + "." + std::to_string(replace::CurrentProcess()) + "-";
    auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < 100 && file_ == replace::kNoFile; ++attempt) {
      name_ = stem + std::to_string((seed + attempt) % 1000000007ull) + ".tmp";
      file_ = folder.CreateNew(name_, like, error_);
      if (file_ == replace::kNoFile && !replace::NameTaken(error_)) break;
    }
    if (file_ != replace::kNoFile) error_ = 0;
  }
  ~TemporaryFile() {
    if (file_ != replace::kNoFile) replace::CloseFile(file_);
    if (error_ == 0 && !placed_) folder_.Remove(name_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  SystemError CreateError() const { return error_; }
  FileHandle File() const { return file_; }
  const std::string& Name() const { return name_; }
  SystemError Close() { return replace::CloseFile(std::exchange(file_, replace::kNoFile)); }
  // Its name now holds what it replaced, or nothing: no longer ours to remove.
  void Placed() { placed_ = true; }

 private:
  const replace::Folder& folder_;
  std::string name_;
  FileHandle file_ = replace::kNoFile;
  SystemError error_ = 0;
  bool placed_ = false;
};

// Writes every piece that `produce` gives to the new file, starting the disk writes every few
// megabytes so that the flush at the end waits for the last few only.
void WriteContent(const std::string& path, FileHandle file, const ByteProducer& produce) {
  constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
  std::uint64_t written = 0;
  std::uint64_t started = 0;
  produce([&](std::string_view piece) {
    if (SystemError error = replace::Write(file, piece)) ThrowCannotCreate(path, error);
    written += piece.size();
    if (written - started < kWritebackStep) return;
    replace::StartWriteback(file, started, written);
    started = written;
  });
}

// The process number in a temporary file's name made for `fileName`
// (".<file name>.<process>-<number>.tmp"), or nothing when `entry` is not such a name.
std::optional<std::uint64_t> TemporaryOwner(std::string_view entry, std::string_view fileName) {
  if (!entry.starts_with('.') || !entry.ends_with(".tmp") || entry.size() < fileName.size() + 6)
    return std::nullopt;
  if (!replace::SameName(entry.substr(1, fileName.size()), fileName)) return std::nullopt;
  std::string_view rest = entry.substr(1 + fileName.size(), entry.size() - 1 - fileName.size() - 4);
  if (!rest.starts_with('.')) return std::nullopt;
  rest.remove_prefix(1);
  const std::size_t dash = rest.find('-');
  auto digitsOnly = [](std::string_view digits) {
    return !digits.empty() && digits.size() <= 18 &&
           digits.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos || !digitsOnly(rest.substr(0, dash)) ||
      !digitsOnly(rest.substr(dash + 1)))
    return std::nullopt;
  return std::stoull(std::string(rest.substr(0, dash)));
}

// Removes the temporary files of `fileNames` that a writer killed before its rename left
// behind; its own process's too, which no longer writes them.
void RemoveStaleIn(const replace::Folder& folder, const std::vector<std::string>& fileNames) {
  folder.ForEachEntry([&](const std::string& entry) {
    for (const std::string& fileName : fileNames) {
      std::optional<std::uint64_t> owner = TemporaryOwner(entry, fileName);
      if (owner && (*owner == replace::CurrentProcess() || replace::RunHasEnded(*owner)))
        folder.Remove(entry);
    }
  });
}

enum class Holding { LoadedBytes, OtherBytes, InUse };

// Whether the file now at `name` holds the bytes that were loaded; InUse when another program
// holds it so that it cannot be read (Windows), which its rename then meets too.
Holding WhatItHolds(const replace::Folder& folder, const std::string& name, const LoadedFile& loaded) {
  // The old list is read again between the new one's flush and the end of the write: its digest
  // is taken on all cores, eight blocks at a time.
  constexpr std::size_t kBatchBlocks = 8;
  BatchDigester digester(UsableCores(), kBatchBlocks);
  std::uint64_t size = 0;
  const SystemError error = folder.Read(name, [&](std::string_view piece) {
    digester.Add(piece);
    size += piece.size();
  });
  if (error != 0) return replace::InUse(error) ? Holding::InUse : Holding::OtherBytes;
  return size == loaded.stamp.size && digester.Finish() == loaded.digest ? Holding::LoadedBytes
                                                                         : Holding::OtherBytes;
}

// A rename that failed: because another program uses the file, or for another reason.
[[noreturn]] void ThrowRenameFailed(const std::string& path, SystemError error) {
  if (replace::InUse(error))
    throw FileInUse(platform_messages::CannotCreateFile(path, ErrorDescription(error)));
  ThrowCannotCreate(path, error);
}

struct Target {
  std::string folder;  // empty: the current folder
  std::string name;
};

Target Split(const std::string& target) {
  const std::string::size_type end = replace::FolderEnd(target);
  return {target.substr(0, end), target.substr(end)};
}

// What the replace is told of the file it replaces.
struct ReplaceRules {
  const LoadedFile* loaded = nullptr;   // the file as loaded; null: whatever is there
  bool followLinks = true;              // false: a link at the name is replaced itself
  const std::string* copyOf = nullptr;  // a copy beside this file takes its access
  // The file whose folder this one must be written into (unless that file's name was a link).
  const LoadedFile* inFolderOf = nullptr;
};

// Puts the written temporary file in the place of `name`. With a loaded file the place must
// still hold the bytes loaded (or nothing): with an exchange of the two names, when the system
// has it, the file swapped out is looked at and swapped back when it is not the one loaded.
void PutInPlace(const std::string& path, const replace::Folder& folder, TemporaryFile& temporary,
                const std::string& name, const LoadedFile* loaded) {
  if (loaded == nullptr) {
    if (SystemError error = folder.Rename(temporary.Name(), name, false)) ThrowRenameFailed(path, error);
    temporary.Placed();
    return;
  }
  const std::string changed = platform_messages::ChangedAtTheReplace(path);
  if (folder.Inspect(name).kind == EntryKind::Missing) {
    if (SystemError error = folder.Rename(temporary.Name(), name, true)) {
      if (folder.Inspect(name).kind != EntryKind::Missing) throw ChangedMeanwhile(changed);
      ThrowCannotCreate(path, error);
    }
    temporary.Placed();
    return;
  }
  bool exchanges = false;
  SystemError error = folder.Exchange(temporary.Name(), name, exchanges);
  if (exchanges) {
    if (error != 0) ThrowCannotCreate(path, error);
    if (WhatItHolds(folder, temporary.Name(), *loaded) != Holding::LoadedBytes) {
      bool again = false;
      // Should the swap back fail, the other program's file stays under the temporary name,
      // never removed, and the new file at the list's: the merge then starts from that one.
      if (folder.Exchange(temporary.Name(), name, again) != 0) temporary.Placed();
      throw ChangedMeanwhile(changed);
    }
    // The old file now has the temporary name, and goes as the temporary would have.
    return;
  }
  if (WhatItHolds(folder, name, *loaded) == Holding::OtherBytes) throw ChangedMeanwhile(changed);
  if (SystemError renameError = folder.Rename(temporary.Name(), name, false))
    ThrowRenameFailed(path, renameError);
  temporary.Placed();
}

ReplaceOutcome Replace(const std::string& path, const ByteProducer& produce, const ReplaceRules& rules) {
  SystemError error = 0;
  const bool follow = rules.followLinks && (rules.loaded == nullptr || rules.loaded->throughLink);
  std::string final = follow ? replace::FinalName(path, error) : path;
  if (final.empty()) ThrowCannotCreate(path, error);
  // A name ending in a separator names a folder, which is then refused as one.
  while (final.size() > 1 && replace::FolderEnd(final) == final.size()) final.pop_back();
  const Target target = Split(final);

  const replace::Folder folder(target.folder);
  if (folder.OpenError() != 0) ThrowCannotCreate(path, folder.OpenError());
  const LoadedFile* folderOf = rules.inFolderOf;
  if (folderOf != nullptr && !folderOf->throughLink &&
      folder.Identity() != std::pair{folderOf->folderDevice, folderOf->folderFile}) {
    throw NotTheLoadedFile(platform_messages::FolderReplacedMeanwhile(path));
  }
  const replace::Entry old = folder.Inspect(target.name);
  if (old.kind == EntryKind::Folder || old.writeRefusal != 0) ThrowCannotCreate(path, old.writeRefusal);
  if (rules.loaded != nullptr && (old.kind == EntryKind::Link || old.kind == EntryKind::Other)) {
    throw NotTheLoadedFile(platform_messages::NoLongerTheLoadedKind(path));
  }
  const replace::Access like = rules.copyOf != nullptr
                                   ? replace::AccessForCopy(*rules.copyOf, folder, target.name)
                               : old.kind == EntryKind::RegularFile ? folder.AccessOf(target.name)
                                                                    : replace::Access{};

  RemoveStaleIn(folder, {target.name});
  TemporaryFile temporary(folder, target.name, like);
  if (temporary.CreateError() != 0) ThrowCannotCreate(path, temporary.CreateError());
  if (SystemError accessError = replace::TakeAccess(temporary.File(), like))
    ThrowCannotCreate(path, accessError);
  WriteContent(path, temporary.File(), produce);
  if (SystemError flushError = replace::FlushFile(temporary.File())) ThrowCannotCreate(path, flushError);
  if (SystemError closeError = temporary.Close()) ThrowCannotCreate(path, closeError);
  PutInPlace(path, folder, temporary, target.name, rules.loaded);
  folder.Flush();
  return {old.kind == EntryKind::RegularFile && old.links > 1 ? old.links - 1 : 0};
}

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  ReplaceFileAtomically(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

void ReplaceFileAtomically(const std::string& path, const ByteProducer& produce) {
  Replace(path, produce, {});
}

ReplaceOutcome ReplaceLoadedFile(const std::string& path, const LoadedFile& loaded,
                                 const ByteProducer& produce) {
  return Replace(path, produce, {&loaded, true, nullptr, &loaded});
}

void WriteFileBeside(const std::string& original, const std::string& path, std::string_view bytes,
                     const LoadedFile* loadedOriginal) {
  // A link at the name is replaced itself: it may point anywhere, even out of the folder.
  Replace(path, [bytes](const ByteSink& sink) { sink(bytes); }, {nullptr, false, &original, loadedOriginal});
}

void RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& fileNames) {
  const replace::Folder opened(folder);
  if (opened.OpenError() == 0) RemoveStaleIn(opened, fileNames);
}

}  // namespace qvtl::platform
