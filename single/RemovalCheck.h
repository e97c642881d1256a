// The first tab's checks before a removal is shown, as texts a test can read without a window.
#pragma once

#include <QString>

#include <string>

struct TDuplicateCount;
struct TWalkStats;

// The question before a removal that takes more than half of the candidates ("This removes 36,630 of 36,685 nodes
// (99.8 %) ..."), with CR line breaks; empty when it takes half or fewer.
QString LargeRemovalQuestion(int removed, int candidates);

// What an empty Key box means, for its placeholder text and the count line below the boxes.
QString EmptyKeyMeaning();

// The count line: "4 candidates, 2 duplicate groups, 3 nodes would be removed", marked when the count stopped early,
// followed by what an empty Key box means and the empty-key warning of the walk; note (why nothing is selected)
// stands alone when nothing is.
QString LiveCountText(const TDuplicateCount& count, const TWalkStats& walk, bool emptyKeyBox, const std::string& note);
