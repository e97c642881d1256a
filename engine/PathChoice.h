// Which suggested candidate path to offer first: the one whose nodes repeat most, the likeliest to hold
// duplicates (the alphabetically first is often a path with a single node).
#pragma once

#include <string>
#include <vector>

class TDuplicateEngine;

// The index in paths of the path that selects the most nodes in the engine's document; the first of equals.
// 0 when nothing is loaded or paths is empty; a path that cannot be evaluated counts as selecting nothing.
size_t MostRepeatedPath(const TDuplicateEngine& engine, const std::vector<std::string>& paths);
