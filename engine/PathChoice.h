// Which suggested candidate path to offer first: the one whose nodes repeat most, the likeliest to hold
// duplicates (the alphabetically first is often a path with a single node).
#pragma once

#include <cstddef>
#include <vector>

// The index of the largest of the paths' node counts (ListElementPaths gives them); the first of equals, 0 when
// there are none.
std::size_t MostRepeatedPath(const std::vector<std::size_t>& counts);
