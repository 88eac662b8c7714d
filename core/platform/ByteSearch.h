// The byte search of the line reader and the markup scanner. The C library's memchr where it is
// vectorised (glibc); where the C library's is a plain loop behind a call (the msvcrt of MinGW
// builds), sixteen bytes at a time in place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(_WIN32) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvtl::platform {

// The first `byte` in [from, end), or nullptr.
inline const char* FindByte(const char* from, const char* end, char byte) {
#if defined(_WIN32) && defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(byte);
  while (end - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (mask != 0) return from + std::countr_zero(mask);
    from += 16;
  }
  for (; from < end; ++from) {
    if (*from == byte) return from;
  }
  return nullptr;
#else
  return static_cast<const char*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
#endif
}

}  // namespace qvtl::platform
