// What a removal decides whichever walk reads the document, written once: the tree's walk and the stream both call
// these, so that they differ only in how they read the document and store what they saw.
#pragma once

#include "StreamRemover.h"

#include <libxml/tree.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A candidate may go unless it is the root element or the document (removing them leaves nothing to save), or an
// attribute or namespace node (they are no children of anything).
bool MayRemove(xmlNodePtr candidate, xmlNodePtr root);

// ---- The line rule ----------------------------------------------------------------------------------------------

// Removed nodes on one line with only blanks between them are judged as one group.
bool JoinsCutGroup(std::string_view between);

// The source around a group of cuts. Before ends where the group begins and After begins where it ends. Each holds
// the blanks next to the group and two bytes beyond them (fewer where the document ends first: then the flag says
// so).
struct TCutSurroundings
{
    std::string_view Before;
    std::string_view After;
    bool BeforeStartsDocument = false;
    bool AfterEndsDocument = false;
};

// How many bytes of Before and of After a group takes with it.
struct TCutWidening
{
    size_t Before = 0;
    size_t After = 0;
    bool operator==(const TCutWidening&) const = default;
};

// The line rule: a group that stands alone on its line goes with its indentation and the one line break after it
// (on a last line without one, with the line break before it), so no blank line is left; a group that shares its
// line with other text is cut exactly ({0, 0}).
TCutWidening WidenToLine(const TCutSurroundings& around);

// ---- Streaming or the tree --------------------------------------------------------------------------------------

// The settings of a removal beside its expressions: what decides whether it may stream at all.
struct TRemovalSettings
{
    bool Reformat = false; // the output is the serialised tree
    bool KeepLast = false; // the last candidate of each key stays: the walk goes backwards
};

// Whether a removal may be streamed at all; empty when it may, else why not (for --stream and the notes).
std::string StreamRefusal(const std::string& nodeXPath, const std::string& keyXPath, TRemovalSettings settings);

// The one rule for "read once while removing, else build the tree", for every command, the batch run and the
// desktop. The stream's plan stands when the stream read the document to its end, and when it failed to load it
// (the same parser says it in the same words, at the same place). The tree takes over, and treeReason says why,
// when the settings or the expressions need it, when the document holds something the stream cannot follow, when a
// key failed (the tree says so with the prefixes the document binds) and when nothing was selected (the tree's note
// says why). With insist, the last two are the stream's to say: a failing key is thrown, no selection stands.
// progress is PlanStreamRemoval's: false stops the reading with TStopped.
std::optional<TStreamPlan> TryStreamRemoval(const std::string& path, const TStreamParams& params,
                                            TRemovalSettings settings, bool insist, std::string& treeReason,
                                            const TReadProgress& progress = {}, std::string* keep = nullptr);
