// A removal run through every path that applies the removal rules: the tree, the stream by its one rule, the
// desktop's Remove duplicates and a batch turn. Rule tables call it for each row, so that a row states the rule for
// all of them.
#pragma once

#include "BatchTurn.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"
#include "RunKeys.h"
#include "StreamRemover.h"
#include "TestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

// The report written while reading, where the stream takes it, is the tree's report byte for byte.
inline void ExpectStreamedReport(const std::string& path, const std::string& nodeXPath, const std::string& keyXPath,
                                 TOptions options, const std::string& treeReport, int treeCount, const std::string& row,
                                 long long keyThreadFrom = 4 << 20)
{
    TStreamParams params{nodeXPath, keyXPath, options.CaseSensitive, options.IgnoreSpace, {}};
    params.Report = true;
    params.KeyThreadFrom = keyThreadFrom;
    std::string reason;
    const auto plan = TryStreamRemoval(path, params, {}, false, reason);
    if (!plan.has_value())
        return;
    EXPECT_EQ(plan->LoadError, "") << row;
    EXPECT_EQ(plan->Reported, treeCount) << row;
    EXPECT_EQ(plan->ReportOrder.size(), static_cast<size_t>(treeCount)) << row;
    // The texts waiting for their turn held in memory, a few in memory and the rest in the temporary file (the
    // memory compacted as they go), and all in the file.
    for (const size_t inMemory : {size_t{32} << 20, size_t{48}, size_t{0}}) {
        params.ReportHeldInMemory = inMemory;
        std::string out;
        WriteStreamReport(path, *plan, params, [&out](std::string_view part) { out.append(part); });
        EXPECT_EQ(out, treeReport) << row;
    }
}

// Checks that every path gives the tree's count, bytes, report count and warning. refusal empty: the stream must
// take the document; otherwise it must give it to the tree with a reason containing refusal. Returns the tree's
// count of removed nodes (-1 when its removal failed).
inline int ExpectEveryWalkAgrees(const std::string& source, const std::string& nodeXPath, const std::string& keyXPath,
                                 TOptions options = {}, const std::string& refusal = "")
{
    const std::string row = nodeXPath + " | " + keyXPath + " | " + source.substr(0, 120);
    TScratchDir dir;
    const std::string path = dir.Write("in.xml", source);

    TDuplicateEngine tree;
    tree.SetOptions(options);
    EXPECT_TRUE(tree.LoadFile(path)) << tree.LastError;
    int reported = -1; // the report cannot hold attribute candidates
    std::string report;
    try {
        tree.CollectDuplicates(nodeXPath, keyXPath, report, reported);
    } catch (const TGeneralError&) {
    }
    int removed = -1;
    try {
        removed = tree.RemoveDuplicates(nodeXPath, keyXPath);
    } catch (const TGeneralError&) {
    }
    const std::string bytes = removed >= 0 ? tree.SaveToString() : source;
    const std::string warning = TDuplicateEngine::EmptyKeyWarning(tree.LastWalk());

    std::string reason;
    const auto plan = TryStreamRemoval(path, {nodeXPath, keyXPath, options.CaseSensitive, options.IgnoreSpace, {}},
                                       {false, options.KeepLast}, false, reason);
    if (!refusal.empty()) {
        EXPECT_FALSE(plan.has_value()) << row;
        EXPECT_NE(reason.find(refusal), std::string::npos) << "refused because: " << reason << "\n" << row;
    } else if (plan.has_value()) {
        EXPECT_EQ(plan->LoadError, "") << row;
        EXPECT_EQ(plan->Removed, removed) << row;
        if (reported >= 0) {
            EXPECT_EQ(plan->Reported, reported) << row;
        }
        EXPECT_EQ(TDuplicateEngine::EmptyKeyWarning({plan->Candidates, plan->EmptyKeys}), warning) << row;
        std::string out;
        WriteStreamCut(*plan, [&out](std::string_view part) { out.append(part); });
        EXPECT_EQ(out, bytes) << row;
    } else
        ADD_FAILURE() << "the stream refused: " << reason << "\n" << row;
    if (reported >= 0)
        ExpectStreamedReport(path, nodeXPath, keyXPath, options, report, reported, row);

    TDuplicateEngine desktop;
    desktop.SetOptions(options);
    int desktopRemoved = -1;
    EXPECT_EQ(desktop.RemoveWhileReading(path, nodeXPath, keyXPath, desktopRemoved), refusal.empty()) << row;
    if (desktop.ReformatReason().empty() && refusal.empty()) {
        EXPECT_EQ(desktopRemoved, removed) << row;
        EXPECT_EQ(desktop.SaveToString(), bytes) << row;
        EXPECT_EQ(desktop.LastWalk(), tree.LastWalk()) << row;
    }

    if (removed >= 0) {
        std::filesystem::create_directory(PathOf(dir.File("out")));
        TUniqueNameChooser names(dir.File("out"));
        TDuplicateEngine batch;
        TRunOutputs outputs(dir.File("out"));
        const TBatchTurn turn =
            RunBatchTurn(batch, path, {nodeXPath, keyXPath, options, {}, false, true}, names, outputs);
        EXPECT_TRUE(NameOutputs(outputs, names).empty()) << row;
        EXPECT_EQ(turn.Outcome.Result, TTurnResult::Saved) << turn.Outcome.Message << "\n" << row;
        EXPECT_EQ(turn.Outcome.Removed, removed) << row;
        EXPECT_EQ(ReadAll(turn.Outcome.OutputPath), bytes) << row;
    }

    // A run across files of this file alone removes what a turn removes, streamed or on the tree.
    if (removed >= 0 && !options.KeepLast)
        for (const bool mayStream : {true, false}) {
            TRunKeys keys(1);
            TBatchParams params{nodeXPath, keyXPath, options, {}};
            params.MayStream = mayStream;
            params.Across = &keys;
            TDuplicateEngine across;
            const TTurnOutcome outcome = CountTurn(across, path, params);
            EXPECT_EQ(outcome.Result, TTurnResult::Counted) << outcome.Message << "\n" << row;
            EXPECT_EQ(outcome.Removed, removed) << (mayStream ? "streamed: " : "tree: ") << row;
            EXPECT_EQ(outcome.FromEarlier, 0) << row;
        }
    return removed;
}
