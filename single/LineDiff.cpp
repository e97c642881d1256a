#include "LineDiff.h"

#include <algorithm>

namespace {

constexpr size_t Lookahead = 100000;

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size())
                lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct TEdit
{
    TDiffKind Kind;
    size_t Before; // the line of before (Context, Removed) or the place in before where it goes (Added)
    size_t After;  // the line of after (Context, Added) or the place in after where it was (Removed)
};

// Every line of both texts in order: kept, removed or added.
std::vector<TEdit> Edits(const std::vector<std::string_view>& before, const std::vector<std::string_view>& after)
{
    std::vector<TEdit> edits;
    size_t i = 0;
    size_t j = 0;
    while (j < after.size()) {
        if (i < before.size() && before[i] == after[j]) {
            edits.push_back({TDiffKind::Context, i++, j++});
            continue;
        }
        const size_t last = std::min(before.size(), i + Lookahead);
        const auto found = std::find(before.begin() + static_cast<std::ptrdiff_t>(std::min(i, before.size())),
                                     before.begin() + static_cast<std::ptrdiff_t>(last), after[j]);
        if (found != before.begin() + static_cast<std::ptrdiff_t>(last)) {
            for (const auto to = static_cast<size_t>(found - before.begin()); i < to; ++i)
                edits.push_back({TDiffKind::Removed, i, j});
            continue;
        }
        if (i < before.size()) // a changed line: the old one goes, the new one comes
            edits.push_back({TDiffKind::Removed, i++, j});
        edits.push_back({TDiffKind::Added, i, j++});
    }
    for (; i < before.size(); ++i)
        edits.push_back({TDiffKind::Removed, i, j});
    return edits;
}

} // namespace

TUnifiedDiff UnifiedDiff(std::string_view before, std::string_view after, int context)
{
    const std::vector<std::string_view> beforeLines = Lines(before);
    const std::vector<std::string_view> afterLines = Lines(after);
    const std::vector<TEdit> edits = Edits(beforeLines, afterLines);
    TUnifiedDiff diff;
    const auto add = [&](TDiffKind kind, std::string_view text) {
        if (!diff.Kinds.empty())
            diff.Text += '\n';
        diff.Text += text;
        diff.Kinds.push_back(kind);
    };
    const auto ctx = static_cast<size_t>(std::max(context, 0));
    size_t at = 0;
    while (at < edits.size()) {
        // The next change, and the hunk around it: changes closer than two contexts share one.
        while (at < edits.size() && edits[at].Kind == TDiffKind::Context)
            ++at;
        if (at == edits.size())
            break;
        const size_t first = at >= ctx ? at - ctx : 0;
        size_t lastChange = at;
        for (size_t k = at, quiet = 0; k < edits.size(); ++k) {
            if (edits[k].Kind != TDiffKind::Context) {
                quiet = 0;
                lastChange = k;
            } else if (++quiet > 2 * ctx)
                break;
        }
        const size_t stop = std::min(edits.size(), lastChange + 1 + ctx);
        int beforeCount = 0;
        int afterCount = 0;
        for (size_t k = first; k < stop; ++k) {
            beforeCount += edits[k].Kind != TDiffKind::Added ? 1 : 0;
            afterCount += edits[k].Kind != TDiffKind::Removed ? 1 : 0;
        }
        add(TDiffKind::Header, "@@ -" + std::to_string(edits[first].Before + 1) + "," + std::to_string(beforeCount) +
                                   " +" + std::to_string(edits[first].After + 1) + "," + std::to_string(afterCount) +
                                   " @@");
        for (size_t k = first; k < stop; ++k) {
            const TEdit& edit = edits[k];
            switch (edit.Kind) {
            case TDiffKind::Removed:
                ++diff.Removed;
                add(TDiffKind::Removed, std::string("-") + std::string(beforeLines[edit.Before]));
                break;
            case TDiffKind::Added:
                ++diff.Added;
                add(TDiffKind::Added, std::string("+") + std::string(afterLines[edit.After]));
                break;
            default:
                add(TDiffKind::Context, std::string(" ") + std::string(beforeLines[edit.Before]));
                break;
            }
        }
        at = stop;
    }
    return diff;
}
