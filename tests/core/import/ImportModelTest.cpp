// The import of a backup file into both list files, checked against a plain model over random
// cases: the model keeps each list's rows as the reader gives them, looks a value up by a linear
// scan over the live rows with the table's own comparison, appends what is new, and writes the
// expected file text itself. The real side is the whole road: the list store loading the files
// (key index, declared keys), the import reading ahead, and the lists written at the end.
//
// The fixed seeds run with the other tests. A long campaign, by hand:
//   QVTL_MODEL_SEED=<first seed> QVTL_MODEL_CASES=<count> build/bin/ImportModelTest
// Each case's seed is the first seed plus its number; a failure names it, and
//   QVTL_MODEL_SEED=<that seed> QVTL_MODEL_CASES=1 build/bin/ImportModelTest
// runs it alone. Every 1000th case is a large one (a list of more than 65,536 keys, so that its
// index, rows and file buffer take large pages), its Email List or its Domain List in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/QvError.h"
#include "core/import/BackupFileImport.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/packet/write/ListPacketWriter.h"
#include "core/platform/Collation.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFileLoad.h"
#include "core/store/QVTLDataAntiSpam.h"
#include "core/table/ListTable.h"
#include "tests/support/ListTexts.h"
#include "tests/support/TestSupport.h"

namespace qvtl {
namespace {

using Random = std::mt19937_64;

std::size_t Below(Random& random, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}
bool Chance(Random& random, int percent) { return Below(random, 100) < static_cast<std::size_t>(percent); }
template <class T>
const T& Pick(Random& random, const std::vector<T>& items) {
  return items[Below(random, items.size())];
}

// --- the model ---

struct ModelRow {
  std::uint8_t state = 0;
  std::optional<std::string> key;  // Email or Domain
  std::optional<std::string> name;
  std::optional<std::int64_t> mark;  // Friend or State
  bool Live() const { return (state & (kRowSuperseded | kRowDeleted | kRowFreeSlot)) == 0; }
};

// What a list file declares, as the generator wrote it.
struct Declared {
  bool order = false;  // DEFAULT_ORDER on the key field
  bool orderDescending = false;
  bool orderIgnoresCase = true;
  bool keyWithCase = false;  // PRIMARY_KEY or UNIQUE_KEY "1": a unique key with letter case
  bool primary = false;
  std::vector<std::uint32_t> changeLog;
  std::uint32_t lcid = 0;
};

struct ModelList {
  bool email = false;
  Declared declared;
  std::string metadata;  // the text from <DATAPACKET to <ROWDATA>, as the writer writes it
  std::vector<ModelRow> rows;
  std::size_t loadedRows = 0;
  const Collation* collation = nullptr;
  std::size_t Width() const { return email ? 256 : 100; }
};

// The rows of `text` as the reader gives them.
std::vector<ModelRow> RowsAsRead(const ListTable& table) {
  std::vector<ModelRow> rows;
  for (std::size_t row = 0; row < table.RowCount(); ++row) {
    ModelRow model;
    model.state = table.RowState(row);
    const Value& key = table.At(row, 0);
    if (!key.IsNull()) model.key = std::string(key.Bytes());
    if (table.ColumnCount() == 3) {
      if (!table.At(row, 1).IsNull()) model.name = std::string(table.At(row, 1).Bytes());
      if (!table.At(row, 2).IsNull()) model.mark = table.At(row, 2).Integer() != 0 ? 1 : 0;
    } else if (!table.At(row, 1).IsNull()) {
      model.mark = table.At(row, 1).Integer();
    }
    rows.push_back(std::move(model));
  }
  return rows;
}

bool KeysEqual(const ModelList& list, const std::optional<std::string>& a, const std::string& b,
               bool ignoreCase) {
  return a && list.collation->Compare(*a, b, ignoreCase) == 0;
}

// Whether the list loads: no two live rows whose keys are equal with letter case ignored (two
// nulls are equal too). The keys are put in the comparison's order, where equal keys stand side
// by side.
bool ModelLoads(const ModelList& list) {
  std::vector<std::string> keys;
  std::size_t nulls = 0;
  for (const ModelRow& row : list.rows) {
    if (!row.Live()) continue;
    if (row.key) {
      keys.push_back(*row.key);
    } else {
      ++nulls;
    }
  }
  auto before = [&list](const std::string& a, const std::string& b) {
    return list.collation->Compare(a, b, true) < 0;
  };
  std::sort(keys.begin(), keys.end(), before);
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (list.collation->Compare(keys[i - 1], keys[i], true) == 0) return false;
  }
  return nulls < 2;
}

std::string StoredForm(std::string_view value, std::size_t width) {
  value = value.substr(0, std::min(value.find('\0'), width));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return std::string(value);
}

enum class AddResult { Added, Held, Refused };

AddResult ModelAdd(ModelList& list, std::string_view value, bool friendFlag) {
  const std::string stored = StoredForm(value, list.Width());
  for (const ModelRow& row : list.rows)
    if (row.Live() && KeysEqual(list, row.key, stored, true)) return AddResult::Held;
  if (list.declared.keyWithCase) {
    for (const ModelRow& row : list.rows)
      if (row.Live() && KeysEqual(list, row.key, stored, false)) return AddResult::Refused;
  }
  ModelRow row;
  row.key = stored;
  if (list.email) {
    row.name = stored;
    row.mark = friendFlag ? 1 : 0;
  } else {
    row.mark = friendFlag ? 2 : 3;
  }
  list.rows.push_back(std::move(row));
  return AddResult::Added;
}

void AppendRow(std::string& out, const ModelList& list, const ModelRow& row, std::uint8_t state) {
  out += "<ROW";
  if (state != 0) out += " RowState=\"" + std::to_string(state) + "\"";
  auto attribute = [&out](std::string_view name, std::string_view text, bool escape) {
    out += " ";
    out += name;
    out += "=\"";
    if (escape) {
      testing::AppendEscaped(out, text);
    } else {
      out += text;
    }
    out += "\"";
  };
  if (row.key) attribute(list.email ? "Email" : "Domain", *row.key, true);
  if (list.email) {
    if (row.name) attribute("Name", *row.name, true);
    if (row.mark) attribute("Friend", *row.mark != 0 ? "TRUE" : "FALSE", false);
  } else if (row.mark) {
    attribute("State", std::to_string(*row.mark), false);
  }
  out += "/>";
}

// The file text the list must have once written.
std::string ModelText(const ModelList& list) {
  std::string text(testing::kPlainHeader);
  text += list.metadata;
  if (!list.declared.changeLog.empty()) {
    for (std::size_t i = 0; i < list.rows.size(); ++i)
      AppendRow(text, list, list.rows[i], i < list.loadedRows ? list.rows[i].state : 0);
  } else {
    std::vector<const ModelRow*> live;
    for (const ModelRow& row : list.rows)
      if (row.Live()) live.push_back(&row);
    if (list.declared.order) {
      const Declared& d = list.declared;
      std::stable_sort(live.begin(), live.end(), [&](const ModelRow* a, const ModelRow* b) {
        int result = 0;
        if (!a->key || !b->key) {
          result = int{a->key.has_value()} - int{b->key.has_value()};
        } else {
          result = list.collation->Compare(*a->key, *b->key, d.orderIgnoresCase);
        }
        return d.orderDescending ? result > 0 : result < 0;
      });
    }
    for (const ModelRow* row : live) AppendRow(text, list, *row, 0);
  }
  text += "</ROWDATA></DATAPACKET>";
  return text;
}

// The lines of a backup file as the import reads them: LF ends a line, every CR vanishes (before
// an LF too), Ctrl-Z ends the text and drops the rest of its line.
class ModelLines {
 public:
  explicit ModelLines(std::string_view bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ >= bytes_.size() || bytes_[at_] == '\x1A'; }
  std::string ReadLine() {
    std::string line;
    while (at_ < bytes_.size()) {
      const char c = bytes_[at_++];
      if (c == '\n') return line;
      if (c == '\x1A') {
        while (at_ < bytes_.size() && bytes_[at_++] != '\n') {
        }
        return line;
      }
      if (c != '\r') line += c;
    }
    return line;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct ModelImport {
  ImportCounters counters;
  std::vector<std::string> accepted;  // "+ line" and "- line", as the view is told
  bool refused = false;               // a declared key refused an add: the run ends with "Key violation."
};

ModelImport ModelRun(std::string_view backup, ModelList& email, ModelList& domain) {
  ModelImport run;
  ModelLines lines(backup);
  auto section = [&](std::string_view key, bool friendFlag) {
    for (;;) {
      const std::string line = lines.ReadLine();
      if (line.find(key) == std::string::npos) return true;
      const char code = line.empty() ? '\0' : line.back();
      const bool rejected = line.find(' ') != std::string::npos ||
                            (line.find('@') == std::string::npos && code != '3') ||
                            line.find('\'') != std::string::npos || code == '2';
      if (rejected) {
        ++run.counters.skipped;
        run.accepted.push_back("- " + line);
        continue;
      }
      const std::string value = line.size() <= key.size() + 3
                                    ? std::string()
                                    : line.substr(key.size() + 1, line.size() - key.size() - 3);
      const AddResult result = ModelAdd(code == '1' ? email : domain, value, friendFlag);
      if (result == AddResult::Refused) {
        run.refused = true;
        return false;
      }
      if (result == AddResult::Added) ++run.counters.added;
      ++run.counters.valid;
      run.accepted.push_back("+ " + line);
    }
  };
  while (!lines.AtEnd()) {
    const std::string line = lines.ReadLine();
    bool go_on = true;
    if (line == "[Data - Friends]") {
      run.accepted.push_back("+ " + line);
      go_on = section("DATA_FRIENDS", true);
    } else if (line == "[Data - Enemies]") {
      run.accepted.push_back("+ ");
      run.accepted.push_back("+ " + line);
      go_on = section("DATA_ENEMIES", false);
    }
    if (!go_on) break;
  }
  return run;
}

// --- the generator ---

// What the case reached, for the campaign's figures.
struct Reach {
  bool sortedTailMerged = false;   // a list written in a case-insensitive order: sorted run + rows after it
  bool guardLeftOut = false;       // a declared key with case, and printable values only
  bool guardTakesPart = false;     // the same, with a value for which the bytes do not decide
  bool longSection = false;        // a section of more than 16 entry lines: the look-ahead wraps
  bool longLinesAhead = false;     // a section of more than 1 MiB: the look-ahead's bytes bound it
  bool repeatInLookAhead = false;  // a value repeated within 16 lines (its look-ahead made before the add)
  bool indexBuildAhead = false;    // a list of more than 16 keyed rows
  bool large = false;              // a list of more than 65,536 keys, loaded
  bool gapFirst = false;           // a list whose first row the key passes over
  bool notLoading = false;
  bool blocksOnThreads = false;  // lines looked up on several threads, in blocks of a few lines
};

// Texts a list and a backup share, in letter case variants: ASCII, beyond ASCII, with characters
// that need escaping, that the collation ignores, that are no letters.
const std::vector<std::string> kStems = {
    "a",
    "b.example",
    "q.example",
    "x@y.example",
    "mail@host.example",
    "caf\xE9.example",
    "\xC9t\xE9@x.example",
    "a&b@x.example",
    "less<more.example",
    "q\"uote@x.example",
    "back\\slash.example",
    "soft\xADhyphen.example",
    "i@turkish.example",
    "I\x01@x.example",
    "nb\xA0sp@x.example",
    "",
    "tab\t@x.example",
    "dot.",
    "@",
    "x",
    std::string(120, 'w') + ".example",
};

std::string CaseVariant(Random& random, const std::string& text) {
  std::string variant = text;
  const int how = static_cast<int>(Below(random, 4));
  for (char& c : variant) {
    const bool upper = how == 1 || (how == 3 && Chance(random, 50));
    if (how == 0) break;
    if (c >= 'a' && c <= 'z' && upper) c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z' && how == 2) c = static_cast<char>(c - 'A' + 'a');
    if (c == '\xE9' && upper) c = '\xC9';
  }
  return variant;
}

std::string RandomKey(Random& random, std::size_t number) {
  if (Chance(random, 15))
    return "k" + std::to_string(number) + (Chance(random, 50) ? "@x.example" : ".example");
  return CaseVariant(random, Pick(random, kStems));
}

// The text with letters in one case, for keeping the generated keys apart.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\xC9') c = '\xE9';
  }
  return text;
}

// An attribute value as a person might write it: bytes raw where they may be, or as references.
std::string HandEscaped(Random& random, std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto code = static_cast<unsigned char>(c);
    const bool mustEscape =
        c == '<' || c == '>' || c == '&' || c == '"' || c == '\r' || c == '\n' || c == '\t';
    const int how = mustEscape || Chance(random, 10) ? static_cast<int>(Below(random, 3)) : 3;
    if (how == 0) {
      out += "&#" + std::to_string(code) + ";";
    } else if (how == 1) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "&#x%X;", code);
      out += hex;
    } else if (how == 2 && (c == '<' || c == '>' || c == '&' || c == '"' || c == '\'')) {
      out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : "&apos;";
    } else if (mustEscape) {
      out += "&#" + std::to_string(code) + ";";
    } else {
      out += c;
    }
  }
  return out;
}

