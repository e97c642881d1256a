// The duplicate engine: one XML document, its candidate nodes and their keys.
#pragma once

#include "Errors.h"
#include "XmlLoad.h"

#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The comparison options and which candidate of a key stays, handed over together.
struct TOptions
{
    bool CaseSensitive = false;
    bool IgnoreSpace = false;
    bool KeepLast = false; // removal keeps the last candidate of each key instead of the first
};

// What the last candidate walk (RemoveDuplicates, CollectDuplicates, DuplicateGroups, CountDuplicates; RemoveNodes
// counts candidates only) saw.
struct TWalkStats
{
    int Candidates = 0; // how many nodes the candidate XPath selected
    int EmptyKeys = 0;  // how many of them had an empty key (the key selected nothing, or empty text)
    bool operator==(const TWalkStats&) const = default;
};

// The record of one distinct key: the first candidate that had it and how many candidates had it.
struct TNodeObject
{
    xmlNodePtr Node = nullptr;
    int32_t Count = 1;
};

// An entry of the element walk's work stack: an element and its path (held once per distinct path).
struct TStackElement
{
    xmlNodePtr Node = nullptr;
    const std::string* Path = nullptr;
};

// A key suggestion and, when asked for, how many distinct keys it gives among the candidates scanned and how many
// of them give a non-empty key.
struct TKeySuggestion
{
    std::string Key;
    int DistinctValues = -1;
    int Present = -1;
    int Scanned = 0; // the candidates scanned (counts only)
    bool operator==(const TKeySuggestion&) const = default;
};

// One candidate of a duplicate group: where it is and whether removal keeps it.
struct TGroupMember
{
    int Index = 0;  // its place in the candidate XPath's selection (document order), as RemoveNodes takes it
    int Line = 0;   // the line of its start (an attribute's: its element's), 1-based; 0 when unknown
    int Column = 0; // the character on that line where it starts ('<' of a start tag), 1-based; 0 when unknown
    bool Keep = false;
    // Where it starts (an attribute's: its element) in the text as the views show it (TextAsRead without a byte
    // order mark, each CR LF one LF; also once the source was let go), in bytes of UTF-8; -1 when unknown.
    long long Offset = -1;
    long long End = -1; // where it ends (after its closing tag) in the same text; -1 when unknown
    bool operator==(const TGroupMember&) const = default;
};

// Where the candidate that stays for a key is: the file that holds the key first (its place in the run's list) and
// the line its start is on there (an attribute's: its element's; 0 when unknown).
struct TKeptTwin
{
    size_t File = 0;
    int Line = 0;
    bool operator==(const TKeptTwin&) const = default;
};

// The candidates that share a key, in document order.
struct TDuplicateGroup
{
    std::string Key; // the first candidate's key as read (trimmed with IgnoreSpace), before collation
    std::vector<TGroupMember> Members;
    // In a run across files: an earlier file holds the key, and its candidate there stays (every one here goes).
    std::optional<TKeptTwin> KeptIn;
    bool operator==(const TDuplicateGroup&) const = default;
};

// What a removal would do, counted without changing the document (the live count below the boxes).
struct TDuplicateCount
{
    int Candidates = 0; // how many nodes the candidate XPath selects
    int Keyed = 0;      // how many of them were keyed: all, unless WalkProgress stopped the count
    int Groups = 0;     // keys that more than one of the keyed candidates has
    int Removed = 0;    // the keyed candidates a removal would take
    bool operator==(const TDuplicateCount&) const = default;
};

class TAcrossTurn;
class TXmlDocument;
class TOutputFile;
class TRunOutputs;

// Holds one XML document at a time. Not thread-safe; separate engines share nothing and may run on separate threads.
class TDuplicateEngine
{
public:
    TDuplicateEngine();
    ~TDuplicateEngine();
    TDuplicateEngine(const TDuplicateEngine&) = delete;
    TDuplicateEngine& operator=(const TDuplicateEngine&) = delete;

    bool CaseSensitive = false;
    bool IgnoreSpace = false;
    // Saves write the tree indented, as a serialiser does, instead of the source minus the removed nodes.
    bool Reformat = false;
    bool KeepLast = false;
    std::string LastError;   // message of the last failed load
    int LastErrorColumn = 0; // where on LastError's line the load failed, 1-based; 0 when unknown
    int LastErrorMark = -1;  // byte offset of that place in LastError's source line (its last line); -1: not shown
    std::string FileName;    // the file the document came from; empty unless the last load succeeded
    // Told how far the candidate walk of RemoveDuplicates, CollectDuplicates and DuplicateGroups is: before the first
    // candidate is keyed (0 of total) and after each one. Returning false stops the walk: the call throws TStopped, and
    // the document is as a failing key would leave it. Empty: the walk runs to its end.
    std::function<bool(int done, int total)> WalkProgress;
    // Told how far RemoveWhileReading and LoadFile have read the file (bytes read of its size) after each piece;
    // returning false stops the reading: the call throws TStopped (LoadFile leaves no document then). Empty: the
    // reading runs to its end.
    TReadProgress ReadProgress;

