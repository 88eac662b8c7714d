// The benchmark data set, generated from a seed: an Email List and a Domain List in the exact plain
// list file form, and a Filtrano 4.0 backup file whose entries partly hit the lists in other case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvtl::bench {

// Where generated text goes. Writers append to Buffer() and call MaybeDrain() after each row;
// Drain() decides what happens to the text (a file sink writes it out and clears the buffer).
class TextSink {
 public:
  virtual ~TextSink() = default;
  std::string& Buffer() { return buffer_; }
  void MaybeDrain() {
    if (buffer_.size() >= kDrainAt) Drain(buffer_);
  }
  void Finish() { Drain(buffer_); }

 protected:
  virtual void Drain(std::string& buffer) = 0;

 private:
  static constexpr std::size_t kDrainAt = 1 << 20;
  std::string buffer_;
};

// Keeps everything in memory: Buffer() is the whole text.
class StringSink final : public TextSink {
 protected:
  void Drain(std::string&) override {}
};

struct DataSetSize {
  std::size_t emailRows = 1'000'000;
  std::size_t domainRows = 200'000;
  std::size_t backupLines = 2'000'000;
  // The sizes above times `scale`.
  static DataSetSize AtScale(double scale);
};

class DataSet {
 public:
  DataSet(DataSetSize size, std::uint64_t seed);
  ~DataSet();
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  // Mixed-case unique addresses, about 10% of names with characters that need escaping, a few
  // with bytes from 0xA0 to 0xFF; rows in insertion order, as the list has no declared order.
  void WriteEmailList(TextSink& sink);
  // Unique ASCII domains; DEFAULT_ORDER="16385" PRIMARY_KEY="1", rows in that key order.
  void WriteDomainList(TextSink& sink);
  // CRLF lines; Friends and Enemies sections twice each, each ended by an empty line; about 80%
  // of the entries accepted, about 30% already in the lists in other letter case. Write the two
  // lists first: the backup file draws on their entries.
  void WriteBackupFile(TextSink& sink);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qvtl::bench
