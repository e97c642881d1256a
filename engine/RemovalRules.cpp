#include "RemovalRules.h"

#include "NodeFacts.h"

#include <algorithm>

bool MayRemove(xmlNodePtr candidate, xmlNodePtr root)
{
    return !IsAttributeLike(candidate) && !IsDocumentNode(candidate) && candidate != root &&
           candidate->parent != nullptr;
}

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

bool JoinsCutGroup(std::string_view between)
{
    return std::all_of(between.begin(), between.end(), IsBlank);
}

TCutWidening WidenToLine(const TCutSurroundings& around)
{
    const std::string_view before = around.Before;
    const std::string_view after = around.After;
    size_t blanksBefore = 0;
    while (blanksBefore < before.size() && IsBlank(before[before.size() - 1 - blanksBefore]))
        ++blanksBefore;
    size_t blanksAfter = 0;
    while (blanksAfter < after.size() && IsBlank(after[blanksAfter]))
        ++blanksAfter;
    // Where the line begins: at the document's start, or after a line break.
    const bool lineStartsDocument = blanksBefore == before.size() && around.BeforeStartsDocument;
    const size_t breakBefore = before.size() - blanksBefore; // one past the byte before the blanks
    const bool aloneBefore = lineStartsDocument || (breakBefore > 0 && IsLineBreak(before[breakBefore - 1]));
    size_t breakAfter = 0;
    if (blanksAfter < after.size() && after[blanksAfter] == '\r')
        breakAfter = blanksAfter + 1 < after.size() && after[blanksAfter + 1] == '\n' ? 2 : 1;
    else if (blanksAfter < after.size() && after[blanksAfter] == '\n')
        breakAfter = 1;
    const bool lineEndsDocument = blanksAfter == after.size() && around.AfterEndsDocument;
    if (!aloneBefore || (breakAfter == 0 && !lineEndsDocument))
        return {};
    if (breakAfter > 0)
        return {blanksBefore, blanksAfter + breakAfter};
    if (lineStartsDocument)
        return {}; // the whole document's one line: cut exactly
    // The last line, with no line break after it: the break before it goes, so the file still ends without one.
    const bool crlf = breakBefore >= 2 && before[breakBefore - 1] == '\n' && before[breakBefore - 2] == '\r';
    return {blanksBefore + (crlf ? 2 : 1), blanksAfter};
}

std::string StreamRefusal(const std::string& nodeXPath, const std::string& keyXPath, TRemovalSettings settings)
{
    if (std::string why = StreamBlocker(nodeXPath, keyXPath); !why.empty())
        return why;
    if (settings.Reformat)
        return "--reformat writes the whole tree";
    if (settings.KeepLast)
        return "--keep last needs the whole tree";
    return {};
}

std::optional<TStreamPlan> TryStreamRemoval(const std::string& path, const TStreamParams& params,
                                            TRemovalSettings settings, bool insist, std::string& treeReason,
                                            const TReadProgress& progress, std::string* keep)
{
    treeReason = StreamRefusal(params.NodeXPath, params.NodeKeyXPath, settings);
    if (!treeReason.empty())
        return std::nullopt;
    TStreamPlan plan;
    try {
        plan = PlanStreamRemoval(path, params, progress, keep);
    } catch (const TSelectionError&) {
        if (insist)
            throw;
        treeReason = "a key failed";
        return std::nullopt;
    }
    if (!plan.LoadError.empty())
        return plan;
    if (!plan.Streamed) {
        treeReason = plan.Reason;
        return std::nullopt;
    }
    if (plan.Candidates == 0 && !insist) {
        treeReason = "nothing was selected";
        return std::nullopt;
    }
    return plan;
}
