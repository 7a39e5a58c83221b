// Contents for transfer tests.
#pragma once

#include <cstddef>
#include <string>

namespace arv::test {

// n bytes of every value, different in every 2000-byte piece and for every seed, so that a lost,
// repeated or swapped piece shows.
inline std::string PatternBytes(std::size_t n, unsigned seed = 0) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 13 + i / 2000 + seed) % 256);
  return out;
}

}  // namespace arv::test
