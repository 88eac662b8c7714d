// Generates the benchmark data set (see DataSet.h); deterministic for a seed on every platform.
#include "bench/tools/DataSet.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ListTexts.h"

namespace qvtl::bench {
namespace {

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  // True with probability `p`.
  bool Chance(double p) { return static_cast<double>(Next() >> 11) * 0x1.0p-53 < p; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 48> kFirstNames = {
    "james",   "mary",      "john",    "patricia", "robert",  "jennifer", "michael", "linda",
    "william", "elizabeth", "david",   "barbara",  "richard", "susan",    "joseph",  "jessica",
    "thomas",  "sarah",     "charles", "karen",    "daniel",  "nancy",    "matthew", "lisa",
    "anthony", "betty",     "mark",    "sandra",   "paul",    "ashley",   "steven",  "kimberly",
    "andrew",  "emily",     "kenneth", "donna",    "joshua",  "michelle", "kevin",   "carol",
    "brian",   "amanda",    "george",  "melissa",  "timothy", "deborah",  "ronald",  "stephanie"};

constexpr std::array<std::string_view, 48> kLastNames = {
    "smith",     "johnson",  "williams",  "brown",   "jones",    "garcia",   "miller",   "davis",
    "rodriguez", "martinez", "hernandez", "lopez",   "gonzalez", "wilson",   "anderson", "thomas",
    "taylor",    "moore",    "jackson",   "martin",  "lee",      "perez",    "thompson", "white",
    "harris",    "sanchez",  "clark",     "ramirez", "lewis",    "robinson", "walker",   "young",
    "allen",     "king",     "wright",    "scott",   "torres",   "nguyen",   "hill",     "flores",
    "green",     "adams",    "nelson",    "baker",   "hall",     "rivera",   "campbell", "mitchell"};

// Names with bytes of the upper half of Windows-1252 (é, ü, ç, ø, ß, ñ, ...).
constexpr std::array<std::string_view, 12> kAccentedNames = {
    "Jos\xE9 Garc\xED"
    "a",
    "J\xFCrgen M\xFCller",
    "Fran\xE7ois Lef\xE8vre",
    "S\xF8ren \xD8rsted",
    "Gr\xE9goire Stra\xDF"
    "e",
    "In\xE9s N\xFA\xF1"
    "ez",
    "Ren\xE9"
    "e Ch\xE2telet",
    "Bj\xF6rk Gu\xF0mundsd\xF3ttir",
    "Zo\xEB Br\xFB"
    "l\xE9",
    "\xC5sa L\xF6nnqvist",
    "Jo\xE3o Concei\xE7\xE3o",
    "Ana\xEFs Cr\xE8me"};

// Display names whose text needs escaping in the file: & < > " ' \ and, rarely, tab and line breaks.
constexpr std::array<std::string_view, 12> kEscapedNamePatterns = {
    "Sales & Support",    "\"%F\" %L",        "%F O'%L",         "%F %L <%E>", "Marketing & PR <%E>",
    "%F \"The Boss\" %L", "CORP\\%F",         "%L, %F & family", "'%F'",       "%F\t%L",
    "R&D <lab>",          "%F %L\r\nAccounts"};

constexpr std::array<std::string_view, 14> kMailProviders = {
    "gmail.com", "yahoo.com", "hotmail.com", "outlook.com",    "aol.com",     "gmx.de",     "web.de",
    "mail.ru",   "orange.fr", "libero.it",   "btinternet.com", "comcast.net", "icloud.com", "proton.me"};

constexpr std::array<std::string_view, 12> kTopLevel = {"com", "net", "org", "de",   "fr",  "co.uk",
                                                        "nl",  "it",  "es",  "info", "biz", "io"};

constexpr std::array<std::string_view, 24> kSyllables = {
    "ka",  "lo",  "mi", "ren", "ta",  "vo", "sel", "dor", "an",  "tek", "ro",  "zu",
    "bel", "cor", "fi", "gan", "hul", "in", "jo",  "mar", "nex", "pra", "sol", "tri"};

constexpr std::array<std::string_view, 8> kRoles = {"info",       "sales",   "support", "contact",
                                                    "newsletter", "billing", "noreply", "office"};

using qvtl::testing::AppendEscaped;  // exactly the escaping the list file writer applies

char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Capitalized(std::string_view word) {
  std::string s(word);
  if (!s.empty()) s[0] = ToUpper(s[0]);
  return s;
}

// A set of 64-bit hashes of lower-cased values, to keep keys unique ignoring case.
class SeenKeys {
 public:
  explicit SeenKeys(std::size_t expected) {
    std::size_t size = 16;
    while (size < expected * 2) size *= 2;
    slots_.assign(size, 0);
  }
  // True when the key was new (and is now recorded).
  bool Insert(std::string_view value) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the lower-cased bytes
    for (char c : value) h = (h ^ static_cast<unsigned char>(ToLower(c))) * 1099511628211ull;
    h |= 1;  // 0 marks an empty slot
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = (h ^ (h >> 29)) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        return true;
      }
    }
  }

