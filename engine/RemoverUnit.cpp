#include "RemoverUnit.h"

#include "Collation.h"
#include "Encoding.h"
#include "EngineDocument.h"
#include "FileIo.h"
#include "Functions.h"
#include "KeyReader.h"
#include "KeyWalk.h"
#include "NodeFacts.h"
#include "RemovalRules.h"
#include "Report.h"
#include "RunKeys.h"
#include "SourceCut.h"
#include "StreamRemover.h"
#include "XPathRunner.h"
#include "XmlSave.h"

#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

} // namespace

// ---- Engine ---------------------------------------------------------------------------------------------

TDuplicateEngine::TDuplicateEngine()
{
    InitXmlService();
}

TDuplicateEngine::~TDuplicateEngine() = default;

void TDuplicateEngine::AddNamespaceBinding(const std::string& prefix, const std::string& uri)
{
    FExtraBindings.emplace_back(prefix, uri);
}

bool TDuplicateEngine::LoadFile(const std::string& fileName)
{
    return Load([&] { return LoadXmlFile(fileName, ReadProgress); }, fileName);
}

bool TDuplicateEngine::LoadFromMemory(const std::string& bytes, const std::string& displayName)
{
    return Load([&] { return LoadXmlBytes(bytes, displayName); }, displayName);
}

// The source bytes of a file and the ranges a streamed removal cut from them.
struct TDuplicateEngine::TStreamed
{
    std::string Source;
    TStreamPlan Plan;
};

bool TDuplicateEngine::RemoveWhileReading(const std::string& fileName, const std::string& nodeXPath,
                                          const std::string& nodeKeyXPath, int& removed)
{
    Reset();
    auto streamed = std::make_unique<TStreamed>();
    std::string treeReason;
    std::optional<TStreamPlan> plan =
        TryStreamRemoval(fileName, {nodeXPath, nodeKeyXPath, CaseSensitive, IgnoreSpace, FExtraBindings},
                         {Reformat, KeepLast}, false, treeReason, ReadProgress, &streamed->Source);
    if (!plan || !plan->LoadError.empty())
        return false;   // the tree's load and walk do the work, and say what is wrong in the desktop's words
    plan->File.reset(); // the bytes are held: the file is not read again
    FLastWalk = {plan->Candidates, plan->EmptyKeys};
    removed = plan->Removed;
    streamed->Plan = std::move(*plan);
    FStreamed = std::move(streamed);
    FileName = fileName;
    return true;
}

bool TDuplicateEngine::Load(const std::function<TLoadedXml()>& parse, const std::string& fileName)
{
    LastError.clear();
    FileName.clear();
    FStreamed.reset();
    FDocument.reset(); // a failed load leaves no document, not the previous one
    TLoadedXml loaded = parse();
    if (!loaded.Doc) {
        LastError = loaded.Error;
        LastErrorColumn = loaded.ErrorColumn;
        LastErrorMark = loaded.ErrorMark;
        return false;
    }
    FDocument = std::make_unique<TXmlDocument>(std::move(loaded));
    FileName = fileName;
    return true;
}

void TDuplicateEngine::ForgetSource()
{
    if (FDocument)
        FDocument->ForgetSource();
}

bool TDuplicateEngine::IsLoaded() const
{
    return FDocument && xmlDocGetRootElement(FDocument->Doc()) != nullptr;
}

void TDuplicateEngine::Reset()
{
    FileName.clear();
    FStreamed.reset();
    FDocument.reset();
}

xmlDocPtr TDuplicateEngine::Document() const
{
    return FDocument ? FDocument->Doc() : nullptr;
}

std::optional<std::vector<TSourceRange>> TDuplicateEngine::SourcePlan() const
{
    const TSourceText* source = FDocument->Source();
    if (Reformat || !FDocument->ReformatReason().empty() || source == nullptr)
        return std::nullopt;
    try {
        return PlanCut(*source, FDocument->Cuts());
    } catch (const TGeneralError& error) {
        FDocument->NoteUnwritable(error.what());
        return std::nullopt;
    }
}

std::string TDuplicateEngine::ReformatReason() const
{
    if (!IsLoaded() || Reformat) // a streamed document is always cut from its source
        return {};
    if (!SourcePlan() && FDocument->ReformatReason().empty())
        return "the source could not be matched with the document";
    return FDocument->ReformatReason();
}

