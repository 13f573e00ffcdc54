/*
 * Case mapping, case-blind comparison and a matching hash for code-page-932 strings. Mapping and
 * comparison step by characters, so a trail byte in the letter range, such as 0x61 after lead
 * 0x82, is never changed or folded; the hash folds by whole 8-byte words instead.
 */
#include "support/sjis.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qubo::sjis {
namespace {

template <bool kUpper>
std::string MapCase(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    // n is 1 for single bytes and for a lead byte that ends the string; only those are
    // case-mapped.
    const size_t n = CharLen(out, i);
    if (n == 1) {
      char& c = out[i];
      if (kUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (!kUpper && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string AsciiLower(std::string_view s) { return MapCase<false>(s); }
std::string AsciiUpper(std::string_view s) { return MapCase<true>(s); }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    const size_t n = CharLen(a, i);
    // Every earlier character matched byte for byte or after folding, so both strings share
    // boundaries up to here; differing lengths mean different characters.
    if (n != CharLen(b, i)) return false;
    if (n == 2) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
    } else {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    i += n;
  }
  return true;
}

uint64_t HashNoCase(std::string_view s) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  for (size_t i = 0; i < s.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, std::min<size_t>(8, s.size() - i));
    // Adding to the low seven bits of each byte carries into no other byte.
    const uint64_t low = w & ~kHigh;
    const uint64_t atLeastA = low + (0x80 - 'A') * kOnes;
    const uint64_t aboveZ = low + (0x80 - 'Z' - 1) * kOnes;
    // Bit 7 of atLeastA means low >= 'A', of aboveZ low > 'Z', of ~w an ASCII byte; the surviving
    // bit shifted to 0x20 lower-cases. 'C' (0x43): 0x82 set, 0x68 clear, so 0x63; 0xC3 is left
    // alone.
    w |= ((atLeastA & ~aboveZ & ~w) & kHigh) >> 2;
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return h;
}

}  // namespace qubo::sjis
