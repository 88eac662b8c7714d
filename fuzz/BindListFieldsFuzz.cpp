// Tables that the reader produced, bound as the Email List and as the Domain List: binding
// either succeeds or fails with one of its three messages.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/QvError.h"
#include "core/packet/read/ListPacketReader.h"
#include "core/store/AntiSpamLists.h"
#include "core/store/ListFieldBinding.h"
#include "core/store/StoreMessages.h"

namespace {

// One of the three binding messages about one of the expected fields, with the table name in front.
bool IsBindingMessage(std::string_view message, std::string_view component,
                      std::span<const qvtl::ExpectedField> fields) {
  namespace m = qvtl::store_messages;
  if (!message.starts_with(component) || message.substr(component.size(), 2) != ": ") return false;
  std::string_view rest = message.substr(component.size() + 2);
  for (const qvtl::ExpectedField& field : fields) {
    if (rest == m::FieldNotFound(field.name)) return true;
    std::string typeMismatch = m::TypeMismatch(field.name, field.dataType, "");
    if (rest.starts_with(typeMismatch) && rest.size() > typeMismatch.size()) return true;
    std::string sizeMismatch = m::SizeMismatch(field.name, field.size, 0);
    sizeMismatch.pop_back();  // the loaded width follows
    if (rest.starts_with(sizeMismatch) && rest.size() > sizeMismatch.size()) return true;
  }
  return false;
}

void Bind(std::string_view bytes, std::string_view component, std::span<const qvtl::ExpectedField> fields) {
  qvtl::ListTable table;
  try {
    table = qvtl::ReadListPacket(bytes);
  } catch (const qvtl::Error&) {
    return;  // the reader's own target checks its messages
  }
  try {
    std::vector<std::size_t> columns = qvtl::BindListFields(table, component, fields);
    if (columns.size() != fields.size()) std::abort();
    for (std::size_t column : columns) {
      if (column >= table.ColumnCount()) std::abort();
    }
  } catch (const qvtl::Error& error) {
    if (!IsBindingMessage(error.what(), component, fields)) {
      std::fprintf(stderr, "unexpected binding message: %s\n", error.what());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Bind(bytes, qvtl::lists::kEmailComponent, qvtl::lists::kEmailFields);
  Bind(bytes, qvtl::lists::kDomainComponent, qvtl::lists::kDomainFields);
  return 0;
}
