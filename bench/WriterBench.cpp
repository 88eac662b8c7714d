// Writing a large Email List: the packet writer's throughput in bytes of packet per second.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>

#include "core/packet/write/ListPacketWriter.h"
#include "core/table/ListTable.h"

namespace qvtl {
namespace {

constexpr std::array<std::string_view, 16> kFirstNames = {
    "anna", "ben",   "carla", "dmitri", "elena", "farid", "grace", "hiro",
    "ines", "jonas", "kofi",  "lena",   "marco", "nadia", "oscar", "priya"};
constexpr std::array<std::string_view, 16> kLastNames = {
    "smith",  "garcia", "mueller", "rossi",   "novak",  "tanaka", "kowalski", "silva",
    "dubois", "jensen", "okafor",  "ivanova", "murphy", "nguyen", "larsen",   "haddad"};
constexpr std::array<std::string_view, 12> kDomains = {
    "gmail.com",   "outlook.com",   "yahoo.co.uk",       "tessaline.example", "mail.ru",        "web.de",
    "example.org", "firma-gmbh.de", "uni-heidelberg.de", "posteo.net",        "btinternet.com", "icloud.com"};
// Names with characters that the packet escapes, or bytes above 127 of the code page.
constexpr std::array<std::string_view, 6> kEscapedNames = {"Sales & \"Support\"", "O'Brien, Sean",
                                                           "<Newsletter>",        "Ren\xE9 & Zo\xEB",
                                                           "Tom \"T\" Lee",       "C:\\Users\\mail"};

// Needs a non-empty word starting with a lower-case letter, as in the tables above: "anna" becomes
// "Anna".
std::string Capitalised(std::string_view word) {
  std::string text(word);
  text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// A million addresses as an import leaves them: friends with display names, enemies whose
// name is the address, one name in ten with characters to escape.
ListTable BuildEmailList(std::size_t rows) {
  ListTable table;
  auto field = [](std::string name, FieldType type, int width) {
    FieldDescriptor f;
    f.name = std::move(name);
    f.type = type;
    f.width = width;
    return f;
  };
  // The order here fixes the column numbers used with At below: 0 is Email, 1 is Name and 2 is
  // Friend.
  table.fields = {field("Email", field_types::kString, 256), field("Name", field_types::kString, 256),
                  field("Friend", field_types::kBoolean, 0)};
  table.ReserveRows(rows);
  // With a fixed seed, each run writes the same packet. Changing the draws in the loop changes the
  // rows and so the packet's size.
  std::mt19937 random(20240305);
  // Both strings live outside the loop so that their memory is reused from row to row; each row
  // must therefore assign to them before appending.
  std::string email;
  std::string name;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string_view first = kFirstNames[random() % kFirstNames.size()];
    const std::string_view last = kLastNames[random() % kLastNames.size()];
    email.assign(first).append(".").append(last);
    if (random() % 3 == 0) email.append(std::to_string(random() % 1000));
    email.append("@").append(kDomains[random() % kDomains.size()]);
    const bool isFriend = random() % 2 == 0;
    // Tested before isFriend, so friends and enemies alike can get such a name. The texts are
    // unescaped, because escaping is part of the work being measured.
    if (random() % 10 == 0) {
      name.assign(kEscapedNames[random() % kEscapedNames.size()]);
    } else if (isFriend) {
      name.assign(Capitalised(first)).append(" ").append(Capitalised(last));
    } else {
      name = email;
    }
    const std::size_t row = table.AppendRow();
    table.At(row, 0) = table.TextValue(email);
    table.At(row, 1) = table.TextValue(name);
    // The Boolean column holds its value as an integer, 1 for a friend and 0 for an enemy.
    table.At(row, 2) = Value::OfInteger(isFriend ? 1 : 0);
  }
  table.changeLogging = false;
  return table;
}

void BM_WriteEmailList(benchmark::State& state) {
  // Built once, before the loop, so only the writing is timed. The number of rows comes from Arg
  // at the registration below.
  const ListTable table = BuildEmailList(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string for each iteration, so allocating and freeing the packet is part of the time.
    std::string packet = WriteListPacket(table, PacketForm::PlainXml);
    bytes = packet.size();
    benchmark::DoNotOptimize(packet.data());
  }
  // The table doesn't change between iterations, so the last packet's size holds for all of them.
  // Ten iterations of 90 MB count as 900 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["packet_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteEmailList)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qvtl