 private:
  std::vector<std::uint64_t> slots_;
};

// Many short texts in one buffer, without a std::string each.
class TextPool {
 public:
  void Add(std::string_view text) {
    offsets_.push_back(bytes_.size());
    bytes_ += text;
  }
  std::size_t Size() const { return offsets_.size(); }
  std::string_view operator[](std::size_t i) const {
    std::size_t end = i + 1 < offsets_.size() ? offsets_[i + 1] : bytes_.size();
    return std::string_view(bytes_).substr(offsets_[i], end - offsets_[i]);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> offsets_;
};

// Mixed letter case as people type addresses: mostly lower, often capitalised, sometimes shouting.
void MixCase(Random& random, std::string& text) {
  double r = static_cast<double>(random.Below(1000)) / 1000.0;
  if (r < 0.55) return;
  if (r < 0.85) {
    bool start = true;
    for (char& c : text) {
      if (start) c = ToUpper(c);
      start = (c == '.' || c == '@' || c == '_' || c == '-');
    }
  } else if (r < 0.92) {
    for (char& c : text) c = ToUpper(c);
  } else {
    for (char& c : text)
      if (random.Chance(0.3)) c = ToUpper(c);
  }
}

// The same text in other letter case: some letters flipped, at least one when it has letters.
std::string OtherCase(Random& random, std::string_view text) {
  std::string s(text);
  bool changed = false;
  for (char& c : s) {
    char flipped = (c >= 'a' && c <= 'z') ? ToUpper(c) : ToLower(c);
    if (flipped != c && random.Chance(0.4)) {
      c = flipped;
      changed = true;
    }
  }
  for (std::size_t i = 0; !changed && i < s.size(); ++i) {
    char flipped = (s[i] >= 'a' && s[i] <= 'z') ? ToUpper(s[i]) : ToLower(s[i]);
    if (flipped != s[i]) {
      s[i] = flipped;
      changed = true;
    }
  }
  return s;
}

void AppendNumber(std::string& out, std::size_t n) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

std::string BrandWord(Random& random) {
  std::string word;
  std::size_t syllables = 2 + random.Below(3);
  for (std::size_t i = 0; i < syllables; ++i) word += random.Pick(kSyllables);
  return word;
}

// A company or organisation domain, lower case: brand[-brand][digits].tld, sometimes a subdomain.
std::string CompanyDomain(Random& random) {
  std::string domain;
  if (random.Chance(0.1)) domain += random.Chance(0.5) ? "mail." : "news.";
  domain += BrandWord(random);
  if (random.Chance(0.25)) {
    domain += '-';
    domain += BrandWord(random);
  }
  if (random.Chance(0.2)) AppendNumber(domain, random.Below(100));
  domain += '.';
  domain += random.Pick(kTopLevel);
  return domain;
}

std::string LocalPart(Random& random, std::string_view first, std::string_view last) {
  std::string local;
  switch (random.Below(8)) {
    case 0:
      local.append(first).append(".").append(last);
      break;
    case 1:
      local.append(first.substr(0, 1)).append(".").append(last);
      break;
    case 2:
      local.append(first).append(last);
      break;
    case 3:
      local.append(first).append("_").append(last);
      break;
    case 4:
      local.append(first).append("-").append(last);
      break;
    case 5:
      local.append(last).append(".").append(first);
      break;
    case 6:
      local.append(first);
      break;
    default:
      local.append(random.Pick(kRoles));
      break;
  }
  if (random.Chance(0.35)) AppendNumber(local, random.Below(random.Chance(0.5) ? 100 : 10000));
  return local;
}

// A new address, unique ignoring case among all generated so far.
std::string NewAddress(Random& random, SeenKeys& seen, std::string_view first, std::string_view last) {
  for (;;) {
    std::string address = LocalPart(random, first, last);
    address += '@';
    address += random.Chance(0.4) ? std::string(random.Pick(kMailProviders)) : CompanyDomain(random);
    if (seen.Insert(address)) {
      MixCase(random, address);
      return address;
    }
  }
}

std::string NewDomain(Random& random, SeenKeys& seen) {
  for (;;) {
    std::string domain = CompanyDomain(random);
    if (seen.Insert(domain)) {
      if (random.Chance(0.15)) MixCase(random, domain);
      return domain;
    }
  }
}

// Fills %F, %L and %E of a display-name pattern.
std::string FillPattern(std::string_view pattern, std::string_view first, std::string_view last,
                        std::string_view address) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      char what = pattern[++i];
      if (what == 'F')
        out += Capitalized(first);
      else if (what == 'L')
        out += Capitalized(last);
      else
        out += address;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

std::string DisplayName(Random& random, std::string_view first, std::string_view last,
                        std::string_view address) {
  double r = static_cast<double>(random.Below(1000)) / 1000.0;
  if (r < 0.10) return FillPattern(random.Pick(kEscapedNamePatterns), first, last, address);
  if (r < 0.12) return std::string(random.Pick(kAccentedNames));
  if (r < 0.30) return std::string(address);  // as the importer itself names the rows it adds
  if (r < 0.40) return Capitalized(last) + ", " + Capitalized(first);
  return Capitalized(first) + " " + Capitalized(last);
}

std::string Lowered(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = ToLower(c);
  return s;
}

// One entry line's value and type code.
struct Entry {
  std::string value;
  char code;
};

// About 80% accepted; about 30% of all entries are already in the lists in other letter case.
Entry MakeEntry(Random& random, SeenKeys& seen, const TextPool& emails, const TextPool& domains,
                std::vector<Entry>& recent) {
  std::string_view first = random.Pick(kFirstNames);
  std::string_view last = random.Pick(kLastNames);
  double r = static_cast<double>(random.Below(10000)) / 10000.0;
  if (r < 0.07) return {NewAddress(random, seen, first, last), '2'};
  if (r < 0.12)
    return {Capitalized(first) + " " + Capitalized(last) + "@" + std::string(random.Pick(kMailProviders)),
            '1'};
  if (r < 0.16)
    return {std::string(first.substr(0, 1)) + "'" + std::string(last) + "@" + CompanyDomain(random), '1'};
  if (r < 0.20) return {CompanyDomain(random), '1'};  // no at sign, yet marked as an address
  if (r < 0.44 && emails.Size() > 0) return {OtherCase(random, emails[random.Below(emails.Size())]), '1'};
  if (r < 0.50 && domains.Size() > 0) return {OtherCase(random, domains[random.Below(domains.Size())]), '3'};
  if (r < 0.53 && !recent.empty()) {
    // The same entry twice in one file, in other letter case.
    const Entry& again = recent[random.Below(recent.size())];
    return {OtherCase(random, again.value), again.code};
  }
  Entry entry;
  if (r < 0.79)
    entry = {NewAddress(random, seen, first, last), '1'};
  else if (r < 0.985)
    entry = {NewDomain(random, seen), '3'};
  else
    entry = {NewAddress(random, seen, first, last), '9'};  // another code with an at sign: a domain
  if (recent.size() < 4096)
    recent.push_back(entry);
  else
    recent[random.Below(recent.size())] = entry;
  return entry;
}

constexpr std::string_view kPacketHeader =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
constexpr std::string_view kPacketEnd = "</ROWDATA></DATAPACKET>";

}  // namespace

