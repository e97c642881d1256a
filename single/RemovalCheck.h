// The first tab's checks before a removal is shown, as texts a test can read without a window.
#pragma once

#include <QString>

// The question before a removal that takes more than half of the candidates ("This removes 36,630 of 36,685 nodes
// (99.8 %) ..."), with CR line breaks; empty when it takes half or fewer.
QString LargeRemovalQuestion(int removed, int candidates);

// What an empty Key box means, for its placeholder text and the count line below the boxes.
QString EmptyKeyMeaning();