const std::uint8_t kRowStates[] = {0, 0, 0, 0, 1, 2, 3, 4, 8, 32, 4 | 8, 1 | 8, 2 | 4};

struct GeneratedList {
  std::string text;
  Declared declared;
};

GeneratedList GenerateList(Random& random, bool email, std::size_t rows, std::vector<std::string>& keys) {
  GeneratedList list;
  Declared& d = list.declared;
  const std::size_t kind = Below(random, 7);
  d.order = kind == 1 || kind == 2 || kind == 3 || kind == 6;
  d.orderDescending = kind == 3;
  d.orderIgnoresCase = kind != 6;
  d.keyWithCase = kind == 2 || kind == 4;
  d.primary = kind == 2;
  d.lcid = Pick(random, std::vector<std::uint32_t>{0, 0, 1033, 0x041F, 0x040E});
  std::string params;
  std::string rowsText;
  const bool changeLog = Chance(random, 15);
  bool hasNull = false;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint8_t state =
        changeLog || Chance(random, 25) ? kRowStates[Below(random, std::size(kRowStates))] : 0;
    std::vector<std::string> attributes;
    if (state != 0) attributes.push_back("RowState=\"" + std::to_string(state) + "\"");
    // Keys held once, mostly (nulls too): a list that does not load is a case too, but a rarer one.
    const bool keyless = rows <= 1000 ? Chance(random, 6) && (!hasNull || Chance(random, 10)) : i == 1;
    hasNull = hasNull || keyless;
    if (!keyless) {
      std::string key = rows > 1000 ? "bulk" + std::to_string(i) + (email ? "@big.example" : ".big.example")
                                    : RandomKey(random, i);
      const auto sameLetters = [&key](const std::string& other) { return Folded(other) == Folded(key); };
      if (rows <= 1000 && std::any_of(keys.begin(), keys.end(), sameLetters) && !Chance(random, 2))
        key += "n" + std::to_string(i);
      if (rows <= 1000 || i % 997 == 0) keys.push_back(key);
      attributes.push_back(std::string(email ? "Email" : "Domain") + "=\"" + HandEscaped(random, key) + "\"");
    }
    if (email) {
      if (!Chance(random, 20))
        attributes.push_back("Name=\"" + HandEscaped(random, RandomKey(random, i)) + "\"");
      if (!Chance(random, 10))
        attributes.push_back(std::string("Friend=\"") + (Chance(random, 50) ? "TRUE" : "FALSE") + "\"");
    } else if (!Chance(random, 10)) {
      attributes.push_back("State=\"" + std::to_string(Below(random, 5)) + "\"");
    }
    if (Chance(random, 20)) std::shuffle(attributes.begin(), attributes.end(), random);
    rowsText += "<ROW";
    for (const std::string& attribute : attributes) rowsText += " " + attribute;
    rowsText += "/>";
    if (rows <= 1000 && Chance(random, 5)) rowsText += "\r\n";
  }
  if (changeLog && rows > 0) {
    for (std::size_t i = 0; i < rows && i < 5; ++i) {
      d.changeLog.insert(d.changeLog.end(), {static_cast<std::uint32_t>(i + 1), 0, 4});
    }
    std::string log;
    for (std::uint32_t n : d.changeLog) log += (log.empty() ? "" : " ") + std::to_string(n);
    params += " CHANGE_LOG=\"" + log + "\"";
  }
  if (d.order) {
    params += " DEFAULT_ORDER=\"" +
              std::to_string(1 + (d.orderIgnoresCase ? 16384 : 0) + (d.orderDescending ? 32768 : 0)) + "\"";
  }
  if (d.keyWithCase) params += std::string(d.primary ? " PRIMARY_KEY" : " UNIQUE_KEY") + "=\"1\"";
  if (d.lcid != 0) params += " LCID=\"" + std::to_string(d.lcid) + "\"";
  const std::string fields = email ? testing::kEmailFields : testing::kDomainFields;
  list.text = testing::Packet(fields, rowsText, params.empty() ? "<PARAMS/>" : "<PARAMS" + params + "/>");
  return list;
}

