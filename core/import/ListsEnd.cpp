#include "core/import/ListsEnd.h"

#include <exception>

#include "core/base/QvError.h"

namespace qvtl {

void WriteListsAtTheEnd(AntiSpamStoreSlot& store, const CloseOptions& options, ListsEndFace& face) {
  std::string failure;
  try {
    if (TdmTLAntiSpam* lists = store.Get()) {
      while (face.Written(*lists, lists->CloseLists(options))) {
      }
    }
    store.Discard();
    return;
  } catch (const std::exception& error) {
    failure = MessageOf(error);
  }
  // The store goes first: its folder hold ends before the error is shown.
  store.Discard();
  face.Failed(failure);
}

}  // namespace qvtl
