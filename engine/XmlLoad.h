// Safe loading: the only way a document comes in.
#pragma once

#include "XmlService.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// A loaded document and what the source said about itself, which libxml2 does not keep.
struct TLoadedXml
{
    TXmlDocPtr Doc;
    bool HasDeclaration = false;
    std::string Error;   // the load-failure message when Doc is null
    int ErrorColumn = 0; // the column of the failure on the message's line, 1-based; 0 when unknown
    int ErrorMark = -1;  // byte offset in the message's source line (its last line) of the failure; -1: not shown
    std::string Source;  // the bytes as read, kept so that a save can cut from them
    std::string Decoder; // the decoder the parser read Source with; empty when it read the bytes as UTF-8
};

// Offsets into the decoded text, the source as the parser reads it (UTF-8): [Begin, End).
struct TSourceRange
{
    size_t Begin = 0;
    size_t End = 0;
};

// Where an element stands in the decoded text, from its '<' to the end of its closing tag, as recorded while
// parsing. Nothing for elements the parser built from entity text, or for other nodes.
std::optional<TSourceRange> RecordedRange(xmlNodePtr element);
// Where an element's '<' stands, recorded as soon as its start tag is read; nothing as RecordedRange.
std::optional<size_t> RecordedBegin(xmlNodePtr element);

// Told how far a reading is (bytes read of the file's size) before each piece; false stops it.
using TReadProgress = std::function<bool(long long done, long long total)>;

// Parses a regular file read by us (never through libxml2's file API, which inflates compressed input). A progress
// that says stop ends the parse at once: TStopped is thrown.
TLoadedXml LoadXmlFile(const std::string& path, const TReadProgress& progress = {});
// Parses bytes held in memory.
TLoadedXml LoadXmlBytes(const std::string& bytes, const std::string& url);

// What a reader of a document in pieces hears about each element of the document itself (not of entity text).
struct TElementEvents
{
    std::function<void(xmlNodePtr element)> Started; // built, with its attributes; its range has its Begin
    std::function<void(xmlNodePtr element)> Ended;   // complete and closed, still in the tree: it may be freed
};
// Frees an element from its Ended hook together with the siblings before it, which ended before it, so that a
// reading in pieces keeps only the elements still open.
void FreeEnded(xmlNodePtr element);

// An element inside content that is read but not built (TPushLoad::FollowContent): libxml2's own view of its start
// tag, names in the parser's dictionary, namespaces resolved.
struct TContentElement
{
    const xmlChar* Local = nullptr;
    const xmlChar* Uri = nullptr; // null: no namespace
    int NamespaceCount = 0;
    const xmlChar** Namespaces = nullptr; // its own declarations: prefix (null for the default), URI
    int AttributeCount = 0;
    const xmlChar** Attributes = nullptr; // five each: local name, prefix, URI, value, end of the value
};

// What a reader of content that is not built hears: its elements as they start and end, and its character data
// exactly as the built tree would hold it (text, CDATA and references, white space the load drops left out).
// Note: what the events point to lives in the parser's buffers, which a stop of the parser frees.
class IContentEvents
{
public:
    virtual ~IContentEvents() = default;
    virtual void Start(const TContentElement& element) = 0;
    virtual void End() = 0;
    virtual void Text(std::string_view text) = 0;
    // The tree would hold what these events cannot say (why says what); the reader cannot trust what it heard.
    virtual void CannotFollow(const char* why) = 0;
};

// The safe load of a file, fed in pieces (a push parser): the same policy, hooks and judgement as LoadXmlFile.
class TPushLoad
{
public:
    // path names the file the pieces come from (read again for the failing line of a load error).
    TPushLoad(const std::string& path, TElementEvents events);
    ~TPushLoad();
    TPushLoad(const TPushLoad&) = delete;
    TPushLoad& operator=(const TPushLoad&) = delete;

    // Parses the next piece (last: the end of the document); false once the document is known to fail.
    bool Feed(std::string_view bytes, bool last);
    // From the Started hook: the element's content is read and checked but not built, so the element ends empty.
    // Only for documents that declare no entities (the parse of entity text would be skipped with it).
    void SkipContent();
    // From the Started hook: the element's content is read and checked, told to events, but not built, so the
    // element ends empty. The parser keeps white space as it would for the built content. Only for documents
    // without a DTD (entity text, defaulted attributes and element declarations are not followed).
    void FollowContent(IContentEvents& events);
    // Stops the parser from a hook: Finish then reports the stop.
    void Stop();
    // The tree being built (what the hooks left of it).
    xmlDocPtr Document() const;
    // The decoder the parser reads with; empty while it reads UTF-8.
    std::string Decoder() const;
    // Judges the load: Doc holds what is left of the tree, Error the load message on failure.
    TLoadedXml Finish();

private:
    struct TState;
    TElementEvents FEvents;
    std::unique_ptr<TState> FState;
};
// Gives every entity reference that only the unread external DTD could declare its meaning for keys and XPath
// string values, while the reference stays as written in the document (and in a save): the character of an
// XHTML named entity under an XHTML DOCTYPE, otherwise its own reference text ("&name;"), so different references
// never make equal keys. The declarations go into a stand-in external subset that no save writes. The loads of a
// whole document do it for all of it; a reader in pieces does it for each part it reads (top and what is below).
void DeclareUnreadEntities(xmlDocPtr doc, xmlNodePtr top = nullptr);
// Takes the stand-in declarations back. A reader in pieces does so once a part is keyed: a parser that met them
// would take the references for declared ones and read their text.
void ForgetUnreadEntities(xmlDocPtr doc);