void TDuplicateEngine::WriteTo(const std::function<void(std::string_view)>& write) const
{
    if (FStreamed)
        WriteKeptStreamCut(FStreamed->Source, FStreamed->Plan, write);
    else if (const auto plan = SourcePlan())
        WriteWithout(FDocument->Source()->Source(), *plan, write);
    else
        write(SerializeDocument(FDocument->Doc(), FDocument->HasDeclaration()));
}

std::string TDuplicateEngine::SaveToString() const
{
    if (!HasText())
        return {};
    std::string bytes;
    if (FStreamed)
        bytes.reserve(FStreamed->Source.size()); // what is kept of it: one buffer, never regrown
    WriteTo([&bytes](std::string_view part) { bytes.append(part); });
    return bytes;
}

std::optional<std::string_view> TDuplicateEngine::TextAsRead() const
{
    if (FStreamed || !IsLoaded() || !FDocument->Cuts().empty() || !SourcePlan())
        return std::nullopt;
    std::string_view text = FDocument->Source()->Text();
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return text;
}

std::string TDuplicateEngine::GetXmlText() const
{
    if (FStreamed) { // UTF-8 already: only a byte order mark goes
        std::string text = SaveToString();
        if (text.starts_with("\xEF\xBB\xBF"))
            text.erase(0, 3);
        return text;
    }
    if (!IsLoaded())
        return {};
    if (const auto asRead = TextAsRead())
        return std::string(*asRead);
    if (SourcePlan())
        return CutText(*FDocument->Source(), FDocument->Cuts());
    return DecodeToUtf8(SaveToString(), C(FDocument->Doc()->encoding));
}

void TDuplicateEngine::SaveToFile(const std::string& fileName) const
{
    Save(fileName, true);
}

void TDuplicateEngine::SaveToNewFile(const std::string& fileName) const
{
    Save(fileName, false);
}

void TDuplicateEngine::SaveToNewFile(const std::string& fileName, TRunOutputs& outputs) const
{
    outputs.Write(fileName, SaveContent());
}

void TDuplicateEngine::Save(const std::string& fileName, bool replace) const
{
    WriteAtomically(fileName, replace, SaveContent());
}

std::function<void(TOutputFile&)> TDuplicateEngine::SaveContent() const
{
    if (!HasText())
        throw TGeneralError("No document is loaded");
    if (FStreamed)
        return [this](TOutputFile& output) {
            WriteTo([&output](std::string_view part) { output.Write(part.data(), part.size()); });
        };
    auto plan = SourcePlan();
    if (!plan)
        return [this](TOutputFile& output) { WriteDocument(output, FDocument->Doc(), FDocument->HasDeclaration()); };
    return [this, cuts = std::move(*plan)](TOutputFile& output) {
        WriteWithout(FDocument->Source()->Source(), cuts,
                     [&output](std::string_view part) { output.Write(part.data(), part.size()); });
    };
}

int TDuplicateEngine::RemoveDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath)
{
    if (!IsLoaded())
        return 0;
    // Removed nodes go with the document, after every XPath object that lists them.
    TUnlinker removed(*this);
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() < 2)
        return 0;
    const xmlNodePtr root = walk.Root();
    removed.Prepare(walk);
    if (!KeepLast) {
        // A duplicate goes as soon as it is found: the keys after it read the document without it, and a failing
        // key or a stop leaves the ones removed before it removed.
        walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject&, bool firstOfKey, const std::string&) {
            if (!firstOfKey && MayRemove(candidate, root))
                removed.Unlink(candidate);
        });
        return removed.Count();
    }
    // The last of each key is the first of the reversed order. Every key is taken from the untouched document
    // before anything is unlinked, so a failing key or a stop changes nothing.
    std::vector<xmlNodePtr> doomed;
    walk.Run(
        nodeKeyXPath,
        [&](xmlNodePtr candidate, TNodeObject&, bool lastOfKey, const std::string&) {
            if (!lastOfKey && MayRemove(candidate, root))
                doomed.push_back(candidate);
        },
        true);
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        removed.Unlink(*it);
    return removed.Count();
}

