// The byte searches of the line reader, the markup scanner and the writer, sixteen bytes at a
// time where the processor offers it. For one byte the C library's memchr where it is vectorised (glibc);
// where the C library's is a plain loop behind a call (the msvcrt of MinGW builds), in place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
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

// The first byte in [from, end) that is `a` or `b`, or end.
inline const char* FindEither(const char* from, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  while (end - from >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + std::countr_zero(mask);
    from += 16;
  }
#endif
  while (from < end && *from != a && *from != b) ++from;
  return from;
}

// The first byte in [from, end) that is `a`, `b` or `c`, or end.
inline const char* FindAnyOfThree(const char* from, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i wantA = _mm_set1_epi8(a);
  const __m128i wantB = _mm_set1_epi8(b);
  const __m128i wantC = _mm_set1_epi8(c);
  for (; end - from >= 16; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, wantA), _mm_cmpeq_epi8(block, wantB)),
                     _mm_cmpeq_epi8(block, wantC));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return from + std::countr_zero(mask);
  }
#endif
  while (from < end && *from != a && *from != b && *from != c) ++from;
  return from;
}

// Whether none of the sixteen bytes at `from` is below 14, in " to ', in < to >, a backslash, or,
// unless `highBytesPlain`, 128 or above: the writer's quick proof that a text needs no escaping
// (a few plain bytes are caught too, and then looked at one by one). False where the processor
// offers no such test.
inline bool SixteenPlainForMarkup(const char* from, bool highBytesPlain) {
#if defined(__SSE2__)
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  auto atMost = [&block](char first, char span) {
    const __m128i shifted = _mm_sub_epi8(block, _mm_set1_epi8(first));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted);
  };
  __m128i hits = _mm_or_si128(atMost(0, 13), atMost('"', '\'' - '"'));
  hits = _mm_or_si128(hits, _mm_or_si128(atMost('<', '>' - '<'), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
  if (!highBytesPlain) hits = _mm_or_si128(hits, block);
  return _mm_movemask_epi8(hits) == 0;
#else
  (void)from;
  (void)highBytesPlain;
  return false;
#endif
}

}  // namespace qvtl::platform
