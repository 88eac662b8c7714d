// The first step of reading a list file: which form the bytes have, and the text that the
// markup is read from (the bytes as they are, or converted once from UTF-8 to the code page).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/base/TextArena.h"

namespace qvtl {

class CodePage;

namespace packet {

// Where the text to read lies in the file, so that a place in the text can be told as the
// byte of the file it came from, as the file lies on disk.
struct TextOrigin {
  // A character the code page cannot hold: one replacement byte at `at` in the text stands
  // for the `fileBytes` bytes of its UTF-8 sequence.
  struct Replacement {
    std::size_t at;
    std::size_t fileBytes;
  };

  std::size_t fileStart = 0;              // the byte of the file where the text begins
  bool utf8 = false;                      // the text was converted from UTF-8
  std::vector<Replacement> replacements;  // UTF-8 only, in the order of the text

  // The byte of the file that byte `offset` of `text` came from (the end of the file for the
  // end of the text). For a converted text, each character counts the bytes of its UTF-8 form.
  std::size_t FileOffset(std::string_view text, std::size_t offset, const CodePage& page) const;
};

// The text to read: `buffer` holds it, the markup starts at `start`.
struct PacketText {
  ByteBuffer buffer;
  std::size_t start = 0;
  TextOrigin origin;
};

// Whether the bytes begin like a packet in the binary form.
bool IsBinaryPacket(std::string_view bytes);

// Whether the whole of `bytes` is UTF-8 of one- to three-byte sequences.
bool IsUtf8Text(std::string_view bytes);

// Decides the encoding and gives the text to read. Throws Error: the binary form, or
// "Mismatch in datapacket." when the text does not begin with "<" or its declaration is cut off,
// placed at the byte that is not "<" or at the declaration's "<".
PacketText PreparePacketText(ByteBuffer file, const CodePage& codePage);

}  // namespace packet
}  // namespace qvtl