    void SetOptions(TOptions options)
    {
        CaseSensitive = options.CaseSensitive;
        IgnoreSpace = options.IgnoreSpace;
        KeepLast = options.KeepLast;
    }

    // Extra prefix bindings for every XPath evaluation (they win over the document's own declarations).
    void AddNamespaceBinding(const std::string& prefix, const std::string& uri);
    void SetNamespaceBindings(std::vector<std::pair<std::string, std::string>> bindings)
    {
        FExtraBindings = std::move(bindings);
    }

    // Loads a file into a fresh document. Returns false and sets LastError on any failure; throws only TStopped,
    // when ReadProgress stops it.
    bool LoadFile(const std::string& fileName);
    // Loads from bytes held in memory (standard input, tests); displayName becomes FileName on success.
    bool LoadFromMemory(const std::string& bytes, const std::string& displayName);
    bool IsLoaded() const;
    // Forgets the file and the document; LastError and the options stay.
    void Reset();

    // Lets go of the source bytes kept for saves, for a document that is only shown and reported: GetXmlText and
    // saves then write the serialised tree.
    void ForgetSource();
    // Why saves write the tree although Reformat is off (a removed node has no place in the source); empty when
    // they write the source minus the removed nodes, byte for byte as it was elsewhere.
    std::string ReformatReason() const;
    // What SaveToFile would write, as UTF-8 text whatever the declared encoding. Empty when nothing is loaded.
    std::string GetXmlText() const;
    // GetXmlText without the copy, while the document is as read and its source is kept; nothing otherwise
    // (after a removal, with Reformat, once the source was let go or could not be matched). Valid until the
    // engine changes.
    std::optional<std::string_view> TextAsRead() const;
    // The bytes SaveToFile would write, in the declared encoding (UTF-8 when none is declared).
    std::string SaveToString() const;
    // Writes the document atomically (temporary file in the same folder, then rename). Throws TGeneralError;
    // a failed save leaves any existing file untouched.
    void SaveToFile(const std::string& fileName) const;
    // As SaveToFile, but never replaces anything: throws TFileExistsError when the name is taken.
    void SaveToNewFile(const std::string& fileName) const;
    // As SaveToNewFile, as one of a run's outputs (TRunOutputs::Write): written now, named with the others.
    void SaveToNewFile(const std::string& fileName, TRunOutputs& outputs) const;