// One backup file of sections with entries of every kind, values taken from `keys` and the stems.
std::string GenerateBackup(Random& random, const std::vector<std::string>& keys, Reach& reach) {
  std::string text;
  auto newline = [&] {
    return Chance(random, 70) ? std::string("\r\n") : Chance(random, 90) ? "\n" : "\r\r\n";
  };
  // A first line of bytes that no header has, NUL among them: text of the code page all the same.
  if (Chance(random, 10)) {
    using namespace std::string_literals;
    text +=
        Pick(random, std::vector<std::string>{"V\0$"s, "\0Rz"s, "9\0/^\0x"s, "\0"s, "\xFF\0"s}) + newline();
  }
  if (Chance(random, 50)) text += "[General]" + newline() + "Product=Filtrano 4.0" + newline() + newline();
  std::vector<std::string> recent;
  const std::size_t sections = Below(random, 5);
  for (std::size_t s = 0; s < sections; ++s) {
    const bool friends = Chance(random, 50);
    const std::string key = friends ? "DATA_FRIENDS" : "DATA_ENEMIES";
    text += (friends ? "[Data - Friends]" : "[Data - Enemies]") + newline();
    const std::size_t entries = Chance(random, 20) ? 17 + Below(random, 40) : Below(random, 12);
    reach.longSection = reach.longSection || entries > 16;
    std::size_t sectionBytes = 0;
    for (std::size_t e = 0; e < entries; ++e) {
      std::string value;
      if (!recent.empty() && Chance(random, 15)) {
        value = CaseVariant(
            random, recent[recent.size() - 1 - Below(random, std::min<std::size_t>(recent.size(), 16))]);
      } else if (!keys.empty() && Chance(random, 50)) {
        value = CaseVariant(random, Pick(random, keys));
      } else {
        value = RandomKey(random, 100000 + e);
      }
      // A long value now and then: a few of them fill the look-ahead's bytes before its lines.
      if (Chance(random, 1)) value += std::string(300000 + Below(random, 300000), 'p');
      if (Chance(random, 3)) value += std::string("\0tail", 5);
      if (Chance(random, 2)) value += " ";
      const bool emailLike = value.find('@') != std::string::npos;
      const char code = Chance(random, 85) ? (emailLike ? '1' : '3') : "1234x@"[Below(random, 6)];
      const char separator = Chance(random, 90) ? '=' : ':';
      std::string line = key + separator + value + "," + code;
      if (Chance(random, 2)) line = key + "=" + value;  // no type code where it belongs
      if (Chance(random, 2)) line = "x" + line;         // the key not at the start
      if (Chance(random, 1))
        line = line.substr(0, line.size() / 2) + "\r" + line.substr(line.size() / 2);  // a lone CR vanishes
      text += line + newline();
      sectionBytes += line.size();
      reach.longLinesAhead = reach.longLinesAhead || sectionBytes > (std::size_t{1} << 20);
      for (std::size_t back = 0; back < recent.size() && back < 16; ++back) {
        if (StoredForm(recent[recent.size() - 1 - back], 100) == StoredForm(value, 100))
          reach.repeatInLookAhead = true;
      }
      recent.push_back(value);
    }
    // What ends a section, and lines between sections that are no entries.
    switch (Below(random, 6)) {
      case 0:
        text += newline();
        break;
      case 1:
        text += "[Data - Other]" + newline();
        break;
      case 2:
        text += "Comment=" + key + newline();
        break;  // holds the key: still an entry line
      case 3:
        text += "DATA_NONE=x@y.example,1" + newline();
        break;
      case 4:
        break;  // the next header ends it (and is consumed with it)
      default:
        text += "[data - friends]" + newline();
        break;
    }
  }
  if (Chance(random, 5))
    text +=
        "\x1A"
        "[Data - Friends]\r\nDATA_FRIENDS=after@end.example,1\r\n";
  return text;
}

