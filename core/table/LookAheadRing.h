// A fixed ring of items taken in some turns ahead of their handling, so that the memory waits
// of the coming items overlap the handling of the current one.
#pragma once

#include <array>
#include <cstddef>

namespace qvtl {

// Items come out in the order they went in. A slot keeps what its last item left in it (the
// room of a string, for one) for the item that next takes it.
template <class Item, std::size_t kCapacity>
class LookAheadRing {
  static_assert(kCapacity > 0);

 public:
  bool Empty() const { return taken_ == handled_; }
  bool Full() const { return Size() == kCapacity; }
  std::size_t Size() const { return taken_ - handled_; }

  // The slot that the next Push takes in, to be filled first; only while not Full.
  Item& Next() { return items_[taken_ % kCapacity]; }
  void Push() { ++taken_; }

  // The oldest item, handled next; only while not Empty. Pop frees its slot.
  Item& Front() { return items_[handled_ % kCapacity]; }
  void Pop() { ++handled_; }

  // The item `distance` turns after the front, or null when fewer items are in.
  Item* Ahead(std::size_t distance) {
    return distance < Size() ? &items_[(handled_ + distance) % kCapacity] : nullptr;
  }

 private:
  std::array<Item, kCapacity> items_{};
  std::size_t taken_ = 0;    // items pushed so far
  std::size_t handled_ = 0;  // items popped so far
};

}  // namespace qvtl
