// Reading a 1,000,000-row Email List: throughput, and the memory the read takes next to the
// file's size (counted by replacing the global allocation functions of this program).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "core/packet/read/ListPacketReader.h"

namespace {

// Heap bytes in use and the highest mark since the last reset.
std::atomic<std::size_t> heapInUse{0};
// Only CountAllocation raises this mark, and BM_ReadEmailList sets it back before each read.
// Release leaves it alone, so it still shows the highest point after memory has been freed.
std::atomic<std::size_t> heapPeak{0};

// Counts a block at its usable size, which can be larger than the size asked for. Release can ask
// the allocator for the same number, so no size has to be stored with the block.
void CountAllocation(void* block) {
  // fetch_add returns the total before the addition, so the block's size is added once more: with
  // 100 bytes in use, a block of 24 gives 124.
  std::size_t now =
      heapInUse.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) + malloc_usable_size(block);
  std::size_t peak = heapPeak.load(std::memory_order_relaxed);
  // A failed exchange loads the current mark into peak, and the loop goes on only while now is
  // still higher. A mark that another thread has raised further is therefore never lowered.
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t size) {
  // operator new must return a non-null pointer even for size 0, while malloc(0) may return null.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  CountAllocation(block);
  return block;
}

void Release(void* block) noexcept {
  // Deleting a null pointer is allowed and must do nothing.
  if (block == nullptr) return;
  // The size has to be read before the block is freed; afterwards the pointer may no longer be
  // used.
  heapInUse.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

// Replacements of the global operators must stand outside any namespace. Allocation and release
// have to be replaced together, or heapInUse would no longer balance.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size passed in is ignored, because the usable size is what was added for this block.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace {

constexpr int kRows = 1'000'000;

constexpr std::array<std::string_view, 24> kFirstNames = {
    "anna",  "ben",   "carla", "david", "emma",   "felix", "greta",  "hugo",
    "ines",  "jonas", "klara", "leon",  "mia",    "noah",  "olivia", "paul",
    "quinn", "rosa",  "sven",  "tessa", "ulrich", "vera",  "willem", "zoe"};
constexpr std::array<std::string_view, 16> kLastNames = {
    "mueller",   "schmidt", "novak",  "rossi", "garcia", "dubois", "jansen", "kowalski",
    "lindqvist", "obrien",  "petrov", "silva", "tanaka", "weber",  "young",  "zimmermann"};
constexpr std::array<std::string_view, 12> kDomains = {
    "mail.example",      "post.example.org", "newsletter.example.com", "shop.example.net",
    "example.co.uk",     "mx.example.de",    "lists.example.info",     "corp.example",
    "promo.example.biz", "example.fr",       "support.example.io",     "deals.example.shop"};
// Names that the writer escapes: about one in ten rows has one.
constexpr std::array<std::string_view, 5> kEscapedNames = {"Sales &amp; &quot;Support&quot;",
                                                           "O&apos;Brien, Sean", "&lt;no-reply&gt;",
                                                           "Tom &amp; Jerry Ltd", "R&#233;sum&#233; Team"};

// Needs a non-empty word that starts with a lower-case ASCII letter, as the name tables hold: 'a'
// (97) less 32 is 'A' (65).
std::string Capitalised(std::string_view word) {
  std::string text(word);
  text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// The Email List as the mail application writes it, with `rows` rows of varied addresses.
std::string EmailListText(int rows, bool utf8) {
  // The fixed seed gives the same text on every run, so results can be compared. Adding, removing
  // or reordering a draw below changes all the rows after it.
  std::mt19937 random(20240229);
  std::string text = utf8 ? "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>  "
                          : "<?xml version=\"1.0\" standalone=\"yes\"?>  ";
  text +=
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Email\" fieldtype=\"string\" "
      "WIDTH=\"256\"/>"
      "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"256\"/><FIELD attrname=\"Friend\" "
      "fieldtype=\"boolean\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA>";
  text.reserve(static_cast<std::size_t>(rows) * 100);
  for (int row = 0; row < rows; ++row) {
    std::string_view first = kFirstNames[random() % kFirstNames.size()];
    std::string_view last = kLastNames[random() % kLastNames.size()];
    std::string_view domain = kDomains[random() % kDomains.size()];
    std::string email = std::string(first);
    email.append(random() % 2 == 0 ? "." : "_").append(last);
    if (random() % 3 == 0) email.append(std::to_string(random() % 1000));
    email.append("@").append(domain);
    std::string name;
    if (random() % 10 == 0) {
      // Goes into the text as it is, since nothing below escapes it: the table already holds
      // entities such as &amp;.
      name = kEscapedNames[random() % kEscapedNames.size()];
    } else if (utf8 && random() % 10 == 0) {
      // The bytes are UTF-8, so they appear only in the list that declares that encoding. The
      // plain list skips this draw as well, so the two lists differ in more than these names.
      name = Capitalised(first).append(" M\xC3\xBCller-Gr\xC3\xA9goire");
    } else {
      name = Capitalised(first).append(" ").append(Capitalised(last));
    }
    text.append("<ROW Email=\"").append(email).append("\" Name=\"").append(name);
    text.append(random() % 4 == 0 ? "\" Friend=\"TRUE\"/>" : "\" Friend=\"FALSE\"/>");
  }
  text += "</ROWDATA></DATAPACKET>";
  return text;
}

// Built on the first call and kept until the program ends. The benchmarks call it before their
// loops, so generating the text is not timed.
const std::string& PlainList() {
  static const std::string text = EmailListText(kRows, false);
  return text;
}

const std::string& Utf8List() {
  static const std::string text = EmailListText(kRows, true);
  return text;
}

// Each read is given a buffer to own, so each iteration needs a new copy. The memory is left
// uninitialised because memcpy fills all of it.
qvtl::ByteBuffer BufferOf(const std::string& text) {
  qvtl::ByteBuffer buffer{std::make_unique_for_overwrite<char[]>(text.size()), text.size()};
  std::memcpy(buffer.data.get(), text.data(), text.size());
  return buffer;
}

void ReportMemory(benchmark::State& state, const qvtl::ListTable& table, std::size_t fileSize,
                  std::size_t peakBytes) {
  const double file = static_cast<double>(fileSize);
  const double values = static_cast<double>(table.RowCount() * table.ColumnCount());
  state.counters["file_MB"] = file / 1e6;
  state.counters["rows"] = static_cast<double>(table.RowCount());
  // The heap's highest mark while reading (the file's own buffer included), over the file size.
  state.counters["peak_per_file"] = static_cast<double>(peakBytes) / file;
  // The goal: the file plus 16 bytes per value.
  state.counters["goal_per_file"] = (file + 16.0 * values) / file;
}

// What the list store does: the file's bytes handed over, values pointing into them.
void BM_ReadEmailList(benchmark::State& state, const std::string& text) {
  // Declared outside the loop so that the table outlives its iteration and can be freed while the
  // clock is paused.
  std::optional<qvtl::ListTable> table;
  for (auto _ : state) {
    state.PauseTiming();
    table.reset();  // freeing the last table is not part of reading
    // Taken after the old table is freed and before the file's buffer is allocated. The generated
    // text thus drops out of the difference, while the buffer counts towards the peak.
    const std::size_t base = heapInUse.load();
    heapPeak.store(base);
    qvtl::ByteBuffer buffer = BufferOf(text);
    state.ResumeTiming();
    table.emplace(qvtl::ReadListPacket(std::move(buffer)));
    benchmark::DoNotOptimize(table->RowCount());
    state.PauseTiming();
    // The counters are overwritten on each iteration, so the last read's values are reported.
    ReportMemory(state, *table, text.size(), heapPeak.load() - base);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reading from borrowed bytes, which the reader copies once.
void BM_ReadEmailListFromView(benchmark::State& state) {
  const std::string& text = PlainList();
  for (auto _ : state) {
    // Unlike in BM_ReadEmailList, the table is destroyed inside the timed loop, so freeing it is
    // part of this result.
    qvtl::ListTable table = qvtl::ReadListPacket(std::string_view(text));
    benchmark::DoNotOptimize(table.RowCount());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ReadPlainEmailList(benchmark::State& state) { BM_ReadEmailList(state, PlainList()); }
void BM_ReadUtf8EmailList(benchmark::State& state) { BM_ReadEmailList(state, Utf8List()); }

}  // namespace

BENCHMARK(BM_ReadPlainEmailList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadUtf8EmailList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadEmailListFromView)->Unit(benchmark::kMillisecond)->UseRealTime();
