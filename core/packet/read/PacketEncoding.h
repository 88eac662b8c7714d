// The first step of reading a list file: which form the bytes have, and the text that the
// markup is read from (the bytes as they are, or converted once from UTF-8 to the code page).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/base/TextArena.h"

namespace qvtl {

class CodePage;

namespace packet {

// The text to read: `buffer` holds it, the markup starts at `start`.
struct PacketText {
  ByteBuffer buffer;
  std::size_t start = 0;
  bool utf8 = false;  // converted from UTF-8
};

// Whether the bytes begin like a packet in the binary form.
bool IsBinaryPacket(std::string_view bytes);

// Whether the whole of `bytes` is UTF-8 of one- to three-byte sequences.
bool IsUtf8Text(std::string_view bytes);

// Decides the encoding and gives the text to read. Throws Error: the binary form, or
// "Mismatch in datapacket." when the text does not begin with "<" or its declaration is cut off.
PacketText PreparePacketText(ByteBuffer file, const CodePage& codePage);

}  // namespace packet
}  // namespace qvtl
