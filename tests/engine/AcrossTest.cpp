// Duplicates across the files of a run: one key set in list order, whichever walk reads each file and in whatever
// order the files are read.
#include "BatchLog.h"
#include "BatchTurn.h"
#include "FileIo.h"
#include "Functions.h"
#include "RemoverUnit.h"
#include "RunKeys.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>
#include <tuple>

namespace {

// A list with one item a line, so that a removed item takes its line with it.
std::string Items(const std::vector<std::string>& keys, const std::string& prolog = "")
{
    std::string xml = prolog + "<list>\n";
    for (const auto& key : keys)
        xml += "  <item id=\"" + key + "\"/>\n";
    return xml + "</list>\n";
}

const std::string Broken = "<list>\n  <item id=\"b\"/>\n"; // ends too early

struct TAcrossRow
{
    std::string Name;
    std::vector<std::string> Sources;
    std::vector<std::string> Expected; // each file's output; empty: the turn fails
    std::vector<int> FromEarlier;      // per saved file
    std::string NodeXPath = "/list/item";
    std::string KeyXPath = "@id";
    TOptions Options = {};
};

// Runs the files as one run across files through batch turns, each file read streamed where it may or always on the
// tree; returns each file's output (empty when its turn failed) and checks the counts.
std::vector<std::string> RunAcross(const TAcrossRow& row, bool mayStream)
{
    TScratchDir in, out;
    TUniqueNameChooser names(out.Path());
    TRunOutputs outputs(out.Path());
    TRunKeys keys(row.Sources.size());
    TBatchParams params{row.NodeXPath, row.KeyXPath, row.Options, {}};
    params.MayStream = mayStream;
    params.Across = &keys;
    std::vector<TTurnOutcome> outcomes;
    TDuplicateEngine engine;
    for (size_t i = 0; i < row.Sources.size(); ++i) {
        const std::string path = in.Write("f" + std::to_string(i) + ".xml", row.Sources[i]);
        outcomes.push_back(RunBatchTurn(engine, path, params, names, outputs, i).Outcome);
    }
    NameOutputs(outputs, names);
    std::vector<std::string> result;
    std::vector<int> fromEarlier;
    for (const TTurnOutcome& outcome : outcomes) {
        result.push_back(outcome.Result == TTurnResult::Saved ? ReadAll(outcome.OutputPath) : "");
        if (outcome.Result == TTurnResult::Saved)
            fromEarlier.push_back(outcome.FromEarlier.value_or(-1));
    }
    EXPECT_EQ(fromEarlier, row.FromEarlier) << row.Name << (mayStream ? " (streamed)" : " (tree)");
    return result;
}

TEST(AcrossFiles, FirstFileHoldingAKeyKeepsIt)
{
    const std::string markup = "<!DOCTYPE list [<!ENTITY e \"<b/>\">]>\n"; // the stream gives such a file to the tree
    const TAcrossRow rows[] = {
        {"first file wins",
         {Items({"1", "2"}), Items({"2", "3"}), Items({"3", "1", "4"})},
         {Items({"1", "2"}), Items({"3"}), Items({"4"})},
         {0, 1, 2}},
        {"within and across",
         {Items({"1", "1", "2"}), Items({"2", "3", "2", "3"})},
         {Items({"1", "2"}), Items({"3"})},
         {0, 1}},
        {"a file that does not load holds no keys",
         {Items({"a"}), Broken, Items({"b", "a"})},
         {Items({"a"}), "", Items({"b"})},
         {0, 1}},
        {"a key that fails",
         {Items({"a"}), Items({"b", "b"}), Items({"b"})},
         {Items({"a"}), "", Items({"b"})},
         {0, 0},
         "/list/item",
         "number(@id) div $x"},
        {"a key that reads outside its candidate is judged as it is read",
         {Items({"1", "2"}), Items({"2", "1", "3"})},
         {Items({"1", "2"}), Items({"3"})},
         {0, 2},
         "/list/item",
         "concat(name(..), @id)"},
        {"case folds across files", {Items({"A"}), Items({"a", "b"})}, {Items({"A"}), Items({"b"})}, {0, 1}},
        {"case kept with -c",
         {Items({"A"}), Items({"a", "b"})},
         {Items({"A"}), Items({"a", "b"})},
         {0, 0},
         "/list/item",
         "@id",
         {.CaseSensitive = true}},
        {"empty keys are one key across files", {Items({""}), Items({"", "x"})}, {Items({""}), Items({"x"})}, {0, 1}},
        {"the root element stays",
         {Items({"1"}), Items({"2"})},
         {Items({"1"}), Items({"2"})},
         {0, 0},
         "/list",
         "name()"},
        {"a nested candidate",
         {Items({"1"}), "<list>\n  <item id=\"2\">\n    <item id=\"1\"/>\n  </item>\n</list>\n"},
         {Items({"1"}), "<list>\n  <item id=\"2\">\n  </item>\n</list>\n"},
         {0, 1},
         "//item"},
        {"a file on the tree between streamed ones",
         {Items({"1"}), Items({"1", "2"}, markup), Items({"2", "3"})},
         {Items({"1"}), Items({"2"}, markup), Items({"3"})},
         {0, 1, 1}},
        {"a file with no candidates",
         {Items({"1"}), "<list/>\n", Items({"1"})},
         {Items({"1"}), "<list/>\n", Items({})},
         {0, 0, 1}},
    };
    for (const TAcrossRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::vector<std::string> streamed = RunAcross(row, true);
        EXPECT_EQ(streamed, row.Expected);
        EXPECT_EQ(RunAcross(row, false), streamed);
    }
}

// Files from 4 MB on have their keys compared on a second thread, where each key's first candidate is recorded: the
// stream still removes what the tree removes.
TEST(AcrossFiles, LargeFilesCompareKeysOnASecondThread)
{
    std::vector<std::string> first, second, expected;
    for (int i = 0; i < 220'000; ++i) {
        first.push_back(std::to_string(i));
        second.push_back(std::to_string(i * 3 % 400'000));
        if (i * 3 % 400'000 >= 220'000)
            expected.push_back(second.back());
    }
    second.push_back("1"); // and a duplicate within the file, of a key the first holds
    TAcrossRow row{"two files over the thread's size", {Items(first), Items(second)}, {}, {}};
    ASSERT_GE(row.Sources[1].size(), size_t{4} << 20);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    row.FromEarlier = {0, static_cast<int>(second.size() - expected.size())};
    const std::vector<std::string> streamed = RunAcross(row, true);
    ASSERT_EQ(streamed.size(), 2u);
    EXPECT_EQ(streamed[0], row.Sources[0]);
    EXPECT_EQ(streamed, RunAcross(row, false));
}

// Files are read in any order on several threads; each is judged after every earlier one, so the counts are those of
// the list order.
TEST(AcrossFiles, ReadingOrderChangesNothing)
{
    TScratchDir in;
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i) {
        std::vector<std::string> ids;
        for (int k = 0; k < 40; ++k)
            ids.push_back(std::to_string((i * 7 + k * 3) % 50));
        paths.push_back(in.Write("f" + std::to_string(i) + ".xml", i == 3 ? Broken : Items(ids)));
    }
    const auto count = [&](bool mayStream, bool reversed) {
        TRunKeys keys(paths.size());
        TBatchParams params{"/list/item", "@id", {}, {}};
        params.MayStream = mayStream;
        params.Across = &keys;
        std::vector<TTurnOutcome> outcomes(paths.size());
        std::vector<std::jthread> threads;
        for (size_t step = 0; step < paths.size(); ++step) {
            const size_t i = reversed ? paths.size() - 1 - step : step;
            threads.emplace_back([&, i] {
                TDuplicateEngine engine;
                outcomes[i] = CountTurn(engine, paths[i], params, i);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        threads.clear();
        std::vector<std::pair<int, int>> counts;
        for (const TTurnOutcome& outcome : outcomes)
            counts.emplace_back(outcome.Result == TTurnResult::Counted ? outcome.Removed : -1,
                                outcome.FromEarlier.value_or(-1));
        return counts;
    };
    const auto expected = count(true, false);
    EXPECT_EQ(expected[0].second, 0);
    EXPECT_EQ(expected[3], std::make_pair(-1, -1));
    EXPECT_GT(expected[5].second, 0);
    EXPECT_EQ(count(true, true), expected);
    EXPECT_EQ(count(false, true), expected);
}

// A turn that stops before its file's keys are judged ends its turn all the same: the next file does not wait.
TEST(AcrossFiles, AStoppedTurnLetsTheNextOneGo)
{
    TScratchDir in;
    const std::string first = in.Write("a.xml", Items({"1", "2"}));
    const std::string second = in.Write("b.xml", Items({"1", "3"}));
    for (const bool mayStream : {true, false}) {
        TRunKeys keys(2);
        TBatchParams params{"/list/item", "@id", {}, {}};
        params.MayStream = mayStream;
        params.Across = &keys;
        params.ReadProgress = [](long long, long long) { return false; };
        TDuplicateEngine engine;
        engine.WalkProgress = [](int, int) { return false; };
        EXPECT_THROW(CountTurn(engine, first, params, 0), TStopped);
        params.ReadProgress = nullptr;
        engine.WalkProgress = nullptr;
        const TTurnOutcome outcome = CountTurn(engine, second, params, 1);
        EXPECT_EQ(outcome.Removed, 0) << mayStream; // the stopped file's keys count as absent
        EXPECT_EQ(outcome.FromEarlier, 0);
    }
}

// Each node that goes because an earlier file holds its key is counted for that file, whichever walk and judgement.
TEST(AcrossFiles, CountsPerEarlierFile)
{
    TScratchDir in;
    const std::vector<std::string> paths{in.Write("a.xml", Items({"1", "2"})), in.Write("b.xml", Items({"2", "3"})),
                                         in.Write("c.xml", Broken), in.Write("d.xml", Items({"3", "1", "4", "1"}))};
    for (const std::string key : {"@id", "concat(name(..), @id)"})
        for (const bool mayStream : {true, false}) {
            SCOPED_TRACE(key + (mayStream ? " streamed" : " tree"));
            TRunKeys keys(paths.size());
            TBatchParams params{"/list/item", key, {}, {}};
            params.MayStream = mayStream;
            params.Across = &keys;
            TDuplicateEngine engine;
            std::vector<TTurnOutcome> outcomes;
            for (size_t i = 0; i < paths.size(); ++i)
                outcomes.push_back(CountTurn(engine, paths[i], params, i));
            EXPECT_EQ(outcomes[1].FromEarlierFiles, (std::map<size_t, int>{{0, 1}}));
            EXPECT_EQ(outcomes[3].FromEarlierFiles, (std::map<size_t, int>{{0, 1}, {1, 1}}));
            EXPECT_EQ(outcomes[3].FromEarlier, 2);
            EXPECT_EQ(outcomes[3].Removed, 3);
        }
}

// The groups of the last file of a run, judged after the earlier ones (each counted streamed where it may, or on the
// tree): per key, where its kept twin is, when an earlier file holds it.
std::map<std::string, std::optional<TKeptTwin>> KeptTwins(const std::vector<std::string>& sources, bool mayStream)
{
    TScratchDir in;
    TRunKeys keys(sources.size(), true);
    TBatchParams params{"/list/item", "@id", {}, {}};
    params.MayStream = mayStream;
    params.Across = &keys;
    TDuplicateEngine engine;
    for (size_t i = 0; i + 1 < sources.size(); ++i)
        CountTurn(engine, in.Write("f" + std::to_string(i) + ".xml", sources[i]), params, i);
    EXPECT_TRUE(engine.LoadFile(in.Write("last.xml", sources.back())));
    TAcrossTurn turn(keys, sources.size() - 1);
    std::map<std::string, std::optional<TKeptTwin>> twins;
    for (const TDuplicateGroup& group : engine.DuplicateGroups("/list/item", "@id", turn)) {
        twins[group.Key] = group.KeptIn;
        for (const TGroupMember& member : group.Members)
            EXPECT_EQ(member.Keep, !group.KeptIn && &member == &group.Members.front()) << group.Key;
    }
    return twins;
}

std::string WithBreaks(std::string text, const std::string& lineEnd)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? lineEnd : std::string(1, c);
    return out;
}

// The line a kept twin starts on is that of its '<', counted as the review counts lines, from either walk.
TEST(AcrossFiles, GroupsSayWhereTheKeptTwinIs)
{
    std::vector<std::string> many;
    for (int i = 0; i < 150000; ++i) // several of the stream's pieces
        many.push_back("k" + std::to_string(i));
    const auto twin = [](size_t file, int line) { return std::optional<TKeptTwin>(TKeptTwin{file, line}); };
    const struct
    {
        std::string Name;
        std::vector<std::string> Sources;
        std::map<std::string, std::optional<TKeptTwin>> Expected;
    } rows[] = {
        {"LF", {Items({"1", "2"}), Items({"2", "3", "3", "2"})}, {{"2", twin(0, 3)}, {"3", std::nullopt}}},
        {"CR LF", {WithBreaks(Items({"1", "2"}), "\r\n"), Items({"1"})}, {{"1", twin(0, 2)}}},
        {"a lone CR", {WithBreaks(Items({"1", "2"}), "\r"), Items({"2"})}, {{"2", twin(0, 3)}}},
        {"a start tag over lines",
         {"<list>\n\n  <item\n   id=\"1\"\n/>\n</list>\n", Items({"1"})},
         {{"1", twin(0, 3)}}},
        {"the file that holds it first",
         {Items({"1"}), Items({"2", "1"}), Items({"1", "2"})},
         {{"1", twin(0, 2)}, {"2", twin(1, 2)}}},
        {"many pieces, CR LF",
         {WithBreaks(Items(many), "\r\n"), Items({"k149999", "k70000"})},
         {{"k149999", twin(0, 150001)}, {"k70000", twin(0, 70002)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(KeptTwins(row.Sources, true), row.Expected);
        EXPECT_EQ(KeptTwins(row.Sources, false), row.Expected);
    }
}

// A reviewed file loses exactly the nodes its review picked; across files its keys count for the later files all
// the same, and a file that changed since its review is refused, its keys left out.
TEST(AcrossFiles, AReviewedFileLosesWhatItsReviewPicked)
{
    TScratchDir in, out;
    const std::vector<std::string> paths{in.Write("a.xml", Items({"1", "2"})),
                                         in.Write("b.xml", Items({"2", "3", "3"})),
                                         in.Write("c.xml", Items({"3", "2", "4"}))};
    const auto run = [&](const std::vector<std::optional<TReviewedNodes>>& reviews, bool across) {
        TUniqueNameChooser names(out.Path());
        TRunOutputs outputs(out.Path());
        TRunKeys keys(paths.size());
        TBatchParams params{"/list/item", "@id", {}, {}};
        params.Across = across ? &keys : nullptr;
        TDuplicateEngine engine;
        std::vector<TTurnOutcome> outcomes;
        for (size_t i = 0; i < paths.size(); ++i)
            outcomes.push_back(
                RunBatchTurn(engine, paths[i], params, names, outputs, i, reviews[i] ? &*reviews[i] : nullptr).Outcome);
        NameOutputs(outputs, names);
        std::vector<std::string> results;
        for (const TTurnOutcome& outcome : outcomes)
            results.push_back(outcome.Result == TTurnResult::Saved ? ReadAll(outcome.OutputPath) : outcome.Message);
        return std::make_pair(results, outcomes);
    };
    // b keeps its own "2" (an earlier file's twin) and its second "3" instead of the first.
    const TReviewedNodes keepOwn{{1}, 3};
    auto [results, outcomes] = run({std::nullopt, keepOwn, std::nullopt}, true);
    EXPECT_EQ(results, (std::vector<std::string>{Items({"1", "2"}), Items({"2", "3"}), Items({"4"})}));
    EXPECT_EQ(outcomes[1].Removed, 1);
    EXPECT_EQ(outcomes[1].FromEarlier, 0);
    EXPECT_EQ(outcomes[2].FromEarlierFiles, (std::map<size_t, int>{{0, 1}, {1, 1}}));
    // The twin an earlier file keeps is counted for it when the review lets it go.
    std::tie(results, outcomes) = run({std::nullopt, TReviewedNodes{{0, 2}, 3}, std::nullopt}, true);
    EXPECT_EQ(results[1], Items({"3"}));
    EXPECT_EQ(outcomes[1].FromEarlierFiles, (std::map<size_t, int>{{0, 1}}));
    // Without across files, the file alone.
    std::tie(results, outcomes) = run({std::nullopt, TReviewedNodes{{}, 3}, std::nullopt}, false);
    EXPECT_EQ(results[1], Items({"2", "3", "3"}));
    // Another number of candidates than reviewed: refused, nothing written, and its keys do not count.
    std::tie(results, outcomes) = run({std::nullopt, TReviewedNodes{{1}, 2}, std::nullopt}, true);
    EXPECT_EQ(outcomes[1].Result, TTurnResult::Error);
    EXPECT_EQ(results[1], "The candidate XPath selects 3 nodes in the file on disk, the review shows 2: the file has "
                          "changed.");
    EXPECT_EQ(results[2], Items({"3", "4"}));
    std::tie(results, outcomes) = run({std::nullopt, TReviewedNodes{{1}, 2}, std::nullopt}, false);
    EXPECT_EQ(outcomes[1].Result, TTurnResult::Error);
}

TEST(AcrossFiles, KeepLastIsRefused)
{
    TScratchDir in;
    const std::string path = in.Write("a.xml", Items({"1", "1"}));
    TRunKeys keys(1);
    TBatchParams params{"/list/item", "@id", {.KeepLast = true}, {}};
    params.Across = &keys;
    TDuplicateEngine engine;
    const TTurnOutcome outcome = CountTurn(engine, path, params);
    EXPECT_EQ(outcome.Result, TTurnResult::Error);
    EXPECT_NE(outcome.Message.find("first"), std::string::npos) << outcome.Message;
}

TEST(AcrossFiles, TheLogSaysWhatAnEarlierFileHolds)
{
    TTurnOutcome outcome;
    outcome.Result = TTurnResult::Saved;
    outcome.Removed = 3;
    outcome.OutputPath = "out.xml";
    outcome.FromEarlier = 2;
    EXPECT_EQ(TurnLines("a.xml", outcome),
              (std::vector<std::string>{">> scanning file: a.xml", "  3 duplicate node(s) removed",
                                        "  2 of them already in an earlier file", "  save file as out.xml"}));
    outcome.FromEarlier.reset(); // a run within each file alone says nothing of it
    EXPECT_EQ(TurnLines("a.xml", outcome).size(), 3U);
}

} // namespace
