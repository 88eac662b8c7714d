// The end of a program that imported, as the window and the qvtl command both reach it: the lists
// are written, each attempt's result goes to the program's face, which may have the lists that
// failed written again, and the store is dropped. What is shown of it is the face's.
#pragma once

#include <string>

#include "core/store/QVTLDataAntiSpam.h"

namespace qvtl {

class ListsEndFace {
 public:
  virtual ~ListsEndFace() = default;
  // What one attempt at writing did; true writes again the lists that failed and stayed open.
  virtual bool Written(TdmTLAntiSpam& lists, const CloseResult& result) = 0;
  // The message of an error that ended the writing (or escaped Written); the store is gone by then.
  virtual void Failed(const std::string& message) = 0;
};

// Writes the lists of `store` with `options`, for as long as `face` asks, then drops the store.
// Nothing to write without a store: the face hears nothing then.
void WriteListsAtTheEnd(AntiSpamStoreSlot& store, const CloseOptions& options, ListsEndFace& face);

}  // namespace qvtl
