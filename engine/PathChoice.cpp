/*
 * Turns max_element's iterator into an index, answering an empty list with 0.
 */
#include "PathChoice.h"

#include <algorithm>

std::size_t MostRepeatedPath(const std::vector<std::size_t>& counts)
{
    return counts.empty() ? 0
                          : static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}
