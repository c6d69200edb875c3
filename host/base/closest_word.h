// The closest of some known words to a mistyped one, for messages that say
// "did you mean ...?" (a command, an option, a key in a file).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace gauge {

// Edit distance between two words: insertions, deletions, substitutions and
// swaps of two neighbouring letters ("prot" is one edit from "port").
inline size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Which candidate is closest to `word`, when one is at most two edits away
// and fewer edits than `word` has letters ("x" is no misspelt "o").
inline std::optional<size_t> ClosestWord(const std::string& word, const std::vector<std::string>& candidates) {
  std::optional<size_t> closest;
  size_t best = std::min<size_t>(3, word.size());
  for (size_t i = 0; i < candidates.size(); ++i)
    if (const size_t d = EditDistance(word, candidates[i]); d < best) best = d, closest = i;
  return closest;
}

}  // namespace gauge
