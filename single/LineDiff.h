// The comparison of a document before and after a removal, as a unified diff of lines: the removed lines, the lines
// a cut changed (removed, then added as they are now), three lines of context around each change.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TDiffKind
{
    Context,
    Removed,
    Added,
    Header // "@@ -first,count +first,count @@"
};

struct TUnifiedDiff
{
    std::string Text;             // the diff's lines joined by LF, without markers
    std::vector<TDiffKind> Kinds; // one per line of Text
    int Removed = 0;              // lines of before that are not in after
    int Added = 0;                // lines of after that are not in before (lines a cut changed)
};

// Lines of after are matched to the next equal line of before, at most 100,000 lines ahead (a removal only takes
// lines away, or changes the lines it cuts inside): a removed stretch longer than that shows as changed lines.
TUnifiedDiff UnifiedDiff(std::string_view before, std::string_view after, int context = 3);