// --- one case ---

class CountingView : public ImportView {
 public:
  std::vector<std::string> lines;
  void AddAcceptedLine(std::string_view text) override { lines.push_back("+ " + std::string(text)); }
  void AddSkippedLine(std::string_view text) override { lines.push_back("- " + std::string(text)); }
  void ShowValidCount(ImportCount /*n*/) override {}
  void ShowSkippedCount(ImportCount /*n*/) override {}
  void ProcessPendingEvents() override {}
};

struct CaseResult {
  Reach reach;
  bool ok = true;
};

// The model's list for a file text: its rows as the reader gives them.
ModelList ModelOf(const std::string& text, bool email, const Declared& declared, const ListTable& read) {
  ModelList list;
  list.email = email;
  list.declared = declared;
  list.rows = RowsAsRead(read);
  list.loadedRows = list.rows.size();
  // The generator writes the metadata as the writer does: it comes back as it stands.
  const std::size_t start = text.find("<DATAPACKET");
  list.metadata = text.substr(start, text.find("<ROWDATA>") + 9 - start);
  return list;
}

enum class Large { None, EmailList, DomainList };

void RunCase(std::uint64_t seed, Large size, Reach& reach) {
  Random random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::vector<std::string> keys;
  const bool large = size != Large::None;
  const bool largeEmail = size == Large::EmailList;
  const std::size_t emailRows =
      large ? (largeEmail ? 90000 : Below(random, 20)) : Below(random, Chance(random, 20) ? 60 : 12);
  const std::size_t domainRows =
      large ? (largeEmail ? Below(random, 20) : 135000) : Below(random, Chance(random, 20) ? 60 : 12);
  reach.indexBuildAhead = emailRows > 16 || domainRows > 16;
  GeneratedList email = GenerateList(random, true, emailRows, keys);
  GeneratedList domain = GenerateList(random, false, domainRows, keys);
  // A list the project wrote: the hand-written text loaded and saved by the reader and writer.
  for (GeneratedList* list : {&email, &domain}) {
    if (Chance(random, 40)) {
      try {
        list->text = WriteListPacket(ReadListPacket(list->text), PacketForm::PlainXml);
      } catch (const Error&) {
        // A declared key that the rows break: the hand-written text stays, and fails to load.
      }
    }
  }
  const std::string backup = GenerateBackup(random, keys, reach);

  testing::TempDir dir;
  testing::WriteFile(dir.File("EmailList.xml"), email.text);
  testing::WriteFile(dir.File("DomainList.xml"), domain.text);
  testing::WriteFile(dir.File("backup.fbk"), backup);

  // The model: each list as read, or not loading.
  std::optional<ModelList> emailModel;
  std::optional<ModelList> domainModel;
  std::optional<ListTable> emailRead;
  std::optional<ListTable> domainRead;
  bool loads = true;
  try {
    emailRead.emplace(ReadListPacket(email.text));
    domainRead.emplace(ReadListPacket(domain.text));
  } catch (const Error& error) {
    ASSERT_EQ(std::string(error.what()), "Key violation.") << "a generated list must read";
    loads = false;
  }
  if (loads) {
    emailModel = ModelOf(email.text, true, email.declared, *emailRead);
    domainModel = ModelOf(domain.text, false, domain.declared, *domainRead);
    emailModel->collation = &emailRead->TextCollation();
    domainModel->collation = &domainRead->TextCollation();
    loads = ModelLoads(*emailModel) && ModelLoads(*domainModel);
    for (const ModelList* list : {&*emailModel, &*domainModel}) {
      if (!list->rows.empty() && (!list->rows.front().key || !list->rows.front().Live()))
        reach.gapFirst = true;
    }
  }
  reach.notLoading = !loads;
  reach.large = large && loads;

  std::vector<std::string> loadErrors;
  StoreSettings settings;
  settings.listFolder = dir.Folder();
  settings.hold = HoldMode::None;
  settings.reportError = [&](const Error& error) { loadErrors.emplace_back(error.what()); };
  AntiSpamStoreSlot slot(settings);
  CountingView view;
  ImportCounters counters;
  std::optional<std::string> runError;
  ImportOutcome outcome;
  // Blocks of a few lines, looked up on several threads most of the time, so that repeats of a
  // value fall within a block, across its edges and across the parts of its work.
  ImportWork work;
  if (!Chance(random, 20)) {
    work.blockBytes = Pick(random, std::vector<std::size_t>{1, 40, 300, std::size_t{1} << 20});
    work.blockLines = 1 + Below(random, 12);
    work.linesPerPart = 1 + Below(random, 4);
    work.threads = static_cast<unsigned>(1 + Below(random, 4));
    work.parallelFromRows = 0;
    reach.blocksOnThreads = work.threads > 1 && loads;
  }
  try {
    outcome = ImportBackupFile(dir.File("backup.fbk").string(), view, slot, &counters, nullptr, work);
  } catch (const Error& error) {
    runError = error.what();
  }

  if (!loads) {
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(loadErrors, std::vector<std::string>{"Key violation."});
    EXPECT_EQ(slot.Get(), nullptr);
    EXPECT_EQ(testing::ReadFile(dir.File("EmailList.xml")), email.text);
    EXPECT_EQ(testing::ReadFile(dir.File("DomainList.xml")), domain.text);
    return;
  }
  ASSERT_TRUE(loadErrors.empty()) << loadErrors.front();
  const ModelImport expected = ModelRun(backup, *emailModel, *domainModel);
  EXPECT_EQ(counters, expected.counters);
  EXPECT_EQ(view.lines, expected.accepted);
  if (expected.refused) {
    EXPECT_EQ(runError, std::optional<std::string>("Key violation."));
  } else {
    EXPECT_EQ(runError, std::nullopt);
    EXPECT_EQ(outcome, (ImportOutcome{.completed = true, .added = expected.counters.added}));
  }

  const CloseResult closed = slot.Destroy();
  EXPECT_TRUE(closed.failures.empty()) << closed.failures.front().message;
  struct Written {
    const char* file;
    const ModelList& model;
    const std::string& before;
    AntiSpamList kind;
  };
  const Written lists[] = {{"EmailList.xml", *emailModel, email.text, AntiSpamList::Email},
                           {"DomainList.xml", *domainModel, domain.text, AntiSpamList::Domain}};
  for (const Written& list : lists) {
    SCOPED_TRACE(list.file);
    const std::string text = testing::ReadFile(dir.File(list.file));
    const bool added = list.model.rows.size() > list.model.loadedRows;
    const std::string expectedText = added ? ModelText(list.model) : list.before;
    if (text != expectedText) {
      // The first byte that differs, with some text around it in both.
      std::size_t at = 0;
      while (at < text.size() && at < expectedText.size() && text[at] == expectedText[at]) ++at;
      const std::size_t from = at > 60 ? at - 60 : 0;
      ADD_FAILURE() << "written list differs at byte " << at << "\n  written: " << text.substr(from, 160)
                    << "\n  model:   " << expectedText.substr(from, 160);
    }
    ListTable loadedAgain;
    EXPECT_NO_THROW(LoadAntiSpamList(loadedAgain, dir.File(list.file).string(), list.kind, nullptr));
    if (added && list.model.declared.order && list.model.declared.orderIgnoresCase &&
        list.model.declared.changeLog.empty() && list.model.loadedRows > 1)
      reach.sortedTailMerged = true;
    if (list.model.declared.keyWithCase && added) {
      bool printable = true;
      for (std::size_t i = list.model.loadedRows; i < list.model.rows.size(); ++i) {
        for (char c : *list.model.rows[i].key) printable = printable && c >= 0x20 && c < 0x7F;
      }
      (printable ? reach.guardLeftOut : reach.guardTakesPart) = true;
    }
  }
}