int TDuplicateEngine::RemoveDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath,
                                       TAcrossTurn& across)
{
    if (KeepLast)
        throw TGeneralError("Duplicates across files keep the first candidate of each key, not the last");
    if (!IsLoaded())
        return 0;
    TUnlinker removed(*this);
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() == 0)
        return 0;
    const xmlNodePtr root = walk.Root();
    removed.Prepare(walk);
    // Keys that stay inside their candidates do not change as other candidates go, so the first candidates can be
    // judged after the walk: the file waits for the earlier ones only then, its keys are taken at once, and its
    // turn ends before they are unlinked.
    const bool judgeAfter = StreamBlocker(nodeXPath, nodeKeyXPath).empty();
    // The line of each key's first candidate, for the files after this one to say where their twins stay.
    std::optional<TNodePlaces> places;
    if (across.KeepsLines()) {
        places.emplace(*this);
        places->Prepare(walk);
    }
    const auto lineOf = [&places](xmlNodePtr candidate) { return places ? places->Line(candidate) : 0; };
    std::vector<std::tuple<xmlNodePtr, std::string, int>> firsts;
    // As RemoveDuplicates without KeepLast; one candidate alone is keyed too, as an earlier file may hold its key.
    const auto run = [&] {
        walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject&, bool firstOfKey, const std::string&) {
            if (!firstOfKey) {
                if (MayRemove(candidate, root))
                    removed.Unlink(candidate);
            } else if (judgeAfter)
                firsts.emplace_back(candidate, walk.SortKey(), lineOf(candidate));
            else if (const std::optional<TKeptTwin> owner = across.HeldEarlier(walk.SortKey(), lineOf(candidate));
                     owner && MayRemove(candidate, root)) {
                removed.Unlink(candidate);
                across.CountRemoved(owner->File);
            }
        });
    };
    try {
        run();
    } catch (const TSelectionError&) {
        // A lone candidate whose key fails has no key, as the stream, which judges keys from two on, takes it.
        if (walk.Count() > 1)
            throw;
        return 0;
    }
    if (!judgeAfter)
        return removed.Count();
    // Only the look-ups need the turn: later files go on while the candidates are unlinked.
    std::vector<xmlNodePtr> held;
    for (const auto& [candidate, sortKey, line] : firsts)
        if (const std::optional<TKeptTwin> owner = across.HeldEarlierOrTaken(sortKey, line);
            owner && MayRemove(candidate, root)) {
            held.push_back(candidate);
            across.CountRemoved(owner->File);
        }
    across.Commit();
    for (const xmlNodePtr candidate : held)
        removed.Unlink(candidate);
    return removed.Count();
}

void TDuplicateEngine::CollectDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath,
                                         std::string& reportText, int& count)
{
    count = 0;
    if (!IsLoaded())
        return;
    TKeyWalk walk(*this, nodeXPath);
    if (walk.Count() < 2)
        return;
    std::vector<xmlNodePtr> reportList;
    walk.Run(nodeKeyXPath, [&](xmlNodePtr candidate, TNodeObject& record, bool firstOfKey, const std::string&) {
        if (firstOfKey)
            return;
        if (record.Count <= 1)
            reportList.push_back(record.Node);
        reportList.push_back(candidate);
        ++record.Count;
    });
    if (reportList.empty())
        return;
    CheckReportable(reportList);
    if (ListedNodesWriteInPlace(reportList)) {
        const TReportChain chain = BuildReportChain(reportList);
        reportText = SerializeReport(chain.Doc.get(), chain.Attach, reportList, FDocument->Doc());
    } else {
        const TXmlDocPtr report = BuildDuplicateDocument(reportList);
        reportText = SerializeReport(report.get(), nullptr, {}, nullptr);
    }
    count = static_cast<int>(reportList.size());
}

std::vector<std::string> TDuplicateEngine::BoundPrefixes() const
{
    std::vector<std::string> prefixes;
    const auto add = [&](const std::string& prefix) {
        if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end())
            prefixes.push_back(prefix);
    };
    if (IsLoaded())
        for (const auto& binding : FDocument->Scan().Bindings)
            add(binding.first);
    for (const auto& binding : FExtraBindings)
        add(binding.first);
    const std::vector<std::pair<std::string, std::string>> unread;
    if (PrefixOfFunctions(IsLoaded() ? FDocument->Scan().Bindings : unread, FExtraBindings) == FunctionPrefix)
        add(FunctionPrefix);
    return prefixes;
}

std::string TDuplicateEngine::EmptyKeyWarning(const TWalkStats& stats)
{
    if (stats.EmptyKeys < 2)
        return {};
    return GroupedNumber(stats.EmptyKeys) + " of " + GroupedNumber(stats.Candidates) +
           " candidates have an empty key; they count as one key";
}
