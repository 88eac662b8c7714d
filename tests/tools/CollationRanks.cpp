// Ranks the lines of a UTF-8 file by this build's comparison, as a list's key does: prints, per
// line, its rank among the lines without letter case and with it (equal texts share a rank, the
// smallest text has rank 0). The ranks of two builds, side by side, show every pair on which they
// disagree (scripts/compare-collations). With --pairs, each line holds two texts split by a tab, and
// the program prints the sign of their comparison without letter case and with it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/QvError.h"
#include "core/platform/CodePage.h"
#include "core/platform/Collation.h"

namespace {

std::vector<std::string> ReadLines(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw qvtl::Error(std::string("cannot read ") + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Dense ranks: sorted by the comparison, each text one more than the one before unless equal.
std::vector<int> Ranks(const qvtl::Collation& collation, const std::vector<std::string>& texts,
                       bool ignoreCase) {
  std::vector<std::size_t> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return collation.Compare(texts[a], texts[b], ignoreCase) < 0;
  });
  std::vector<int> ranks(texts.size());
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && collation.Compare(texts[order[i - 1]], texts[order[i]], ignoreCase) != 0) ++rank;
    ranks[order[i]] = rank;
  }
  return ranks;
}

int Sign(int value) { return (value > 0) - (value < 0); }

std::string PairSigns(const qvtl::Collation& collation, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    const std::size_t tab = line.find('\t');
    const std::string a = line.substr(0, tab);
    const std::string b = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    out += std::to_string(Sign(collation.Compare(a, b, true))) + ' ' +
           std::to_string(Sign(collation.Compare(a, b, false))) + '\n';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pairs = argc > 1 && std::string_view(argv[1]) == "--pairs";
  if (pairs) {
    --argc;
    ++argv;
  }
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: qvtl-collation-ranks [--pairs] FILE [LCID]\n";
    return 2;
  }
  try {
    const std::uint32_t lcid = argc == 3 ? static_cast<std::uint32_t>(std::stoul(argv[2], nullptr, 0)) : 0;
    const auto collation = qvtl::Collation::ForLcid(lcid, qvtl::CodePage::Open("utf-8"));
    const std::vector<std::string> texts = ReadLines(argv[1]);
    if (pairs) {
      const std::string out = PairSigns(*collation, texts);
      std::fwrite(out.data(), 1, out.size(), stdout);
      return 0;
    }
    const std::vector<int> withoutCase = Ranks(*collation, texts, true);
    const std::vector<int> withCase = Ranks(*collation, texts, false);
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      out += std::to_string(withoutCase[i]) + ' ' + std::to_string(withCase[i]) + '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::cerr << "locale " << collation->LocaleName() << "\n";
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
