// The list store's own unique, case-insensitive index on one text field of a ListTable (and the
// same structure, with letter case, for a unique key a list file declares on one text field).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

namespace qvtl {

class Collation;
class ListTable;

// How the building of a key index is split across threads. The defaults suit every table; tests
// make the pieces small so that a few keys reach every path of the split build. With one thread,
// or for a small table, the keys go in one after another on the caller.
struct KeyIndexSplit {
  unsigned threads = 0;             // 0: the cores the process may use
  std::size_t fromRows = 16384;     // a table of fewer rows is built in one go, on the caller
  std::size_t chunkRows = 0;        // rows hashed as one piece (0: from the table's size)
  std::size_t slotsPerRun = 32768;  // slots of the hash table filled as one piece
};

class KeyIndex {
 public:
  // The most keys an index holds besides a null key: its entries are numbered in 32 bits.
  static constexpr std::size_t kMaxKeys = std::numeric_limits<std::uint32_t>::max();

  // Indexes the live rows of `table` on the text field `column`; throws Error("Key violation.")
  // when two live rows have keys that compare equal (letter case ignored when `ignoreCase`).
  // Two null keys are equal; a null key equals no text. A key beyond `maxKeys` (at most
  // kMaxKeys; tests give fewer), here or in a later insert, fails with Error("The list is too
  // large for its key index.") and leaves the index as it was. The index reads the keys of the
  // rows it took in from `table`: the table must outlive it, and those keys stay as they are.
  // A large table is hashed and filled in pieces on several threads (`split`), with the same
  // index and the same failures as one thread would give.
  KeyIndex(const ListTable& table, std::size_t column, std::shared_ptr<const Collation> collation,
           bool ignoreCase = true, std::size_t maxKeys = kMaxKeys, const KeyIndexSplit& split = {});
  ~KeyIndex();
  KeyIndex(const KeyIndex&) = delete;
  KeyIndex& operator=(const KeyIndex&) = delete;

  // The row whose key equals `key`, if any; O(1) on average.
  std::optional<std::size_t> Find(std::string_view key) const;
  // Adds the key of an appended row; the caller has checked that Find gave nothing. The key's
  // bytes must stay where they are while the index lives (the table's arena keeps them).
  void Insert(std::string_view key, std::size_t row);
  std::size_t Size() const;
  // Whether the bytes alone decide how `key` compares with every key of the index: it is
  // printable ASCII, and no key of the index that is not can equal such a text. Then a key that
  // is equal with letter case has the same bytes, whatever the locale.
  bool BytesDecide(std::string_view key) const;

  // A Find that keeps where a new key goes, so that adding it after the lookup needs no second
  // one. Good for one InsertAt of the same key text while nothing else changes the index.
  class Spot {
    friend class KeyIndex;
    std::optional<std::uint32_t> entry;  // the entry with an equal key
    bool placed = false;                 // slot and hash are known: InsertAt need not look
    std::size_t slot = 0;
    std::uint64_t hash = 0;
  };
  Spot Locate(std::string_view key);
  // The row whose key equals the located one, if any.
  std::optional<std::size_t> RowOf(const Spot& spot) const;
  // Insert of the located key (the same text; its bytes may now be elsewhere), which had no row.
  void InsertAt(const Spot& spot, std::string_view key, std::size_t row);
  // A key classified and hashed some lookups ahead of its own, its first slot already asked
  // from memory. Locate of it hashes nothing again; its bytes must stay where they are until
  // then. Only hints are kept: adds in between leave it good.
  class Ahead {
   public:
    // Whether it was made by `index` for these very bytes (the hash is that index's own).
    bool Fits(const KeyIndex& index, std::string_view bytes) const {
      return owner == &index && bytes.data() == key.data() && bytes.size() == key.size();
    }

   private:
    friend class KeyIndex;
    const KeyIndex* owner = nullptr;
    std::string_view key;
    std::uint64_t hash = 0;
    bool printable = false;
    int stage = 0;  // how far Advance has come
  };
  Ahead LookAhead(std::string_view key) const;
  // Called again a few lookups later, each call starts loading the next thing the lookup will
  // wait for: the entry its first slot names, then that entry's key bytes. Changes nothing.
  void Advance(Ahead& ahead) const;
  // Starts the loads of `ahead` over: asks for its first slot again, for a key classified long
  // before its lookup or on another thread. Changes nothing.
  void AskFirstSlot(Ahead& ahead) const;
  Spot Locate(const Ahead& ahead);
  // A lookup that changes nothing, so that several threads may make it side by side while
  // nothing adds to the index (and the Ahead's bytes stay where they are). `known` is false
  // when only Find or Locate can tell, the collation being needed: for a key that is not
  // printable ASCII, and for a printable one that the ASCII keys do not hold while some key of
  // the index that is not ASCII could equal it. Otherwise `row` is what Find would give.
  struct Seen {
    bool known = false;
    std::optional<std::size_t> row;
  };
  Seen FindAhead(const Ahead& ahead) const;

  // The most slots that a lookup of a key in the index passes (1: every key sits in the slot its
  // hash names). For the tests and benchmarks of the hash.
  std::size_t LongestProbe() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvtl
