#include "StreamRemover.h"

#include "Collation.h"
#include "EchoText.h"
#include "Errors.h"
#include "FileIo.h"
#include "KeyReader.h"
#include "RemovalRules.h"
#include "RemoverUnit.h"
#include "Report.h"
#include "ScopeGuard.h"
#include "SourceCut.h"
#include "StreamCutter.h"
#include "XPathRunner.h"
#include "XmlSave.h"

#include <libxml/entities.h>
#include <libxml/hash.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr size_t PieceSize = 1 << 18;

// A cheap checksum of a piece of the file, to tell that the second reading reads what the first read.
uint64_t PieceSum(std::string_view bytes)
{
    // Four independent lanes, so that the multiplications overlap: well below the cost of reading the bytes.
    constexpr uint64_t Odd = 0x9E3779B97F4A7C15ULL;
    uint64_t a = bytes.size(), b = 1, c = 2, d = 3;
    size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32) {
        uint64_t words[4];
        std::memcpy(words, bytes.data() + at, sizeof words);
        a = (a ^ words[0]) * Odd;
        b = (b ^ words[1]) * Odd;
        c = (c ^ words[2]) * Odd;
        d = (d ^ words[3]) * Odd;
    }
    uint64_t sum = 0;
    for (const uint64_t lane : {a, b, c, d})
        sum = (sum ^ lane ^ (lane >> 31)) * Odd;
    for (; at < bytes.size(); ++at)
        sum = (sum ^ static_cast<unsigned char>(bytes[at])) * 0x100000001B3ULL;
    return sum;
}

// Fills a whole piece unless the file ends first, so that both readings cut it into the same pieces.
long ReadPiece(TInputFile& file, std::string& piece)
{
    size_t filled = 0;
    while (filled < piece.size()) {
        const long count = file.Read(piece.data() + filled, piece.size() - filled);
        if (count < 0)
            return count;
        if (count == 0)
            break;
        filled += static_cast<size_t>(count);
    }
    return static_cast<long>(filled);
}

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

// One step of a candidate path: a child (or, after "//", a descendant) with a name, "*" or "prefix:*".
struct TStep
{
    bool Descendant = false;
    std::string Prefix; // empty: no namespace
    std::string Local;  // "*": any
    std::string Uri;    // the prefix's namespace, once a binding for it is known
    bool Resolved = false;
};

bool IsNameChar(char c, bool first)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
           (!first && (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.'));
}

bool IsName(std::string_view text)
{
    if (text == "*")
        return true;
    if (text.empty() || !IsNameChar(text[0], true))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return IsNameChar(c, false); });
}

// The steps of a candidate path from the document node, or the reason it is not one a stream can follow.
// A relative path starts at the root element, as candidate paths do.
std::vector<TStep> ParseCandidatePath(std::string expression, std::string& why)
{
    while (!expression.empty() && expression.back() == ' ')
        expression.pop_back();
    std::vector<TStep> steps;
    size_t at = 0;
    bool descendant = false;
    if (expression.compare(0, 2, "//") == 0) {
        descendant = true;
        at = 2;
    } else if (expression.compare(0, 1, "/") == 0)
        at = 1;
    else
        steps.push_back({false, "", "*", ""}); // the root element, the context of a relative path
    while (at <= expression.size()) {
        const size_t slash = expression.find('/', at);
        const std::string token = expression.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        const size_t colon = token.find(':');
        TStep step{descendant, "", token, ""};
        if (colon != std::string::npos && token.find("::") == std::string::npos) {
            step.Prefix = token.substr(0, colon);
            step.Local = token.substr(colon + 1);
        }
        if (step.Local.empty() || !IsName(step.Local) ||
            (colon != std::string::npos && (step.Prefix.empty() || step.Prefix == "*" || !IsName(step.Prefix)))) {
            why = "the candidate path has a step that is not a name, \"*\" or \"prefix:*\" (\"" + EchoText(token).Text +
                  "\")";
            return {};
        }
        steps.push_back(step);
        if (slash == std::string::npos)
            break;
        descendant = expression.compare(slash, 2, "//") == 0;
        at = slash + (descendant ? 2 : 1);
    }
    return steps;
}

// Whether a key expression looks only inside its candidate (no axes or functions that leave it).
std::string KeyBlocker(const std::string& key)
{
    for (const char* outside :
         {"..", "ancestor", "parent", "preceding", "following", "namespace", "id(", "lang(", "$", "document(", "key("})
        if (key.find(outside) != std::string::npos)
            return std::string("the key reaches outside its candidate (\"") + outside + "\")";
    // A path from the document root: '/' where no step stands before it.
    char previous = 0;
    for (const char c : key) {
        if (c == '/' && !(std::isalnum(static_cast<unsigned char>(previous)) || previous == '_' || previous == '*' ||
                          previous == ')' || previous == ']' || previous == '.' || previous == '/' || previous == '-'))
            return "the key starts from the document root";
        if (c != ' ')
            previous = c;
    }
    return {};
}

bool NameMatches(const TStep& step, xmlNodePtr element)
{
    if (step.Local != "*" && step.Local != C(element->name))
        return false;
    if (step.Local == "*" && step.Prefix.empty())
        return true;
    const char* uri = element->ns != nullptr && element->ns->href != nullptr ? C(element->ns->href) : "";
    return step.Uri == uri;
}

// Whether the open elements (root first) end in an element the steps select.
bool PathMatches(const std::vector<TStep>& steps, const std::vector<xmlNodePtr>& path, size_t step, size_t depth)
{
    if (!NameMatches(steps[step], path[depth]))
        return false;
    if (step == 0)
        return steps[0].Descendant || depth == 0;
    if (!steps[step].Descendant)
        return depth > 0 && PathMatches(steps, path, step - 1, depth - 1);
    for (size_t before = depth; before-- > 0;)
        if (PathMatches(steps, path, step - 1, before))
            return true;
    return false;
}

// Entity text with elements yields nodes with no place in the source.
bool HasMarkupEntities(xmlDocPtr doc)
{
    if (doc == nullptr || doc->intSubset == nullptr || doc->intSubset->entities == nullptr)
        return false;
    bool markup = false;
    xmlHashScan(
        static_cast<xmlHashTablePtr>(doc->intSubset->entities),
        [](void* payload, void* data, const xmlChar*) {
            const auto* entity = static_cast<xmlEntityPtr>(payload);
            if (entity->content != nullptr && xmlStrchr(entity->content, '<') != nullptr)
                *static_cast<bool*>(data) = true;
        },
        &markup);
    return markup;
}

bool DeclaresEntities(xmlDocPtr doc)
{
    return doc != nullptr && doc->intSubset != nullptr && doc->intSubset->entities != nullptr &&
           xmlHashSize(static_cast<xmlHashTablePtr>(doc->intSubset->entities)) > 0;
}

// What comparing the keys of candidates needs once the candidates are freed: the keys end to end, so that a
// batch costs a few allocations whatever its size, and for each its end and its place.
struct TKeyBatch
{
    struct TEntry
    {
        size_t KeyEnd = 0;
        bool MayGo = false;                // the removal rules let it go
        std::optional<TSourceRange> Range; // where it stands in the source
        int Line = 0;                      // where it starts, when the first candidates are told (FirstOfKey)
        bool HoldsReference = false;       // it holds an entity reference (for the report)
    };
    std::string Keys;
    std::vector<TEntry> Entries;
};

// The keys compared with the keys seen before, in document order, and the duplicates' ranges cut: on the parser's
// thread, or on a second thread that takes them in batches while the parser reads on (the sort keys and the
// look-ups cost about as much as the parse of candidates whose content is built). What it finds goes into the
// plan at Finish, so that a reading given up never shares the plan with the second thread.
class TKeyComparer
{
public:
    TKeyComparer(const TStreamParams& params, TStreamPlan& plan, bool ownThread)
        : FCollator(params.CaseSensitive), FFirstOfKey(params.FirstOfKey), FReport(params.Report), FPlan(plan)
    {
        if (ownThread)
            try {
                FThread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // No thread to be had: the parser's thread compares the keys itself.
            }
    }

    ~TKeyComparer()
    {
        if (!FThread.joinable())
            return;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            FClosed = FAbandoned = true;
        }
        FChanged.notify_all();
        FThread.join();
    }

    TKeyComparer(const TKeyComparer&) = delete;
    TKeyComparer& operator=(const TKeyComparer&) = delete;

    void Add(std::string_view key, bool mayGo, std::optional<TSourceRange> range, int line, bool holdsReference)
    {
        if (!FThread.joinable()) {
            CompareGuarded(key, {0, mayGo, range, line, holdsReference});
            return;
        }
        FBatch.Keys += key;
        FBatch.Entries.push_back({FBatch.Keys.size(), mayGo, range, line, holdsReference});
        if (FBatch.Entries.size() >= BatchSize)
            Send();
    }

    // Waits until every key given is compared; throws what failed on the second thread.
    void Finish()
    {
        if (FThread.joinable()) {
            Send();
            {
                const std::lock_guard<std::mutex> lock(FMutex);
                FClosed = true;
            }
            FChanged.notify_all();
            FThread.join();
        }
        if (FError)
            std::rethrow_exception(FError);
        FPlan.Reported = FReported;
        FPlan.Removed = FRemoved;
        FPlan.Cuts = std::move(FCuts);
        FPlan.ReportOrder = std::move(FReportOrder);
        FPlan.ReportHoldsReferences = FReportHoldsReferences;
    }

    // A comparison found what only the tree can do, or failed: the parser may stop. Reason says why once set.
    bool GaveUp() const { return FGaveUp.load(std::memory_order_acquire); }
    const std::string& Reason() const { return FReason; }
    void RethrowFailure() const
    {
        if (GaveUp() && FError)
            std::rethrow_exception(FError);
    }

private:
    static constexpr size_t BatchSize = 512;
    static constexpr size_t QueuedBatches = 16; // so that a slow comparison holds the parser back, not the memory

    void Send()
    {
        if (FBatch.Entries.empty())
            return;
        std::unique_lock<std::mutex> lock(FMutex);
        FChanged.wait(lock, [this] { return FQueue.size() < QueuedBatches; });
        const size_t keyBytes = FBatch.Keys.size();
        FQueue.push_back(std::move(FBatch));
        lock.unlock();
        FChanged.notify_all();
        // The next batch is about as large: reserved once, not grown key by key.
        FBatch = {};
        FBatch.Keys.reserve(keyBytes + keyBytes / 8);
        FBatch.Entries.reserve(BatchSize);
    }

    void Run()
    {
        for (;;) {
            TKeyBatch batch;
            {
                std::unique_lock<std::mutex> lock(FMutex);
                FChanged.wait(lock, [this] { return !FQueue.empty() || FClosed; });
                if (FAbandoned || FQueue.empty())
                    return;
                batch = std::move(FQueue.front());
                FQueue.pop_front();
            }
            FChanged.notify_all();
            size_t begin = 0;
            for (const TKeyBatch::TEntry& entry : batch.Entries) {
                if (!GaveUp())
                    CompareGuarded(std::string_view(batch.Keys).substr(begin, entry.KeyEnd - begin), entry);
                begin = entry.KeyEnd;
            }
        }
    }

    void CompareGuarded(std::string_view key, const TKeyBatch::TEntry& entry)
    {
        try {
            Compare(key, entry);
        } catch (...) {
            FError = std::current_exception();
            FGaveUp.store(true, std::memory_order_release);
        }
    }

    void Compare(std::string_view key, const TKeyBatch::TEntry& entry)
    {
        const std::string sortKey = FCollator.SortKey(key);
        const uint32_t count = FSeen.Add(sortKey);
        const int index = FIndex++;
        if (count == 1) {
            if (FReport)
                RememberFirst(sortKey, index, entry.HoldsReference);
            if (FFirstOfKey)
                if (std::string reason = FFirstOfKey(sortKey, entry.MayGo, entry.Range, entry.Line); !reason.empty()) {
                    FReason = std::move(reason);
                    FGaveUp.store(true, std::memory_order_release);
                }
            return;
        }
        FReported += count == 2 ? 2 : 1;
        if (FReport) {
            List(sortKey, count, index, entry.HoldsReference);
            return;
        }
        if (!entry.MayGo)
            return;
        const std::optional<TSourceRange>& range = entry.Range;
        if (!range) {
            FReason = "a removed node has no place of its own in the source";
            FGaveUp.store(true, std::memory_order_release);
            return;
        }
        FCuts.Add(*range);
        ++FRemoved;
    }

    // The report lists a key's first candidate just before its second: each first is remembered by where its key
    // is kept (places grow as keys are added, so the list stays sorted).
    void RememberFirst(std::string_view sortKey, int index, bool holdsReference)
    {
        const uint32_t place = FSeen.Find(sortKey);
        FFirsts.emplace_back(place, index);
        if (holdsReference)
            FFirstsWithReferences.push_back(place);
    }

    void List(std::string_view sortKey, uint32_t count, int index, bool holdsReference)
    {
        if (count == 2) {
            const uint32_t place = FSeen.Find(sortKey);
            const auto first = std::lower_bound(FFirsts.begin(), FFirsts.end(), std::pair<uint32_t, int>{place, 0});
            FReportOrder.push_back(first->second);
            FReportHoldsReferences = FReportHoldsReferences || std::binary_search(FFirstsWithReferences.begin(),
                                                                                  FFirstsWithReferences.end(), place);
        }
        FReportOrder.push_back(index);
        FReportHoldsReferences = FReportHoldsReferences || holdsReference;
    }

    TKeyCollator FCollator;
    const std::function<std::string(std::string_view, bool, const std::optional<TSourceRange>&, int)>& FFirstOfKey;
    const bool FReport;
    TSeenKeys FSeen;
    int FIndex = 0;                                // of the next candidate compared
    std::vector<std::pair<uint32_t, int>> FFirsts; // with Report: where each key is kept, its first candidate
    std::vector<uint32_t> FFirstsWithReferences;   // the places of keys whose first holds an entity reference
    std::vector<int> FReportOrder;
    bool FReportHoldsReferences = false;
    TStreamPlan& FPlan;
    int FReported = 0;
    int FRemoved = 0;
    TCutList FCuts;
    std::string FReason;
    std::exception_ptr FError;
    std::atomic<bool> FGaveUp{false};
    TKeyBatch FBatch;  // being filled by the parser's thread
    std::mutex FMutex; // guards the queue and the closing
    std::condition_variable FChanged;
    std::deque<TKeyBatch> FQueue;
    bool FClosed = false;
    bool FAbandoned = false;
    std::thread FThread;
};

// One reading of a document: candidates are keyed in document order as soon as the outermost open one is
// complete, and everything complete outside open candidates is freed.
class TStreamWalk final : public IContentEvents
{
public:
    // A second reading: Take gets each complete candidate with its place in the selection instead of keying it
    // (false stops the reading); a candidate Wants refuses has its content checked but not built, where that may be.
    struct TCandidateSink
    {
        std::function<bool(xmlNodePtr candidate, int index)> Take;
        std::function<bool(int index)> Wants;
    };

    TStreamWalk(const TStreamParams& params, std::vector<TStep> steps, TStreamPlan& plan, bool keyThread,
                TCandidateSink sink = {})
        : FParams(params), FSteps(std::move(steps)), FPlan(plan), FSink(std::move(sink)),
          FContentKey(params.IgnoreSpace), FKeys(params, plan, keyThread && !FSink.Take)
    {
    }

    // Nothing may leave a parser callback by an exception: a failure is kept, the parser stopped, and the
    // caller raises it once the parser has returned.
    void Started(TPushLoad& load, xmlNodePtr element)
    {
        if (FStopped)
            return;
        FLoad = &load;
        if (element->nsDef != nullptr) {
            FPlan.DeclaresNamespaces = true;
            FBinder.Declare(element->nsDef, FBound);
            if (!FPlan.Reason.empty()) {
                Stop();
                return;
            }
        }
        if (FPath.empty() && !PrepareAtRoot(load, element)) {
            Stop();
            return;
        }
        if (!ResolveSteps(element)) {
            Stop();
            return;
        }
        FPath.push_back(element);
        const bool candidate = PathMatches(FSteps, FPath, FSteps.size() - 1, FPath.size() - 1);
        FIsCandidate.push_back(candidate);
        if (candidate) {
            ++FOpenCandidates;
            FPending.emplace_back(element, FPlan.Candidates);
            if (CountsLines())
                FPendingLines.push_back(FLines.LineOf(RecordedBegin(element).value_or(0)));
            ++FPlan.Candidates;
            if (FSkipContent || (FSkipUnwanted && !FSink.Wants(FPlan.Candidates - 1)))
                load.SkipContent();
            else if (FFollowContent && FKey->IsWholeNodeKey(element) && UnboundPrefix().empty()) {
                // The whole-node key is written as the content is read, which saves building it.
                FContentKey.Begin(element);
                FFollowed = element;
                load.FollowContent(*this);
            }
        }
        if (Failed())
            Stop();
    }

    void Ended(xmlNodePtr element)
    {
        if (FStopped || FPath.empty())
            return;
        if (FIsCandidate.back())
            --FOpenCandidates;
        FPath.pop_back();
        FIsCandidate.pop_back();
        if (FOpenCandidates > 0)
            return; // kept whole until the outermost candidate around it is keyed
        // What an entity only the unread DTD declares means in a key, as the tree's load gives it.
        const TScopeGuard forget([this] { ForgetUnreadEntities(FLoad->Document()); });
        if (!FPending.empty())
            try {
                DeclareUnreadEntities(FLoad->Document(), FPending.front().first);
            } catch (const TGeneralError& error) {
                FPlan.Reason = error.what();
            }
        for (size_t i = 0; i < FPending.size(); ++i)
            if (!FError && FPlan.Reason.empty() && !FKeys.GaveUp() && !FStopped) {
                const auto& [candidate, index] = FPending[i];
                if (FSink.Take)
                    Hand(candidate, index);
                else
                    Key(candidate, CountsLines() ? FPendingLines[i] : 0);
            }
        FPending.clear();
        FPendingLines.clear();
        if (FStopped)
            return;
        if (FKeys.GaveUp() && FPlan.Reason.empty())
            FPlan.Reason = FKeys.Reason();
        if (Failed() || !FPlan.Reason.empty() || FKeys.GaveUp()) {
            Stop();
            return;
        }
        if (element == FRoot)
            return;
        FreeEnded(element);
    }

    // The text as fed to the parser, where the first candidates' lines are told.
    void Read(std::string_view piece)
    {
        if (CountsLines())
            FLines.Feed(piece);
    }

    bool Stopped() const { return FStopped; }
    // What the sink threw, raised once the parser has returned.
    void RethrowSinkFailure() const
    {
        if (FSinkError)
            std::rethrow_exception(FSinkError);
    }
    // A step's prefix was bound nowhere in the document: the tree's evaluation fails, in its own words.
    std::string UnboundPrefix() const
    {
        for (const TStep& step : FSteps)
            if (!step.Prefix.empty() && !step.Resolved)
                return step.Prefix;
        return {};
    }
    bool SawRoot() const { return FRoot != nullptr; }
    // A key failed and a second candidate exists: the tree, which keys only from two candidates on, fails too.
    bool Failed() const { return FError.has_value() && FPlan.Candidates >= 2; }
    const TSelectionError& Error() const { return *FError; }
    // The keys' comparisons, all done; throws what failed there. Reason says why the tree must take over.
    void FinishKeys()
    {
        FKeys.Finish();
        if (FKeys.GaveUp() && FPlan.Reason.empty())
            FPlan.Reason = FKeys.Reason();
    }
    // A comparison failed (a thrown error, not a reason for the tree): throws it.
    void RethrowKeyFailure() const { FKeys.RethrowFailure(); }

private:
    // The content of a candidate keyed while it is read (FollowContent): candidates cannot nest in it, and the
    // steps' prefixes are all bound, so only its declarations and its key text matter.
    void Start(const TContentElement& element) override
    {
        FPlan.DeclaresNamespaces = FPlan.DeclaresNamespaces || element.NamespaceCount > 0;
        for (ptrdiff_t index = 0; index < element.NamespaceCount; ++index)
            FBinder.Declare(element.Namespaces[2 * index], element.Namespaces[2 * index + 1], FBound);
        if (!FPlan.Reason.empty()) {
            Stop(); // which frees what element points to
            return;
        }
        FContentKey.Start(element);
    }
    void End() override { FContentKey.End(); }
    void Text(std::string_view text) override { FContentKey.Text(text); }
    void CannotFollow(const char* why) override
    {
        if (FPlan.Reason.empty())
            FPlan.Reason = std::string("a candidate holds what the stream cannot follow (") + why + ")";
        Stop();
    }

    bool PrepareAtRoot(TPushLoad& load, xmlNodePtr root)
    {
        FRoot = root;
        if (const std::string decoder = load.Decoder(); !decoder.empty()) {
            FPlan.Reason = "the document is read through a decoder (" + decoder + "), not as UTF-8";
            return false;
        }
        if (HasMarkupEntities(load.Document())) {
            FPlan.Reason = "the document has entities whose text holds markup";
            return false;
        }
        // Prefixes bind as the tree binds them (TPrefixBinder), growing as declarations come in document order.
        FScan.Bindings = FBinder.Bindings();
        FRunner.emplace(load.Document(), FScan, FParams.Bindings);
        try {
            FKey.emplace(*FRunner, FParams.NodeKeyXPath, FParams.IgnoreSpace);
        } catch (const TGeneralError&) {
            FPlan.Reason = "the key does not compile"; // the tree path reports it with the first candidate
            return false;
        }
        // A key of attributes never looks into the candidate's content, so it need not be built, unless
        // candidates may nest (a descendant step) or entity text is parsed on its first use, or the content is
        // written (a report's second reading) or may hold references that give the report a DOCTYPE.
        const bool fixedDepth =
            std::none_of(FSteps.begin(), FSteps.end(), [](const TStep& step) { return step.Descendant; });
        const bool mayNotBuild = !DeclaresEntities(load.Document()) && fixedDepth;
        const bool reportNeedsContent = FSink.Take || (FParams.Report && load.Document()->intSubset != nullptr);
        FSkipContent = !reportNeedsContent && FKey->ReadsOnlyAttributes() && mayNotBuild;
        // The same holds for the candidates a second reading does not want.
        FSkipUnwanted = FSink.Wants && mayNotBuild;
        // The whole-node key can be written from the parser's reading of the content instead, where no DTD
        // changes what the tree would hold; a second reading needs its candidates built.
        FFollowContent = !FSink.Take && fixedDepth && load.Document() != nullptr &&
                         load.Document()->intSubset == nullptr && load.Document()->extSubset == nullptr;
        return true;
    }

    // Gives each prefixed step its namespace once a binding for it is known. The first declaration of a prefix
    // in document order binds it, so a binding met now is the tree's; a step this element could match while its
    // prefix is still unbound cannot be judged before the whole document is read.
    bool ResolveSteps(xmlNodePtr element)
    {
        for (TStep& step : FSteps) {
            if (step.Prefix.empty() || step.Resolved)
                continue;
            if (const std::optional<std::string> uri = UriOf(step.Prefix)) {
                step.Uri = *uri;
                step.Resolved = true;
            } else if (step.Local == "*" || step.Local == C(element->name)) {
                FPlan.Reason =
                    "the prefix \"" + EchoText(step.Prefix).Text + "\" is not declared before an element it may select";
                return false;
            }
        }
        return true;
    }

    std::optional<std::string> UriOf(const std::string& prefix)
    {
        for (const auto* bindings : {&FParams.Bindings, &FBinder.Bindings()})
            for (const auto& [bound, uri] : *bindings)
                if (bound == prefix)
                    return uri;
        return std::nullopt;
    }

    void Stop()
    {
        FStopped = true;
        if (FLoad != nullptr)
            FLoad->Stop();
    }

    bool CountsLines() const { return FParams.FirstOfKey != nullptr && FParams.CountLines; }

    void Key(xmlNodePtr candidate, int line)
    {
        FKeyed = true;
        std::string read;
        std::string_view key;
        if (candidate == FFollowed) {
            FFollowed = nullptr;
            // A declaration inside the candidate took the prefix from the engine's functions: only XPath, on the
            // built content, can say what the key is now.
            if (!FKey->IsWholeNodeKey(candidate)) {
                FPlan.Reason = "a candidate declares the prefix of the key's function";
                return;
            }
            key = FContentKey.Finish();
        } else {
            try {
                read = FKey->Key(candidate);
            } catch (const TSelectionError& error) {
                if (error.UndefinedPrefix) // maybe declared further down, which only the tree can see
                    FPlan.Reason = "the key uses a prefix not declared before the candidate ends";
                else
                    FError = error;
                return;
            }
            key = read;
        }
        if (key.empty())
            ++FPlan.EmptyKeys;
        const bool holdsReference =
            FParams.Report && FLoad->Document()->intSubset != nullptr && HoldsEntityReference(candidate);
        FKeys.Add(key, MayRemove(candidate, FRoot), FParams.Report ? std::nullopt : RecordedRange(candidate), line,
                  holdsReference);
    }

    void Hand(xmlNodePtr candidate, int index)
    {
        try {
            if (!FSink.Take(candidate, index))
                Stop();
        } catch (...) {
            FSinkError = std::current_exception();
            Stop();
        }
    }

    const TStreamParams& FParams;
    std::vector<TStep> FSteps;
    TStreamPlan& FPlan;
    TPrefixBinder FBinder;
    TDocumentScan FScan;
    std::optional<TXPathRunner> FRunner;
    std::optional<TKeyReader> FKey;
    xmlNodePtr FRoot = nullptr;
    std::vector<xmlNodePtr> FPath;
    std::vector<bool> FIsCandidate;
    std::vector<std::pair<xmlNodePtr, int>> FPending; // with their places in the selection
    std::vector<int> FPendingLines;                   // their lines, where they are counted
    TLineCounter FLines;
    TCandidateSink FSink;
    std::exception_ptr FSinkError;
    int FOpenCandidates = 0;
    bool FSkipContent = false;
    bool FFollowContent = false;
    xmlNodePtr FFollowed = nullptr; // the candidate whose content is keyed as it is read
    TWholeNodeKeyWriter FContentKey;
    // A binding met while reading: keys read so far took the prefix for the engine's functions, where the tree
    // takes it for this.
    const std::function<void(const std::string&, const std::string&)> FBound = [this](const std::string& prefix,
                                                                                      const std::string& uri) {
        if (FRunner && FRunner->Bind(prefix, uri) && FKeyed &&
            FParams.NodeKeyXPath.find(prefix + ":") != std::string::npos)
            FPlan.Reason = "the document declares the prefix \"" + prefix + "\" after keys that use it";
    };
    bool FSkipUnwanted = false;
    bool FKeyed = false;
    bool FStopped = false;
    TPushLoad* FLoad = nullptr;
    std::optional<TSelectionError> FError;
    TKeyComparer FKeys; // last: its thread ends before the rest goes
};

} // namespace

std::string StreamBlocker(const std::string& nodeXPath, const std::string& keyXPath)
{
    std::string why;
    if (ParseCandidatePath(nodeXPath, why).empty())
        return why;
    return KeyBlocker(keyXPath.empty() ? "." : keyXPath);
}

TStreamPlan PlanStreamRemoval(const std::string& path, const TStreamParams& params, const TReadProgress& progress,
                              std::string* keep)
{
    TStreamPlan plan;
    std::string why;
    std::vector<TStep> steps = ParseCandidatePath(params.NodeXPath, why);
    if (why.empty())
        why = KeyBlocker(params.NodeKeyXPath.empty() ? "." : params.NodeKeyXPath);
    if (!why.empty()) {
        plan.Reason = why;
        return plan;
    }
    plan.File = std::make_shared<TInputFile>();
    TInputFile& file = *plan.File;
    if (!file.Open(path, why)) {
        plan.Reason = why; // the tree path gives the load message
        return plan;
    }
    TStreamWalk walk(params, std::move(steps), plan, file.Size() >= params.KeyThreadFrom);
    TPushLoad* current = nullptr;
    TPushLoad load(path, {[&](xmlNodePtr element) { walk.Started(*current, element); },
                          [&](xmlNodePtr element) { walk.Ended(element); }});
    current = &load;
    std::string piece(PieceSize, '\0');
    long long done = 0;
    bool wide = false;
    for (;;) {
        const long count = ReadPiece(file, piece);
        if (count < 0) {
            plan.LoadError = "The file cannot be read: " + file.ReadError();
            return plan;
        }
        done += count;
        plan.PieceSums.push_back(PieceSum(std::string_view(piece.data(), static_cast<size_t>(count))));
        if (keep != nullptr)
            keep->append(piece.data(), static_cast<size_t>(count));
        // The tree's parser takes a NUL byte for the end of its input: so does the stream, in the byte encodings
        // it reads (UTF-16, whose text is full of NULs, goes to the tree anyway).
        std::string_view bytes(piece.data(), static_cast<size_t>(count));
        if (done == count)
            wide = bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
                   bytes.substr(0, 4).find('\0') != std::string_view::npos;
        const size_t nul = wide ? std::string_view::npos : bytes.find('\0');
        const bool last = count == 0 || nul != std::string_view::npos;
        walk.Read(bytes.substr(0, nul));
        const bool fine = load.Feed(bytes.substr(0, nul), last);
        if (progress && !progress(done, file.Size()))
            throw TStopped();
        if (walk.Failed())
            throw walk.Error();
        if (walk.Stopped()) {
            walk.RethrowKeyFailure();
            return plan; // the tree path takes over: Reason says why
        }
        if (!fine || last)
            break;
        if (params.ReadLimit > 0 && done >= params.ReadLimit) {
            walk.FinishKeys();
            plan.Cuts = {};
            plan.Partial = plan.Streamed = plan.Reason.empty();
            return plan;
        }
    }
    // The parser ends at a NUL byte; the bytes after it are the file's too, and the second reading checks them.
    for (long count = 0; (count = ReadPiece(file, piece)) != 0;) {
        if (count < 0) {
            plan.LoadError = "The file cannot be read: " + file.ReadError();
            return plan;
        }
        plan.PieceSums.push_back(PieceSum(std::string_view(piece.data(), static_cast<size_t>(count))));
        if (keep != nullptr)
            keep->append(piece.data(), static_cast<size_t>(count));
    }
    const TLoadedXml loaded = load.Finish();
    if (loaded.Doc && !walk.SawRoot()) {
        plan.Reason = "no root element was read"; // the tree says what is wrong, in its words
        return plan;
    }
    if (!loaded.Doc) {
        plan.LoadError = loaded.Error;
        plan.LoadErrorColumn = loaded.ErrorColumn;
        plan.LoadErrorMark = loaded.ErrorMark;
        return plan;
    }
    if (const std::string prefix = walk.UnboundPrefix(); !prefix.empty()) {
        plan.Reason = "the prefix \"" + EchoText(prefix).Text + "\" is declared nowhere";
        return plan;
    }
    walk.FinishKeys();
    if (!plan.Reason.empty())
        return plan;
    plan.Streamed = true;
    return plan;
}

// ---- Writing -------------------------------------------------------------------------------------------------

void WriteStreamCut(const TStreamPlan& plan, const std::function<void(std::string_view)>& write)
{
    // The same open file from its start: a document renamed over its name meanwhile does not count. Each piece
    // must be the one the plan was made from before anything of it is written.
    if (plan.Partial)
        throw TGeneralError("Only the first part of the file was read");
    std::string error;
    if (!plan.File || !plan.File->Rewind(error))
        throw TGeneralError(error.empty() ? "The file is not open" : error);
    TStreamCutter cutter(plan.Cuts, write);
    std::string piece(PieceSize, '\0');
    for (size_t index = 0;; ++index) {
        const long count = ReadPiece(*plan.File, piece);
        if (count < 0)
            throw TGeneralError("The file cannot be read: " + plan.File->ReadError());
        if (count == 0 && index == plan.PieceSums.size())
            break;
        const std::string_view bytes(piece.data(), static_cast<size_t>(count));
        if (index >= plan.PieceSums.size() || PieceSum(bytes) != plan.PieceSums[index])
            throw TGeneralError("The file changed while it was read");
        cutter.Feed(bytes);
    }
    cutter.Finish();
}

void WriteKeptStreamCut(std::string_view source, const TStreamPlan& plan,
                        const std::function<void(std::string_view)>& write)
{
    TStreamCutter cutter(plan.Cuts, write);
    for (size_t at = 0; at < source.size(); at += PieceSize)
        cutter.Feed(source.substr(at, PieceSize));
    cutter.Finish();
}

// ---- The report ----------------------------------------------------------------------------------------------

namespace {

// Reads the plan's open file again from its start, checking each piece against the plan's, and hands each complete
// candidate to the sink; piece() runs after each piece is parsed, outside the parser. Stops early when the sink
// says so.
void ReadCandidatesAgain(const std::string& path, const TStreamPlan& plan, const TStreamParams& params,
                         const TStreamWalk::TCandidateSink& sink, const std::function<void(long long)>& piece)
{
    std::string error;
    if (!plan.File || !plan.File->Rewind(error))
        throw TGeneralError(error.empty() ? "The file is not open" : error);
    std::vector<TStep> steps = ParseCandidatePath(params.NodeXPath, error);
    TStreamPlan scratch;
    TStreamWalk walk(params, std::move(steps), scratch, false, sink);
    TPushLoad* current = nullptr;
    TPushLoad load(path, {[&](xmlNodePtr element) { walk.Started(*current, element); },
                          [&](xmlNodePtr element) { walk.Ended(element); }});
    current = &load;
    std::string buffer(PieceSize, '\0');
    long long done = 0;
    for (size_t index = 0;; ++index) {
        const long count = ReadPiece(*plan.File, buffer);
        if (count < 0)
            throw TGeneralError("The file cannot be read: " + plan.File->ReadError());
        const std::string_view bytes(buffer.data(), static_cast<size_t>(count));
        if (index >= plan.PieceSums.size() || PieceSum(bytes) != plan.PieceSums[index])
            throw TGeneralError("The file changed while it was read");
        done += count;
        // The first reading stopped at a NUL byte, as the tree's parser does.
        const size_t nul = bytes.find('\0');
        const bool last = count == 0 || nul != std::string_view::npos;
        const bool fine = load.Feed(bytes.substr(0, nul), last);
        walk.RethrowSinkFailure();
        piece(done);
        if (walk.Stopped() || !fine || last)
            break;
    }
}

// Goes to a byte of a file, 64-bit offsets on every platform.
bool SeekTo(std::FILE* file, long long offset)
{
#ifdef _WIN32
    return _fseeki64(file, offset, SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The texts of listed candidates read before their turn in the report (first candidates waiting for their second):
// in memory up to a budget, the rest in an unnamed temporary file, so that a file whose duplicates come far after
// their firsts is written in bounded memory too. Both are kept flat (texts end to end, places in a list), so that
// holding many costs a few allocations and letting go of them, on a Cancel too, is at once; the file is written in
// large pieces and read where each text is.
class THeldTexts
{
public:
    explicit THeldTexts(size_t memoryBudget) : FMemoryBudget(memoryBudget) {}
    THeldTexts(const THeldTexts&) = delete;
    THeldTexts& operator=(const THeldTexts&) = delete;
    ~THeldTexts()
    {
        if (FFile != nullptr)
            std::fclose(FFile); // NOLINT(cppcoreguidelines-owning-memory): the C library's own handle
    }

    // Texts come in reading order: their places in the selection rise.
    void Put(int index, std::string_view text)
    {
        if (FMemory.size() + text.size() > FMemoryBudget)
            Compact();
        if (FMemory.size() + text.size() <= FMemoryBudget || !Spill()) {
            FPlaces.push_back({index, false, static_cast<long long>(FMemory.size()), text.size(), false});
            FMemory += text;
            return;
        }
        FPlaces.push_back({index, true, FFileEnd + static_cast<long long>(FTail.size()), text.size(), false});
        FTail += text;
        if (FTail.size() >= TailSize)
            WriteTail();
    }

    // Appends the held text of the candidate to out and lets it go; false when it is not held.
    bool TakeInto(int index, std::string& out)
    {
        const auto place = std::lower_bound(FPlaces.begin(), FPlaces.end(), index,
                                            [](const TPlace& text, int wanted) { return text.Index < wanted; });
        if (place == FPlaces.end() || place->Index != index || place->Taken)
            return false;
        place->Taken = true;
        ++FTaken;
        if (!place->InFile) {
            out.append(FMemory, static_cast<size_t>(place->Offset), place->Size);
            FTakenInMemory += place->Size;
        } else if (place->Offset >= FFileEnd)
            out.append(FTail, static_cast<size_t>(place->Offset - FFileEnd), place->Size);
        else {
            const size_t at = out.size();
            out.resize(at + place->Size);
            if (!SeekTo(FFile, place->Offset) || std::fread(out.data() + at, 1, place->Size, FFile) != place->Size)
                Fail();
        }
        return true;
    }

private:
    static constexpr size_t TailSize = 1 << 20;

    struct TPlace
    {
        int Index = 0;
        bool InFile = false;
        long long Offset = 0; // in the memory's texts; in the file, or past its end in the tail not written yet
        size_t Size = 0;
        bool Taken = false;
    };

    // Drops the texts already taken from memory and the list, once they are at least half of either.
    void Compact()
    {
        if (FTakenInMemory * 2 < FMemory.size() && FTaken * 2 < FPlaces.size())
            return;
        std::string kept;
        kept.reserve(FMemory.size() - FTakenInMemory);
        std::vector<TPlace> places;
        places.reserve(FPlaces.size() - FTaken);
        for (TPlace place : FPlaces) {
            if (place.Taken)
                continue;
            if (!place.InFile) {
                const long long at = static_cast<long long>(kept.size());
                kept.append(FMemory, static_cast<size_t>(place.Offset), place.Size);
                place.Offset = at;
            }
            places.push_back(place);
        }
        FMemory = std::move(kept);
        FPlaces = std::move(places);
        FTakenInMemory = 0;
        FTaken = 0;
    }

    // Whether the temporary file is there; where none can be had, the texts stay in memory.
    bool Spill()
    {
        if (FFile == nullptr && !FNoFile) {
            FFile = std::tmpfile(); // NOLINT(cppcoreguidelines-owning-memory): closed by the destructor
            FNoFile = FFile == nullptr;
            if (FFile != nullptr)
                std::setvbuf(FFile, nullptr, _IONBF, 0); // written in large pieces, read a text at a time
        }
        return FFile != nullptr;
    }

    void WriteTail()
    {
        if (!SeekTo(FFile, FFileEnd) || std::fwrite(FTail.data(), 1, FTail.size(), FFile) != FTail.size())
            Fail();
        FFileEnd += static_cast<long long>(FTail.size());
        FTail.clear();
    }

    [[noreturn]] static void Fail()
    {
        throw TGeneralError("The duplicate report could not be written: its temporary file failed");
    }

    size_t FMemoryBudget;
    std::vector<TPlace> FPlaces; // by place in the selection
    size_t FTaken = 0;           // of them
    std::string FMemory;         // the texts held in memory, end to end
    size_t FTakenInMemory = 0;   // bytes of them already taken
    std::FILE* FFile = nullptr;
    bool FNoFile = false;
    long long FFileEnd = 0; // bytes written to the file
    std::string FTail;      // to be written after them
};

} // namespace

void WriteStreamReport(const std::string& path, const TStreamPlan& plan, const TStreamParams& params,
                       const std::function<void(std::string_view)>& write, const TReadProgress& progress)
{
    const std::vector<int>& order = plan.ReportOrder;
    if (order.empty())
        return;
    std::vector<bool> listed(static_cast<size_t>(plan.Candidates), false);
    for (const int index : order)
        listed.at(static_cast<size_t>(index)) = true;
    const long long total = plan.File ? plan.File->Size() : 0;
    const auto shown = [&](long long done) {
        if (progress && !progress(done, total))
            throw TStopped();
    };
    // The report is framed by the ancestors of its first node in report order; when a listed candidate comes
    // before it, a first reading up to it builds the frame.
    std::optional<TReportChain> chain;
    TReportFrame frame;
    const auto buildFrame = [&](xmlNodePtr candidate) {
        chain = BuildReportChain(candidate, plan.ReportHoldsReferences);
        frame = SerializeReportFrame(chain->Doc.get(), chain->Attach);
    };
    std::string out;
    if (*std::min_element(order.begin(), order.end()) < order.front()) {
        // Only the ancestors are copied: no candidate's content is needed.
        ReadCandidatesAgain(path, plan, params,
                            {[&](xmlNodePtr candidate, int index) {
                                 if (index != order.front())
                                     return true;
                                 buildFrame(candidate);
                                 return false;
                             },
                             [](int) { return false; }},
                            shown);
        if (!chain)
            throw TGeneralError("The file changed while it was read");
        out = frame.Head;
    }
    // Namespaces in play: the tree writes copies placed under the frame, so this writes the same copies.
    const bool copies = plan.DeclaresNamespaces || !params.Bindings.empty();
    THeldTexts held(params.ReportHeldInMemory); // read, waiting for those before them in report order
    size_t next = 0;                            // of order: the next to be written
    const auto place = [&](int index, std::string_view text) {
        if (order[next] != index) {
            held.Put(index, text);
            return;
        }
        out += text;
        for (++next; next < order.size() && held.TakeInto(order[next], out);)
            ++next;
    };
    const auto isListed = [&listed](int index) {
        return static_cast<size_t>(index) < listed.size() && listed[static_cast<size_t>(index)];
    };
    ReadCandidatesAgain(path, plan, params,
                        {[&](xmlNodePtr candidate, int index) {
                             if (!isListed(index))
                                 return true;
                             if (!chain) {
                                 buildFrame(candidate);
                                 out = frame.Head;
                             }
                             std::string text;
                             if (copies) {
                                 xmlNodePtr added = AddReportCopy(*chain, candidate);
                                 const TScopeGuard drop([added] {
                                     xmlUnlinkNode(added);
                                     xmlFreeNode(added);
                                 });
                                 AppendListedNode(text, frame, chain->Doc.get(), added);
                             } else
                                 AppendListedNode(text, frame, candidate->doc, candidate);
                             place(index, text);
                             return true;
                         },
                         isListed},
                        [&](long long done) {
                            if (!out.empty()) {
                                write(out);
                                out.clear();
                            }
                            shown(done);
                        });
    if (next != order.size())
        throw TGeneralError("The file changed while it was read");
    write(out + frame.Tail);
}