    // Removes every candidate whose key was seen before (with KeepLast: every candidate whose key comes again
    // later); returns how many were removed. A key XPath that gives a string, number or boolean keys by that value.
    // Throws TGeneralError with the candidate- or key-selection message when a selection fails, TStopped when
    // WalkProgress stops the walk; the duplicates removed before either stay removed (with KeepLast, where keys are
    // all read first, nothing is removed then).
    int RemoveDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath);
    // RemoveDuplicates as one file's turn of a run across files (RunKeys.h): the first candidate of a key an earlier
    // file holds goes too (the turn counts those, per earlier file), and the keys held first here are the turn's,
    // which the caller commits once this returns (it may have done so itself). Not with KeepLast (throws
    // TGeneralError).
    int RemoveDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath, TAcrossTurn& across);
    // Loads the file and removes its duplicates in one reading that never holds the whole tree, where the
    // expressions and the file allow it: the engine then holds the cleaned document for GetXmlText, SaveToString,
    // ReformatReason, LastWalk and the saves only (IsLoaded stays false), and removed is set. Returns false,
    // leaving the engine empty, when the tree is needed (LoadFile and RemoveDuplicates then do the work and say
    // what is wrong). Throws TGeneralError with the key-selection message when a key fails.
    bool RemoveWhileReading(const std::string& fileName, const std::string& nodeXPath, const std::string& nodeKeyXPath,
                            int& removed);
    // Lists every candidate of a duplicate group without changing the document. count is set to 0 on entry;
    // reportText is assigned only when a report is built. Throws as RemoveDuplicates does.
    void CollectDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath, std::string& reportText,
                           int& count);

    // Every key more than one candidate has, in the order of its first candidate, without changing the document.
    // Keep marks the candidate RemoveDuplicates leaves (the first, with KeepLast the last) and those it cannot
    // remove (attributes, the root element). Keys are read from the whole document, as RemoveDuplicates reads them
    // with KeepLast. Throws as CollectDuplicates does.
    std::vector<TDuplicateGroup> DuplicateGroups(const std::string& nodeXPath, const std::string& nodeKeyXPath);
    // DuplicateGroups as one file's turn of a run across files (RunKeys.h): a key an earlier file holds makes a group
    // of its candidates here, even of one, with KeptIn set and none kept. The keys held first here are the turn's:
    // the caller commits them (a review that only looks ends the turn without). Not with KeepLast (throws
    // TGeneralError).
    std::vector<TDuplicateGroup> DuplicateGroups(const std::string& nodeXPath, const std::string& nodeKeyXPath,
                                                 TAcrossTurn& across);
    // Counts what RemoveDuplicates would remove (keeping the first of each key) without changing the document. When
    // WalkProgress stops the walk, the counts of the candidates keyed so far come back (Keyed < Candidates), no
    // TStopped. Throws the selection errors as RemoveDuplicates does.
    TDuplicateCount CountDuplicates(const std::string& nodeXPath, const std::string& nodeKeyXPath);
    // Removes the candidates at these places of nodeXPath's selection (TGroupMember::Index), as RemoveDuplicates
    // removes its duplicates, so that saves cut them from the source; returns how many were removed. Throws the
    // candidate-selection error, and TGeneralError, removing nothing, for a place outside the selection or a
    // candidate that cannot be removed. With reviewedCandidates, the number of candidates the review saw: throws
    // TReviewOutdated, removing nothing, when the selection has another number now.
    int RemoveNodes(const std::string& nodeXPath, const std::vector<int>& candidateIndexes,
                    std::optional<int> reviewedCandidates = std::nullopt);

    // The prefixes XPath expressions may use here: the document's (with _ and _1, _2, ...), the extra ones, and v
    // for the engine's functions where neither binds it.
    std::vector<std::string> BoundPrefixes() const;

    // What the last candidate walk saw (see TWalkStats).
    const TWalkStats& LastWalk() const { return FLastWalk; }
    // The warning when more than one candidate of that walk had an empty key, else empty:
    // "7,910 of 7,910 candidates have an empty key; they count as one key".
    static std::string EmptyKeyWarning(const TWalkStats& stats);
    // Why nodeXPath selects nothing: "X selects nothing", and when the document has a default namespace, the note
    // that it is bound to _ with the expression rewritten to use it where that one selects something. Empty when
    // nodeXPath selects something or fails.
    std::string NothingSelectedNote(const std::string& nodeXPath) const;

    // Appends every element path below the root element, sorted, case-insensitively distinct; with counts, also
    // how many elements each appended path selects, in the same order.
    void ListElementPaths(std::vector<std::string>& list, std::vector<size_t>* counts = nullptr) const;
    // Appends the whole-node key ("v:node(.)", or with the prefix that reaches it; none where nothing does) when
    // nodeXPath selects elements, then "@attr" and child element names over the nodes it selects (the first 1,000,
    // or as many as 50 ms allow), sorted, case-insensitively distinct; swallows selection errors.
    void ListKeyCandidates(const std::string& nodeXPath, std::vector<std::string>& list) const;
    // ListKeyCandidates with, for each suggestion, how many distinct keys it gives among the nodes scanned (with
    // the engine's options; a node without it has the empty key) and how many of them give a non-empty key. -1 for
    // both when the suggestion cannot be evaluated.
    std::vector<TKeySuggestion> SuggestKeys(const std::string& nodeXPath, bool countValues) const;
    // Which of SuggestKeys' suggestions (with counts) identifies the candidates best, the one a box starts on:
    // among those present on more than half of the candidates scanned, a named attribute or child that tells
    // apart more than half of the candidates that have it, the one with the most distinct values (ties: the most
    // present, then list order); where none does, the whole node (only exact copies go), else the named key with
    // the most distinct values. -1 when none is present on most: an attribute most candidates lack would give
    // them all one empty key.
    static int IdentifyingKey(const std::vector<TKeySuggestion>& suggestions);

    // The key text of a key node; trim drops characters of code 32 or lower from both ends.
    static std::string GetNodeKey(xmlNodePtr keyNode, bool trim);

    // The loaded document (null when none); for tests and the report builder.
    xmlDocPtr Document() const;

private:
    class TKeyWalk;
    class TNodePlaces;
    std::vector<TDuplicateGroup> Groups(const std::string& nodeXPath, const std::string& nodeKeyXPath,
                                        TAcrossTurn* across);
    class TUnlinker;
    struct TStreamed;
    bool HasText() const { return IsLoaded() || FStreamed; }
    bool Load(const std::function<TLoadedXml()>& parse, const std::string& fileName);
    // The source byte ranges a save leaves out, or nothing when it writes the tree (ReformatReason says why).
    std::optional<std::vector<TSourceRange>> SourcePlan() const;
    void WriteTo(const std::function<void(std::string_view)>& write) const;
    void Save(const std::string& fileName, bool replace) const;
    // What a save writes, for the file it is written into; throws TGeneralError when nothing is loaded.
    std::function<void(TOutputFile&)> SaveContent() const;
    std::unique_ptr<TXmlDocument> FDocument;
    std::unique_ptr<TStreamed> FStreamed; // a document cleaned while reading (RemoveWhileReading)
    std::vector<std::pair<std::string, std::string>> FExtraBindings;
    TWalkStats FLastWalk;

    // Builds the report document from the report list (nodes in report order): copies of the nodes under copies
    // of the first one's ancestors; null for an empty list.
    static TXmlDocPtr BuildDuplicateDocument(const std::vector<xmlNodePtr>& reportList);
    // Throws when a node cannot stand as a child in the report (attributes, namespaces, the document).
    static void CheckReportable(const std::vector<xmlNodePtr>& reportList);
    // The listed nodes serialise the same from the document as from copies, so the report may skip the copies.
    bool ListedNodesWriteInPlace(const std::vector<xmlNodePtr>& reportList) const;
};
