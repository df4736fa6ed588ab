// The benchmark's deterministic text: UTF-8 mixing Latin words and Japanese/Chinese runs.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace qor::bench {

// About `bytes` bytes of UTF-8 (whole characters), the same on every run of the same machine:
// Latin words (some with accented letters) and runs of kana and of ideographs that both the
// Japanese and the Chinese code sets hold.
std::string makeCorpus(size_t bytes);

// Splits UTF-8 text into pieces of at most `size` bytes, never inside a character.
std::vector<std::string> splitUtf8(const std::string &text, size_t size);

}  // namespace qor::bench
