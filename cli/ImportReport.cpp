#include "cli/ImportReport.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/CliSupport.h"
#include "core/base/AsciiText.h"
#include "core/platform/CodePage.h"

namespace qvtl::cli {
namespace {

using Json = nlohmann::ordered_json;  // keeps the keys in the documented order

std::string_view OutcomeText(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Completed:
      return "completed";
    case RunOutcome::NotRun:
      return "not run";
    case RunOutcome::Missing:
      return "missing";
    case RunOutcome::Failed:
      return "failed";
  }
  return "failed";
}

bool Started(const ImportRun& run) {
  return run.outcome == RunOutcome::Completed || run.outcome == RunOutcome::Failed;
}

// The JSON text of one string, as the document's dump gives it.
std::string JsonString(std::string_view utf8) {
  return Json(std::string(utf8)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes the document of --json piece by piece, in the layout of nlohmann's dump with an indent of
// two: the lines of the runs are read from their spools one at a time, so that the text is never
// whole in memory.
class JsonStream {
 public:
  explicit JsonStream(const std::function<bool(std::string_view)>& sink) : sink_(sink) {}

  void Append(std::string_view text) {
    out_ += text;
    if (out_.size() >= kPiece) Flush();
  }
  // A key of the object at `depth` (its members at depth + 1), with the comma before it when it
  // is not the first.
  void Key(int depth, std::string_view key, bool first) {
    Append(first ? "\n" : ",\n");
    Append(std::string(static_cast<std::size_t>(2 * depth), ' '));
    Append(JsonString(key));
    Append(": ");
  }
  void Lines(int depth, const LineSpool& lines, const CodePage& page) {
    if (lines.Count() == 0) {
      Append("[]");
      return;
    }
    Append("[");
    bool first = true;
    lines.ForEach([&](std::string_view line) {
      Append(first ? "\n" : ",\n");
      first = false;
      Append(std::string(static_cast<std::size_t>(2 * (depth + 1)), ' '));
      Append(JsonString(Utf8FromCodePage(line, page)));
    });
    Append("\n" + std::string(static_cast<std::size_t>(2 * depth), ' ') + "]");
  }
  // Writes what is left; false when a piece could not be written.
  bool Finish() {
    Flush();
    return ok_;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  void Flush() {
    if (ok_ && !out_.empty()) ok_ = sink_(out_);
    out_.clear();
  }

  const std::function<bool(std::string_view)>& sink_;
  std::string out_;
  bool ok_ = true;
};

void WriteRunJson(JsonStream& json, const ImportRun& run, const CodePage& page) {
  constexpr int kDepth = 3;  // the members of a run: document, "runs", the run
  json.Append("{");
  json.Key(kDepth, "file", true);
  json.Append(JsonString(Utf8FromNative(run.file, page)));
  json.Key(kDepth, "outcome", false);
  json.Append(JsonString(OutcomeText(run.outcome)));
  json.Key(kDepth, "added", false);
  json.Append(std::to_string(run.counters.added));
  json.Key(kDepth, "valid", false);
  json.Append(std::to_string(run.counters.valid));
  json.Key(kDepth, "skipped", false);
  json.Append(std::to_string(run.counters.skipped));
  json.Key(kDepth, "accepted", false);
  json.Lines(kDepth, run.accepted, page);
  json.Key(kDepth, "skipped_lines", false);
  json.Lines(kDepth, run.skipped, page);
  json.Key(kDepth, "message", false);
  json.Append(run.message ? JsonString(Utf8FromNative(*run.message, page)) : "null");
  json.Append("\n    }");
}

// "  skipped: " and each line, made safe for the terminal, through one buffer written in pieces.
void PrintSkippedLines(const LineSpool& lines, const CodePage& page) {
  constexpr std::size_t kPiece = 64 * 1024;
  // On an ASCII-based page a line of printable ASCII and tabs shows on a terminal as it stands.
  const bool asciiKept = page.IsAsciiBased();
  std::string out;
  lines.ForEach([&](std::string_view line) {
    out += "  skipped: ";
    if (asciiKept && ascii::IsPrintableOrTab(line)) {
      out += line;
    } else {
      out += ForTerminal(Utf8FromCodePage(line, page));
    }
    out += '\n';
    if (out.size() >= kPiece) {
      std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  });
  std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::string JoinedErrors(const std::vector<std::string>& errors) {
  std::string text;
  for (const std::string& error : errors) {
    if (!text.empty()) text += '\n';
    text += error;
  }
  return text;
}

}  // namespace

void PrintRun(const ImportRun& run, const CodePage& page) {
  const std::string message = ForTerminal(run.message.value_or(""), page);
  const std::string file = ForTerminal(run.file, page);
  if (run.outcome == RunOutcome::Completed) {
    std::cout << file << ": " << message << '\n';
  } else {
    std::cout.flush();
    std::cerr << file << ": " << message << std::endl;
  }
  if (!Started(run)) return;
  std::cout << "  " << run.counters.added << " added, " << run.counters.valid << " valid, "
            << run.counters.skipped << " skipped\n";
  PrintSkippedLines(run.skipped, page);
  std::cout.flush();
}

void PrintEnd(const ImportEnd& end, const CodePage& page) {
  if (end.dryRun) {
    std::cout << "Dry run: no list file was written.";
    if (!end.written.empty()) std::cout << " Without --dry-run these would have been:";
    std::cout << '\n';
    for (const std::string& path : end.written) std::cout << "  " << ForTerminal(path, page) << '\n';
  } else {
    for (const std::string& path : end.written) std::cout << "Saved " << ForTerminal(path, page) << '\n';
    if (end.written.empty() && end.errors.empty()) std::cout << "No list changed: nothing was written.\n";
  }
  std::cout.flush();
  for (const std::string& error : end.errors) std::cerr << "qvtl: " << ForTerminal(error, page) << std::endl;
}

bool WriteImportJson(const std::vector<ImportRun>& runs, const ImportEnd& end, const CodePage& page,
                     const std::function<bool(std::string_view)>& sink) {
  JsonStream json(sink);
  json.Append("{");
  json.Key(1, "runs", true);
  if (runs.empty()) {
    json.Append("[]");
  } else {
    json.Append("[");
    for (std::size_t i = 0; i < runs.size(); ++i) {
      json.Append(i == 0 ? "\n    " : ",\n    ");
      WriteRunJson(json, runs[i], page);
    }
    json.Append("\n  ]");
  }
  std::vector<std::string> saved;
  if (!end.dryRun) {
    for (const std::string& path : end.written)
      saved.push_back(Utf8FromNative(std::filesystem::path(path).filename().string(), page));
  }
  json.Key(1, "saved", false);
  if (saved.empty()) {
    json.Append("[]");
  } else {
    json.Append("[");
    for (std::size_t i = 0; i < saved.size(); ++i)
      json.Append((i == 0 ? "\n    " : ",\n    ") + JsonString(saved[i]));
    json.Append("\n  ]");
  }
  json.Key(1, "save_error", false);
  json.Append(end.errors.empty() ? "null" : JsonString(Utf8FromNative(JoinedErrors(end.errors), page)));
  json.Append("\n}\n");
  return json.Finish();
}

}  // namespace qvtl::cli