struct DataSet::State {
  DataSetSize size;
  // One random stream per file; the keys seen are shared, so that the backup file's new entries
  // are new to both lists.
  Random emailRandom, domainRandom, backupRandom;
  SeenKeys seen;
  TextPool emails, domains;

  State(DataSetSize s, std::uint64_t seed)
      : size(s),
        emailRandom(seed),
        domainRandom(seed + 1),
        backupRandom(seed + 2),
        seen(s.emailRows + s.domainRows + s.backupLines) {}
};

DataSetSize DataSetSize::AtScale(double scale) {
  auto scaled = [scale](double base) { return static_cast<std::size_t>(std::llround(base * scale)); };
  return {scaled(1'000'000), scaled(200'000), scaled(2'000'000)};
}

DataSet::DataSet(DataSetSize size, std::uint64_t seed) : state_(std::make_unique<State>(size, seed)) {}
DataSet::~DataSet() = default;

void DataSet::WriteEmailList(TextSink& out) {
  Random& random = state_->emailRandom;
  std::string& b = out.Buffer();
  b += kPacketHeader;
  b += "<FIELD attrname=\"Email\" fieldtype=\"string\" WIDTH=\"256\"/>"
       "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"256\"/>"
       "<FIELD attrname=\"Friend\" fieldtype=\"boolean\"/>"
       "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  for (std::size_t i = 0; i < state_->size.emailRows; ++i) {
    std::string_view first = random.Pick(kFirstNames);
    std::string_view last = random.Pick(kLastNames);
    std::string address = NewAddress(random, state_->seen, first, last);
    std::string name = DisplayName(random, first, last, address);
    state_->emails.Add(address);
    b += "<ROW Email=\"";
    AppendEscaped(b, address);
    b += "\" Name=\"";
    AppendEscaped(b, name);
    b += random.Chance(0.6) ? "\" Friend=\"TRUE\"/>" : "\" Friend=\"FALSE\"/>";
    out.MaybeDrain();
  }
  b += kPacketEnd;
  out.Finish();
}

void DataSet::WriteDomainList(TextSink& out) {
  Random& random = state_->domainRandom;
  std::vector<std::string> values;
  values.reserve(state_->size.domainRows);
  for (std::size_t i = 0; i < state_->size.domainRows; ++i) values.push_back(NewDomain(random, state_->seen));
  // The file declares a case-insensitive default order on Domain: rows go in that order. For
  // these characters (a-z, 0-9, '-', '.') lower-cased byte order is the collation's order.
  std::vector<std::string> keys(values.size());
  std::transform(values.begin(), values.end(), keys.begin(), Lowered);
  std::vector<std::size_t> order(values.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::string& b = out.Buffer();
  b += kPacketHeader;
  b += "<FIELD attrname=\"Domain\" fieldtype=\"string\" WIDTH=\"100\"/>"
       "<FIELD attrname=\"State\" fieldtype=\"i2\"/>"
       "</FIELDS><PARAMS DEFAULT_ORDER=\"16385\" PRIMARY_KEY=\"1\"/></METADATA><ROWDATA>";
  for (std::size_t i : order) {
    state_->domains.Add(values[i]);
    b += "<ROW Domain=\"";
    AppendEscaped(b, values[i]);
    b += random.Chance(0.5) ? "\" State=\"2\"/>" : "\" State=\"3\"/>";
    out.MaybeDrain();
  }
  b += kPacketEnd;
  out.Finish();
}

void DataSet::WriteBackupFile(TextSink& out) {
  Random& random = state_->backupRandom;
  std::size_t lines = state_->size.backupLines;
  constexpr std::string_view kPreamble =
      "[General]\r\nProduct=Filtrano 4.0\r\nVersion=4.0.2113\r\nExported=2024-03-18 09:41\r\n\r\n";
  constexpr std::string_view kTrailer = "[Settings]\r\nLevel=2\r\nQuarantineDays=14\r\n";
  constexpr std::size_t kFixedLines = 5 + 3;
  constexpr std::size_t kSections = 4;  // Friends, Enemies, Friends, Enemies
  // Each section: its header, its entries, and one empty line that ends it, so that the next
  // header is read as a header (a header right after an entry would be taken as the section's end).
  std::size_t entries = lines > kFixedLines + 2 * kSections ? lines - kFixedLines - 2 * kSections : kSections;
  std::vector<Entry> recent;

  std::string& b = out.Buffer();
  b += kPreamble;
  for (std::size_t s = 0; s < kSections; ++s) {
    bool friends = s % 2 == 0;
    b += friends ? "[Data - Friends]\r\n" : "[Data - Enemies]\r\n";
    std::string_view key = friends ? "DATA_FRIENDS=" : "DATA_ENEMIES=";
    std::size_t count = entries / kSections + (s < entries % kSections ? 1 : 0);
    for (std::size_t i = 0; i < count; ++i) {
      Entry entry = MakeEntry(random, state_->seen, state_->emails, state_->domains, recent);
      b += key;
      b += entry.value;
      b += ',';
      b += entry.code;
      b += "\r\n";
      out.MaybeDrain();
    }
    b += "\r\n";
  }
  b += kTrailer;
  out.Finish();
}

}  // namespace qvtl::bench