// --- the runs ---

std::uint64_t FromEnvironment(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

struct Figures {
  std::size_t cases = 0, large = 0, sortedTail = 0, guardLeftOut = 0, guardTakesPart = 0, longSection = 0,
              repeatInLookAhead = 0, longLinesAhead = 0, indexBuildAhead = 0, gapFirst = 0, notLoading = 0,
              blocksOnThreads = 0;
  void Count(const Reach& r) {
    ++cases;
    large += r.large;
    sortedTail += r.sortedTailMerged;
    guardLeftOut += r.guardLeftOut;
    guardTakesPart += r.guardTakesPart;
    longSection += r.longSection;
    repeatInLookAhead += r.repeatInLookAhead;
    longLinesAhead += r.longLinesAhead;
    indexBuildAhead += r.indexBuildAhead;
    gapFirst += r.gapFirst;
    notLoading += r.notLoading;
    blocksOnThreads += r.blocksOnThreads;
  }
  void Print(std::uint64_t seed) const {
    std::cout << "import model: " << cases << " cases from seed " << seed << ": " << large << " large, "
              << sortedTail << " sorted tail merged, " << guardLeftOut << " declared key left out, "
              << guardTakesPart << " declared key taking part, " << longSection << " long sections, "
              << repeatInLookAhead << " repeats within the look-ahead, " << longLinesAhead
              << " sections of over 1 MiB, " << indexBuildAhead << " index builds ahead, " << gapFirst
              << " first row passed over, " << notLoading << " lists that do not load, " << blocksOnThreads
              << " looked up in blocks on threads\n";
  }
};

TEST(ImportModel, RandomCasesAgreeWithThePlainModel) {
  const std::uint64_t first = FromEnvironment("QVTL_MODEL_SEED", 1);
  const std::uint64_t count = FromEnvironment("QVTL_MODEL_CASES", 200);
  Figures figures;
  for (std::uint64_t i = 0; i < count && !HasFailure(); ++i) {
    Reach reach;
    // The fixed run's large cases are in their own test.
    const Large size = (i + 1) % 1000 != 0         ? Large::None
                       : ((i + 1) / 1000) % 2 == 0 ? Large::DomainList
                                                   : Large::EmailList;
    RunCase(first + i, size, reach);
    figures.Count(reach);
  }
  figures.Print(first);
  // The fixed seeds reach every path they are there for.
  if (first == 1 && count >= 200) {
    EXPECT_GT(figures.sortedTail, 0u);
    EXPECT_GT(figures.guardLeftOut, 0u);
    EXPECT_GT(figures.guardTakesPart, 0u);
    EXPECT_GT(figures.longSection, 0u);
    EXPECT_GT(figures.repeatInLookAhead, 0u);
    EXPECT_GT(figures.longLinesAhead, 0u);
    EXPECT_GT(figures.indexBuildAhead, 0u);
    EXPECT_GT(figures.gapFirst, 0u);
    EXPECT_GT(figures.notLoading, 0u);
    EXPECT_GT(figures.blocksOnThreads, 0u);
  }
}

// Lists of more than 65,536 keys: the key index's slots, the rows and the file buffers take large
// pages; one case with a large Email List and one with a large Domain List.
TEST(ImportModel, LargeListsAgreeWithThePlainModel) {
  Figures figures;
  for (const auto& [seed, size] : {std::pair{7001, Large::EmailList}, std::pair{7002, Large::DomainList}}) {
    Reach reach;
    RunCase(seed, size, reach);
    EXPECT_TRUE(reach.large) << "seed " << seed << ": the large list must load";
    figures.Count(reach);
  }
  figures.Print(7001);
}

}  // namespace
}  // namespace qvtl
