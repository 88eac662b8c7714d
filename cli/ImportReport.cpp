#include "cli/ImportReport.h"

#include <filesystem>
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

Json LinesJson(const LineSpool& lines, const CodePage& page) {
  Json array = Json::array();
  lines.ForEach([&](std::string_view line) { array.push_back(Utf8FromCodePage(line, page)); });
  return array;
}

Json RunJson(const ImportRun& run, const CodePage& page) {
  Json object = Json::object();
  object["file"] = Utf8FromNative(run.file, page);
  object["outcome"] = OutcomeText(run.outcome);
  object["added"] = run.counters.added;
  object["valid"] = run.counters.valid;
  object["skipped"] = run.counters.skipped;
  object["accepted"] = LinesJson(run.accepted, page);
  object["skipped_lines"] = LinesJson(run.skipped, page);
  object["message"] = run.message ? Json(Utf8FromNative(*run.message, page)) : Json(nullptr);
  return object;
}

// Whether the page turns printable ASCII and tabs into the same characters, as the pages of
// the lists are meant to do; a line of only those then shows on a terminal as it stands.
bool KeepsPrintableAscii(const CodePage& page) {
  std::string ascii = "\t";
  for (char c = ' '; c <= '~'; ++c) ascii += c;
  return page.ToUtf8(ascii) == ascii;
}

// "  skipped: " and each line, made safe for the terminal, through one buffer written in pieces.
void PrintSkippedLines(const LineSpool& lines, const CodePage& page) {
  constexpr std::size_t kPiece = 64 * 1024;
  const bool asciiKept = KeepsPrintableAscii(page);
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

std::string ImportJson(const std::vector<ImportRun>& runs, const ImportEnd& end, const CodePage& page) {
  Json document = Json::object();
  document["runs"] = Json::array();
  for (const ImportRun& run : runs) document["runs"].push_back(RunJson(run, page));
  document["saved"] = Json::array();
  if (!end.dryRun) {
    for (const std::string& path : end.written) {
      document["saved"].push_back(Utf8FromNative(std::filesystem::path(path).filename().string(), page));
    }
  }
  document["save_error"] =
      end.errors.empty() ? Json(nullptr) : Json(Utf8FromNative(JoinedErrors(end.errors), page));
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n';
}

}  // namespace qvtl::cli
