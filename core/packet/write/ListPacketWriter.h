// Turns a ListTable into the complete text of one XML data packet, byte for byte.
#pragma once

#include <string>

namespace qvtl {

class ListTable;

enum class PacketForm { PlainXml, Utf8Xml };

// The whole packet text; throws Error ("Fieldtype not supported for XML.", "Invalid field type.",
// "Operation not applicable.") without returning any partial text. Never changes the table.
std::string WriteListPacket(const ListTable& table, PacketForm form);

}  // namespace qvtl
