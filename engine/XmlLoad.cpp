#include "XmlLoad.h"

#include "EchoText.h"
#include "Encoding.h"
#include "Errors.h"
#include "FileIo.h"
#include "XPathRunner.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the parser's error callback and entity hook report back.
struct TParseState
{
    std::string Message; // first fatal error, else first error of any level
    int Line = 0;
    int Column = 0; // on Line, 1-based; 0 when unknown
    bool Fatal = false;
    bool Refused = false;
    // The push parser found the input ended before the document did, and says so in words of its own.
    bool EndedEarly = false;
    // The document's own parser. Entity text is parsed by nested parsers that share our callbacks; only the
    // outer one is stopped, since stopping a nested one hides the loop errors libxml2 itself relies on.
    xmlParserCtxtPtr Outer = nullptr;
    std::string Decoder;
    const TElementEvents* Events = nullptr; // for a reader of the document in pieces
    // Content being read but not built: how deep inside the element whose content is skipped (0: none is), the
    // request to skip the content of the element just started, and the content handlers put aside meanwhile.
    int Skipping = 0;
    bool SkipAsked = false;
    size_t SkippedText = 0; // length of the run of character data being skipped, which a tree would join

    xmlSAXHandler Building{};
    // Content read but not built is told to Following. libxml2 decides which white space to drop by the current
    // node's first and last children: stand-ins take the places of the element and of each open element of its
    // content on the parser's node stack, their children marks of the kind of node the tree would have there.
    IContentEvents* FollowAsked = nullptr;
    IContentEvents* Following = nullptr;
    xmlNodePtr Followed = nullptr; // the element whose content is followed
    std::vector<std::unique_ptr<xmlNode>> StandIns;
    xmlNode TextChild{};
    xmlNode CdataChild{};
    xmlNode OtherChild{};
    size_t TextLength = 0; // of the text or CDATA node the last character data went to
};

// Keeps the name of the decoder the document's parser reads with, which libxml2 frees when the parser stops.
void RememberDecoder(TParseState& state)
{
    const xmlParserCtxtPtr outer = state.Outer;
    const xmlParserInputPtr input = outer != nullptr && outer->inputNr > 0 ? outer->inputTab[0] : nullptr;
    if (input != nullptr && input->buf != nullptr && input->buf->encoder != nullptr &&
        input->buf->encoder->name != nullptr)
        state.Decoder = input->buf->encoder->name;
}

// The limit on a text node's size is found wherever the parser happens to be reading, which depends on the pieces
// the input came in: its column is left out, so that every walk says the same.
bool FoundWhereReading(const xmlError& error)
{
    return error.code == XML_ERR_NO_MEMORY;
}

// Too deep an element is found at its '<' by the parser of whole documents, after its start tag by the tree's
// builder and by readings that build nothing: every walk names the column of its '<'.
int DepthErrorColumn(xmlParserCtxtPtr ctxt, const xmlError& error)
{
    const xmlParserInputPtr input = ctxt->input;
    if (error.code != XML_ERR_INTERNAL_ERROR || error.message == nullptr ||
        std::strncmp(error.message, "Excessive depth", 15) != 0 || input == nullptr || input->cur == nullptr)
        return error.int2;
    const xmlChar* at = input->cur;
    while (at > input->base && *at != '<')
        --at;
    if (*at != '<')
        return error.int2;
    int characters = 0; // the input is UTF-8 by now
    for (const xmlChar* byte = at; byte < input->cur; ++byte)
        characters += (*byte & 0xC0) != 0x80 ? 1 : 0;
    return std::max(1, error.int2 - characters);
}

void OnParserError(void* userData, xmlErrorPtr error)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* state = static_cast<TParseState*>(ctxt->_private);
    if (error == nullptr || state == nullptr || error->level == XML_ERR_WARNING)
        return;
    // libxml2 lets an undeclared entity pass when the internal subset has parameter-entity references. The save
    // writes those references expanded, so the reload would fail: only an external subset, which the save keeps
    // and which may declare it, excuses the entity.
    const bool undeclared = error->code == XML_WAR_UNDECLARED_ENTITY && state->Outer != nullptr &&
                            !state->Outer->hasExternalSubset && !state->Outer->inSubset;
    // Namespace errors inside entity text mark only the nested parser as not namespace-well-formed. A text node
    // over the parser's size limit comes as an error-level "out of memory" that leaves the text cut: it is the
    // cause of whatever follows, so it counts as fatal on both walks.
    const bool fatal = error->level == XML_ERR_FATAL || undeclared || error->domain == XML_FROM_NAMESPACE ||
                       error->code == XML_ERR_NO_MEMORY;
    if (error->code == XML_ERR_DOCUMENT_END && ctxt == state->Outer && ctxt->instate != XML_PARSER_EPILOG &&
        !state->Fatal)
        state->EndedEarly = true;
    if (state->Message.empty() || (fatal && !state->Fatal)) {
        state->Message = TrimMessage(error->message);
        // Inside entity text libxml2 counts lines of that text; the document's line is the outermost input's.
        state->Line = ctxt->inputNr > 1 && ctxt->inputTab[0] ? ctxt->inputTab[0]->line : error->line;
        state->Column = ctxt->inputNr > 1 || FoundWhereReading(*error) ? 0 : DepthErrorColumn(ctxt, *error);
        RememberDecoder(*state); // for the failing line
    }
    if (fatal) {
        state->Fatal = true;
        if (ctxt == state->Outer)
            xmlStopParser(ctxt); // nested entity tricks otherwise keep reporting for minutes
    }
}

// The reference being parsed is inside a start tag (an attribute value): '<' never occurs in attribute values,
// so the markup that began at the last '<' before it is still open when, quotes heeded, no '>' closed it.
bool InAttributeValue(xmlParserCtxtPtr ctxt)
{
    const xmlParserInputPtr input = ctxt->input;
    if (input == nullptr || input->base == nullptr || input->cur == nullptr)
        return false;
    if (input->cur == input->base)
        return false;
    const xmlChar* open = input->cur - 1; // cur is past the reference: it may stand on the next tag's '<'
    while (open > input->base && *open != '<')
        --open;
    if (*open != '<')
        return false;
    xmlChar quote = 0;
    for (const xmlChar* at = open; at < input->cur; ++at) {
        if (quote != 0)
            quote = *at == quote ? 0 : quote;
        else if (*at == '"' || *at == '\'')
            quote = *at;
        else if (*at == '>')
            return false;
    }
    return true;
}

// A reference to an entity that only the unread external DTD could declare: libxml2 keeps it in content as a
// reference node (DeclareUnreadEntities gives it its meaning after the load), but in an attribute value it would
// drop it and put a reference node into the parent's content instead. Refused there.
void RefuseUnreadEntityInAttribute(xmlParserCtxtPtr ctxt, TParseState& state, const xmlChar* name)
{
    if (state.Outer == nullptr || !state.Outer->hasExternalSubset || ctxt->inSubset != 0 || !InAttributeValue(ctxt))
        return;
    if (!state.Fatal) {
        state.Message = "Entity '" + std::string(reinterpret_cast<const char*>(name)) +
                        "' in an attribute value is declared only in the external DTD, which is not read";
        state.Line = ctxt->inputNr > 0 && ctxt->inputTab[0] ? ctxt->inputTab[0]->line : 0;
    }
    state.Fatal = true;
    if (ctxt == state.Outer)
        xmlStopParser(ctxt);
}

xmlEntityPtr RefuseExternalEntities(void* userData, const xmlChar* name)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    xmlEntityPtr entity = xmlSAX2GetEntity(userData, name);
    if (entity == nullptr) {
        if (auto* state = static_cast<TParseState*>(ctxt->_private); state != nullptr)
            RefuseUnreadEntityInAttribute(ctxt, *state, name);
        return nullptr;
    }
    if (entity != nullptr && (entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
                              entity->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)) {
        auto* state = static_cast<TParseState*>(ctxt->_private);
        if (!state->Fatal) {
            state->Message = "External entity '" + std::string(reinterpret_cast<const char*>(name)) +
                             "' is not loaded: external entities are disabled";
            state->Line = ctxt->inputNr > 0 && ctxt->inputTab[0] ? ctxt->inputTab[0]->line : 0;
            state->Column = 0;
        }
        state->Fatal = state->Refused = true;
        if (ctxt == state->Outer)
            xmlStopParser(ctxt);
        return nullptr;
    }
    return entity;
}

// A byte source for the parser that keeps the first bytes, to judge the BOM and the declaration.
class TByteSource
{
public:
    virtual ~TByteSource() = default;
    virtual int Read(char* buffer, int length) = 0;
    std::string Head;
    std::string* Kept = nullptr; // every byte read, when set
    virtual size_t SizeHint() const { return 0; }

    static int ReadCallback(void* context, char* buffer, int length)
    {
        auto* source = static_cast<TByteSource*>(context);
        const int count = source->Read(buffer, length);
        if (count > 0 && source->Head.size() < 64)
            source->Head.append(buffer, std::min<size_t>(count, 64 - source->Head.size()));
        if (count > 0 && source->Kept != nullptr)
            source->Kept->append(buffer, static_cast<size_t>(count));
        return count;
    }
    static int CloseCallback(void*) { return 0; }
};

class TFileSource final : public TByteSource
{
public:
    explicit TFileSource(TInputFile& file, const TReadProgress* progress = nullptr) : FFile(file), FProgress(progress)
    {
    }
    size_t SizeHint() const override { return static_cast<size_t>(std::max(0LL, FFile.Size())); }
    int Read(char* buffer, int length) override
    {
        // A stop fails the read, which ends the parser at once; the caller tells the stop from the failure.
        if (FProgress != nullptr && *FProgress && !(*FProgress)(FDone, FFile.Size())) {
            FStopped = true;
            return -1;
        }
        const long count = FFile.Read(buffer, static_cast<size_t>(length));
        FDone += std::max(0L, count);
        return static_cast<int>(count);
    }
    bool Stopped() const { return FStopped; }

private:
    TInputFile& FFile;
    const TReadProgress* FProgress;
    long long FDone = 0;
    bool FStopped = false;
};

class TMemorySource final : public TByteSource
{
public:
    explicit TMemorySource(const std::string& bytes) : FBytes(bytes) {}
    size_t SizeHint() const override { return FBytes.size(); }
    int Read(char* buffer, int length) override
    {
        const size_t count = std::min<size_t>(static_cast<size_t>(length), FBytes.size() - FPos);
        std::memcpy(buffer, FBytes.data() + FPos, count);
        FPos += count;
        return static_cast<int>(count);
    }

private:
    const std::string& FBytes;
    size_t FPos = 0;
};

enum class TBom
{
    None,
    Utf8,
    Utf16LE,
    Utf16BE
};

TBom DetectBom(const std::string& head)
{
    if (head.rfind("\xEF\xBB\xBF", 0) == 0)
        return TBom::Utf8;
    if (head.rfind("\xFF\xFE", 0) == 0)
        return TBom::Utf16LE;
    if (head.rfind("\xFE\xFF", 0) == 0)
        return TBom::Utf16BE;
    return TBom::None;
}

bool StartsWithDeclaration(const std::string& head)
{
    const TBom bom = DetectBom(head);
    const size_t skip = bom == TBom::Utf8 ? 3 : bom == TBom::None ? 0 : 2;
    std::string text = head.substr(std::min(skip, head.size()));
    const bool le = bom == TBom::Utf16LE || (bom == TBom::None && text.size() >= 2 && text[0] == '<' && text[1] == 0);
    const bool be = bom == TBom::Utf16BE || (bom == TBom::None && text.size() >= 2 && text[0] == 0 && text[1] == '<');
    if (le || be) {
        std::string narrow;
        for (size_t i = le ? 0 : 1; i < text.size(); i += 2)
            narrow += text[i];
        text = narrow;
    }
    return text.size() >= 6 && text.rfind("<?xml", 0) == 0 &&
           (text[5] == ' ' || text[5] == '\t' || text[5] == '\r' || text[5] == '\n');
}

std::string BomContradiction(TBom bom, const char* declared)
{
    if (bom == TBom::None || declared == nullptr)
        return {};
    const std::string name = declared;
    const bool ok = bom == TBom::Utf8
                        ? (EqualsIgnoreAsciiCase(name, "UTF-8") || EqualsIgnoreAsciiCase(name, "UTF8"))
                        : StartsWithIgnoreAsciiCase(name, "UTF-16") || EqualsIgnoreAsciiCase(name, "UTF16");
    if (ok)
        return {};
    const char* bomName = bom == TBom::Utf8 ? "UTF-8" : "UTF-16";
    return std::string("The byte order mark (") + bomName + ") contradicts the declared encoding \"" + name + "\"";
}

// Part of a source line: its bytes from the character First (0-based) on.
struct TRawLine
{
    std::string Bytes;
    int First = 0;
    bool Cut = false; // the line goes on after Bytes
};

// The bytes of line `line` (1-based) around its character `column` (1-based; 0: unknown, the line's start), reading
// the source again from its start. Up to twice EchoLimit characters are kept on each side, so that the echoed
// window never reaches a cut made here. Characters are counted in UTF-8 and UTF-16; in other encodings the line's
// first 64 KB are kept. A byte order mark is no part of the first line.
TRawLine RawLine(TByteSource& source, int line, TBom bom, bool utf8, int column)
{
    const bool wide = bom == TBom::Utf16LE || bom == TBom::Utf16BE;
    const size_t unit = wide ? 2 : 1;
    const bool counted = wide || utf8;
    const int reach = 2 * EchoLimit;
    const int from = counted ? std::max(0, column - 1 - reach) : 0;
    const int to = std::max(column - 1, 0) + reach; // kept: the characters [from, to)
    constexpr size_t UncountedBytes = size_t{64} << 10;
    TRawLine result;
    result.First = from;
    size_t bomLeft = bom == TBom::Utf8 ? 3 : wide ? 2 : 0;
    std::string pending;
    int lineNo = 1;
    int character = -1; // on the line, the character the current unit belongs to
    char buffer[65536];
    for (;;) {
        const int count = source.Read(buffer, sizeof buffer);
        if (count <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(count));
        const size_t skipped = std::min(bomLeft, pending.size());
        pending.erase(0, skipped);
        bomLeft -= skipped;
        size_t i = 0;
        for (; i + unit <= pending.size(); i += unit) {
            const auto high = static_cast<unsigned char>(pending[bom == TBom::Utf16LE ? i + 1 : i]);
            const bool lf = wide ? high == 0 && pending[bom == TBom::Utf16LE ? i : i + 1] == '\n' : pending[i] == '\n';
            if (lf) {
                if (lineNo == line)
                    return result;
                ++lineNo;
                character = -1;
                continue;
            }
            if (lineNo != line)
                continue;
            if (counted) {
                // A UTF-8 continuation byte or the second half of a UTF-16 surrogate pair starts no character.
                const bool continues = wide ? high >= 0xDC && high <= 0xDF : (high & 0xC0) == 0x80;
                if (!continues || character < 0)
                    ++character;
                if (character >= to) {
                    result.Cut = true;
                    return result;
                }
                if (character >= from)
                    result.Bytes.append(pending, i, unit);
            } else if (result.Bytes.size() < UncountedBytes)
                result.Bytes.append(pending, i, unit);
            else {
                result.Cut = true;
                return result;
            }
        }
        pending.erase(0, i);
        if (lineNo > line)
            break;
    }
    return lineNo == line ? result : TRawLine{};
}

std::string StripLineEnd(std::string text)
{
    while (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

// The byte offset of the index-th character (0-based) of UTF-8 text, counted as RawLine counts; text.size() for the
// place after the last one, -1 beyond.
int CharacterOffset(const std::string& text, int index)
{
    int character = -1;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 || character < 0)
            ++character;
        if (character == index)
            return static_cast<int>(at);
    }
    return character + 1 == index ? static_cast<int>(text.size()) : -1;
}

// Every part of the message is echoed text: it goes to terminals, logs and message boxes as it is. The reason is
// one line (libxml2 breaks some of its own).
std::string LoadMessage(std::string reason, int line, const std::string& snippet)
{
    for (char& c : reason)
        if (c == '\r' || c == '\n')
            c = ' ';
    return EchoText(reason).Text + "\r\nLine: " + std::to_string(line) + "\r\n" + snippet;
}

// libxml2 2.9 builds the elements of entity text without the namespaces in scope where the entity is used, so
// such a document would lose them silently when saved. Refused rather than changed.
bool MarkupEntitiesMeetNamespaces(xmlDocPtr doc)
{
    if (doc->intSubset == nullptr || doc->intSubset->entities == nullptr)
        return false;
    bool markup = false;
    xmlHashScan(
        static_cast<xmlHashTablePtr>(doc->intSubset->entities),
        [](void* payload, void* data, const xmlChar*) {
            const auto* entity = static_cast<xmlEntityPtr>(payload);
            if (entity->etype == XML_INTERNAL_GENERAL_ENTITY && entity->content &&
                xmlStrchr(entity->content, '<') != nullptr)
                *static_cast<bool*>(data) = true;
        },
        &markup);
    return markup && !ScanDocument(doc).Bindings.empty();
}

// ---- Element positions ----------------------------------------------------------------------------------

// An element's range is kept in its own node while parsing: _private holds Begin + 1 and psvi End + 1 (psvi is
// libxml2's slot for schema validation, which the engine never runs). Nodes built by the nested parsers of
// entity text, and copies of them, keep null there.

size_t DecodedPosition(xmlParserInputPtr input)
{
    return input->consumed + static_cast<size_t>(input->cur - input->base);
}

bool IsOuterParser(xmlParserCtxtPtr ctxt)
{
    const auto* state = static_cast<TParseState*>(ctxt->_private);
    return state != nullptr && ctxt == state->Outer && ctxt->inputNr == 1;
}

// What libxml2's tree builder says of content it would build, said of content read but not built: through the same
// error hook, in the builder's words, ending the parse as the builder's error does.
void FailAsTheBuilder(xmlParserCtxtPtr ctxt, xmlParserErrors code, xmlErrorLevel level, std::string message)
{
    xmlError error{};
    error.domain = XML_FROM_PARSER;
    error.code = code;
    error.level = level;
    error.message = message.data();
    error.line = ctxt->input != nullptr ? ctxt->input->line : 0;
    error.int2 = ctxt->input != nullptr ? ctxt->input->col : 0;
    OnParserError(ctxt, &error);
    ctxt->errNo = code;
    ctxt->instate = XML_PARSER_EOF;
    ctxt->disableSAX = 1;
}

// The builder refuses to join text beyond libxml2's limit, with an error-level lack of memory that ends the parse.
void FailHugeText(xmlParserCtxtPtr ctxt)
{
    FailAsTheBuilder(ctxt, XML_ERR_NO_MEMORY, XML_ERR_ERROR, "xmlSAX2Characters: huge text node");
}

// The builder refuses an element deeper than libxml2's limit (its parent already at the limit).
bool FailedDepth(xmlParserCtxtPtr ctxt, int depth)
{
    if (depth - 1 <= static_cast<int>(xmlParserMaxDepth) || (ctxt->options & XML_PARSE_HUGE) != 0)
        return false;
    FailAsTheBuilder(ctxt, XML_ERR_INTERNAL_ERROR, XML_ERR_FATAL,
                     "Excessive depth in document: " + std::to_string(xmlParserMaxDepth) +
                         " use XML_PARSE_HUGE option");
    return true;
}

// Content that is only checked: the parser still reads every byte of it (well-formedness, entity limits), but
// nothing is built. A tree refuses a text node over the parser's size limit, so the run of character data a tree
// would join into one node is measured here too and refused the same way: whether a document loads never depends on
// what is built of it.
void EndSkippedText(void* userData)
{
    if (auto* state = static_cast<TParseState*>(static_cast<xmlParserCtxtPtr>(userData)->_private))
        state->SkippedText = 0;
}

void SkipText(void* userData, const xmlChar*, int length)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    auto* state = static_cast<TParseState*>(ctxt->_private);
    if (state != nullptr && (state->SkippedText += static_cast<size_t>(length)) > XML_MAX_TEXT_LENGTH &&
        (ctxt->options & XML_PARSE_HUGE) == 0)
        FailHugeText(ctxt);
}

void SkipCData(void* userData, const xmlChar*, int)
{
    EndSkippedText(userData);
}
void SkipComment(void* userData, const xmlChar*)
{
    EndSkippedText(userData);
}
void SkipInstruction(void* userData, const xmlChar*, const xmlChar*)
{
    EndSkippedText(userData);
}

// ---- Content followed, not built ------------------------------------------------------------------------

TParseState& StateOf(void* userData)
{
    return *static_cast<TParseState*>(static_cast<xmlParserCtxtPtr>(userData)->_private);
}

// The stand-in for the element open at depth (0: the followed element itself), as the tree's node starts.
xmlNodePtr StandIn(TParseState& state, size_t depth, const xmlChar* name)
{
    if (state.StandIns.size() <= depth) {
        state.StandIns.push_back(std::make_unique<xmlNode>());
        state.StandIns.back()->type = XML_ELEMENT_NODE;
    }
    // Only these fields are ever set, and libxml2 reads no others.
    xmlNode& node = *state.StandIns[depth];
    node.name = name;
    node.children = node.last = nullptr;
    return &node;
}

// A child the tree would add to parent, of the kind the mark stands for.
void AddChild(xmlNodePtr parent, xmlNodePtr mark)
{
    if (parent->children == nullptr)
        parent->children = mark;
    parent->last = mark;
}

// Character data as libxml2's tree builder takes it: joined to the last child when that is of its kind.
void FollowCharacterData(void* userData, const xmlChar* text, int length, xmlNodePtr mark)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    TParseState& state = StateOf(userData);
    const auto count = static_cast<size_t>(std::max(length, 0));
    if (ctxt->node->last != mark)
        state.TextLength = count;
    else if (state.TextLength + count > XML_MAX_TEXT_LENGTH && (ctxt->options & XML_PARSE_HUGE) == 0) {
        FailHugeText(ctxt);
        return;
    } else
        state.TextLength += count;
    AddChild(ctxt->node, mark);
    state.Following->Text(std::string_view(reinterpret_cast<const char*>(text), count));
}

void FollowText(void* userData, const xmlChar* text, int length)
{
    FollowCharacterData(userData, text, length, &StateOf(userData).TextChild);
}

void FollowCdata(void* userData, const xmlChar* text, int length)
{
    FollowCharacterData(userData, text, length, &StateOf(userData).CdataChild);
}

void FollowComment(void* userData, const xmlChar*)
{
    AddChild(static_cast<xmlParserCtxtPtr>(userData)->node, &StateOf(userData).OtherChild);
}

void FollowInstruction(void* userData, const xmlChar*, const xmlChar*)
{
    FollowComment(userData, nullptr);
}

void FollowReference(void* userData, const xmlChar*)
{
    FollowComment(userData, nullptr);
    StateOf(userData).Following->CannotFollow("an entity reference");
}

void StartFollowedElement(xmlParserCtxtPtr ctxt, TParseState& state, const xmlChar* localname, const xmlChar* uri,
                          int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                          const xmlChar** attributes)
{
    AddChild(ctxt->node, &state.OtherChild);
    if (nodePush(ctxt, StandIn(state, static_cast<size_t>(state.Skipping - 1), localname)) < 0)
        return; // too deep: the parser has stopped, as it stops building the tree
    // The tree builder drops defaulted attributes unless asked to complete them.
    if (nbDefaulted != 0 && (ctxt->loadsubset & XML_COMPLETE_ATTRS) == 0)
        nbAttributes -= nbDefaulted;
    state.Following->Start({localname, uri, nbNamespaces, namespaces, nbAttributes, attributes});
}

void EndFollowedElement(xmlParserCtxtPtr ctxt, TParseState& state)
{
    state.Following->End();
    nodePop(ctxt);
}

void StartSkipping(xmlParserCtxtPtr ctxt, TParseState& state)
{
    state.SkipAsked = false;
    state.Skipping = 1;
    state.SkippedText = 0;
    state.Building = *ctxt->sax;
    ctxt->sax->characters = ctxt->sax->ignorableWhitespace = SkipText;
    ctxt->sax->cdataBlock = SkipCData;
    ctxt->sax->comment = ctxt->sax->reference = SkipComment;
    ctxt->sax->processingInstruction = SkipInstruction;
    state.Following = std::exchange(state.FollowAsked, nullptr);
    if (state.Following == nullptr)
        return;
    // White space still goes where the tree builder sends it (nowhere: the load drops blanks), so libxml2 tells
    // the blanks it drops from the text it keeps by the stand-ins.
    ctxt->sax->characters = FollowText;
    ctxt->sax->cdataBlock = FollowCdata;
    ctxt->sax->comment = FollowComment;
    ctxt->sax->reference = FollowReference;
    ctxt->sax->processingInstruction = FollowInstruction;
    state.TextChild.type = XML_TEXT_NODE;
    state.CdataChild.type = XML_CDATA_SECTION_NODE;
    state.OtherChild.type = XML_COMMENT_NODE;
    state.Followed = ctxt->node;
    ctxt->node = ctxt->nodeTab[ctxt->nodeNr - 1] = StandIn(state, 0, ctxt->node->name);
}

void StopSkipping(xmlParserCtxtPtr ctxt, TParseState& state)
{
    state.Skipping = 0;
    ctxt->sax->characters = state.Building.characters;
    ctxt->sax->ignorableWhitespace = state.Building.ignorableWhitespace;
    ctxt->sax->cdataBlock = state.Building.cdataBlock;
    ctxt->sax->comment = state.Building.comment;
    ctxt->sax->reference = state.Building.reference;
    ctxt->sax->processingInstruction = state.Building.processingInstruction;
    if (state.Following != nullptr) {
        ctxt->node = ctxt->nodeTab[ctxt->nodeNr - 1] = state.Followed;
        state.Following = nullptr;
        state.Followed = nullptr;
    }
}

void RecordElementStart(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                        int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                        const xmlChar** attributes)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    if (auto* state = static_cast<TParseState*>(ctxt->_private); state != nullptr && state->Skipping > 0) {
        ++state->Skipping;
        state->SkippedText = 0;
        // Followed content has its stand-ins pushed, and libxml2 checks their depth itself.
        if (state->Following == nullptr && FailedDepth(ctxt, ctxt->nodeNr + state->Skipping - 1))
            return;
        if (state->Following != nullptr)
            StartFollowedElement(ctxt, *state, localname, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                                 attributes);
        return;
    }
    xmlSAX2StartElementNs(userData, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                          attributes);
    xmlNodePtr element = ctxt->node;
    if (!IsOuterParser(ctxt) || element == nullptr || element->type != XML_ELEMENT_NODE || element->name != localname)
        return;
    // The start tag is still in the input buffer and holds no '<' but its first: attribute values cannot.
    const xmlChar* at = ctxt->input->cur;
    while (at > ctxt->input->base && *at != '<')
        --at;
    // An offset kept in the node's own slot, not a pointer.
    const size_t begin = ctxt->input->consumed + static_cast<size_t>(at - ctxt->input->base) + 1;
    if (*at == '<')
        element->_private = reinterpret_cast<void*>(begin); // NOLINT(performance-no-int-to-ptr)
    auto* state = static_cast<TParseState*>(ctxt->_private);
    if (state->Events != nullptr && state->Events->Started)
        state->Events->Started(element);
    if (state->SkipAsked || state->FollowAsked != nullptr)
        StartSkipping(ctxt, *state);
}

void RecordElementEnd(void* userData, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    if (auto* state = static_cast<TParseState*>(ctxt->_private); state != nullptr && state->Skipping > 0) {
        state->SkippedText = 0;
        if (--state->Skipping > 0) {
            if (state->Following != nullptr)
                EndFollowedElement(ctxt, *state);
            return;
        }
        StopSkipping(ctxt, *state);
    }
    xmlNodePtr element = ctxt->node;
    const bool outer = IsOuterParser(ctxt) && element != nullptr;
    if (outer && element->_private != nullptr)
        element->psvi = reinterpret_cast<void*>(DecodedPosition(ctxt->input) + 1); // NOLINT(performance-no-int-to-ptr)
    xmlSAX2EndElementNs(userData, localname, prefix, uri);
    const auto* state = static_cast<TParseState*>(ctxt->_private);
    if (outer && state->Events != nullptr && state->Events->Ended)
        state->Events->Ended(element);
}

void RecordDecoder(void* userData)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    xmlSAX2EndDocument(userData);
    auto* state = static_cast<TParseState*>(ctxt->_private);
    if (state != nullptr && ctxt == state->Outer)
        RememberDecoder(*state);
}

// Entities are substituted (so XPath sees one tree); libxml2's own amplification checks apply under NOENT.
constexpr int SafeOptions = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOBLANKS;

// The safe-loading policy on a parser context: our error and entity hooks, element positions, the decoder.
void InstallPolicy(xmlParserCtxtPtr ctxt, TParseState& state)
{
    state.Outer = ctxt;
    ctxt->_private = &state;
    ctxt->sax->serror = OnParserError;
    ctxt->sax->getEntity = RefuseExternalEntities;
    ctxt->sax->startElementNs = RecordElementStart;
    ctxt->sax->endElementNs = RecordElementEnd;
    ctxt->sax->endDocument = RecordDecoder;
}

using TReopen = std::function<std::unique_ptr<TByteSource>()>;

// The failing line as messages show it (EchoText), around its column and marked there where that is known and a
// character of the line. A UTF-8 line is shown as its bytes, so a byte that is no UTF-8 shows as itself; other
// encodings are decoded first.
TEchoed ErrorSnippet(const TReopen& reopen, int line, int column, TBom bom, const std::string& encoding)
{
    const std::unique_ptr<TByteSource> source = reopen();
    if (!source)
        return {};
    const bool utf8 =
        bom != TBom::Utf16LE && bom != TBom::Utf16BE &&
        (encoding.empty() || EqualsIgnoreAsciiCase(encoding, "UTF-8") || EqualsIgnoreAsciiCase(encoding, "UTF8"));
    TRawLine raw = RawLine(*source, line, bom, utf8, column);
    std::string text = utf8 ? std::move(raw.Bytes) : DecodeLine(raw.Bytes, encoding);
    if (!raw.Cut)
        text = StripLineEnd(std::move(text));
    int mark = column > 0 ? CharacterOffset(text, column - 1 - raw.First) : -1;
    // The window must not end where the line was cut here, as it would without a "…": in the encodings whose
    // characters are not counted, a column far into a long line shows the line's start instead.
    if (mark >= 0 && raw.Cut && CharacterOffset(text, column - 1 - raw.First + EchoLimit - 1) < 0)
        mark = -1;
    if (column > 0 && mark < 0 && raw.First > 0)
        return ErrorSnippet(reopen, line, 0, bom, encoding); // the column is not on the line: show its start
    TEchoed echoed = EchoText(text, mark);
    if (mark == static_cast<int>(text.size()))
        echoed.Mark = -1; // the window shows the line's end, where the parser stopped; a caret goes under characters
    return echoed;
}

// Judges a finished parse by the errors seen, not by the document returned; head is the source's first bytes and
// reopen gives the source again for the failing line.
TLoadedXml Judge(xmlParserCtxtPtr ctxt, const TParseState& state, TXmlDocPtr doc, const std::string& head,
                 const TReopen& reopen)
{
    TLoadedXml result;
    const TBom bom = DetectBom(head);
    std::string reason = state.Message;
    int line = state.Line;
    bool failed = state.Fatal || !doc || !ctxt->wellFormed || !ctxt->nsWellFormed || ctxt->errNo == XML_ERR_NO_MEMORY ||
                  ctxt->errNo == XML_ERR_USER_STOP;
    if (!failed) {
        reason = BomContradiction(bom, reinterpret_cast<const char*>(doc->encoding));
        if (reason.empty())
            reason = UnsavableEncoding(reinterpret_cast<const char*>(doc->encoding));
        line = 1;
        failed = !reason.empty();
        if (!failed && xmlDocGetRootElement(doc.get()) == nullptr && state.Events == nullptr) {
            reason = "The document has no root element";
            failed = true;
        }
        if (!failed && MarkupEntitiesMeetNamespaces(doc.get())) {
            reason = "Entities that contain elements are not supported in a document that uses namespaces";
            failed = true;
        }
    }
    if (!failed) {
        result.Doc = std::move(doc);
        result.HasDeclaration = StartsWithDeclaration(head);
        result.Decoder = state.Decoder;
        return result;
    }
    if (reason.empty())
        reason = ctxt->errNo == XML_ERR_NO_MEMORY ? "Out of memory" : "The document is not well-formed";
    // The line is decoded as the parser decoded it: a byte order mark says the byte order (a declared "UTF-16"
    // does not), else the parser's decoder, which libxml2 names only there for encodings other than UTF-8 and UTF-16.
    std::string encoding;
    if (bom == TBom::Utf16LE)
        encoding = "UTF-16LE";
    else if (bom == TBom::Utf16BE)
        encoding = "UTF-16BE";
    else if (!state.Decoder.empty())
        encoding = state.Decoder;
    else if (ctxt->encoding)
        encoding = reinterpret_cast<const char*>(ctxt->encoding);
    const int column = line == state.Line ? state.Column : 0;
    const TEchoed snippet = line > 0 ? ErrorSnippet(reopen, line, column, bom, encoding) : TEchoed();
    result.Error = LoadMessage(reason, line, snippet.Text);
    result.ErrorColumn = column;
    result.ErrorMark = snippet.Mark;
    return result;
}

using TContextPtr = std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)>;

void SkipStart(void* userData, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int, int,
               const xmlChar**)
{
    EndSkippedText(userData);
}
void SkipEnd(void* userData, const xmlChar*, const xmlChar*, const xmlChar*)
{
    EndSkippedText(userData);
}

// Parses from a byte source with the safe options; reopen() gives a fresh source for the error snippet. Without
// build, the parser only checks the document: the same checks and messages, no tree.
TLoadedXml Parse(TByteSource& source, const std::string& url, const TReopen& reopen, bool build = true)
{
    InitXmlService();
    PrepareThread();
    TContextPtr ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt) {
        TLoadedXml result;
        result.Error = LoadMessage("Out of memory", 0, "");
        return result;
    }
    TParseState state;
    InstallPolicy(ctxt.get(), state);
    if (!build) {
        ctxt->sax->startElementNs = SkipStart;
        ctxt->sax->endElementNs = SkipEnd;
        ctxt->sax->characters = ctxt->sax->ignorableWhitespace = SkipText;
        ctxt->sax->cdataBlock = SkipCData;
        ctxt->sax->comment = ctxt->sax->reference = SkipComment;
        ctxt->sax->processingInstruction = SkipInstruction;
    }
    std::string kept;
    kept.reserve(source.SizeHint());
    source.Kept = &kept;
    TXmlDocPtr doc(xmlCtxtReadIO(ctxt.get(), TByteSource::ReadCallback, TByteSource::CloseCallback, &source,
                                 url.c_str(), nullptr, SafeOptions));
    TLoadedXml result = Judge(ctxt.get(), state, std::move(doc), source.Head, reopen);
    if (!result.Doc)
        return result;
    try {
        DeclareUnreadEntities(result.Doc.get());
    } catch (const TGeneralError& error) {
        TLoadedXml failed;
        failed.Error = error.what();
        return failed;
    }
    // The parser takes a NUL byte for the end of its input and may stop reading there: the bytes after it are
    // the file's too, and a save gives them back.
    char rest[65536];
    while (TByteSource::ReadCallback(&source, rest, sizeof rest) > 0) {
    }
    result.Source = std::move(kept);
    return result;
}

} // namespace

TLoadedXml LoadXmlFile(const std::string& path, const TReadProgress& progress)
{
    std::string error;
    TInputFile file;
    if (!file.Open(path, error)) {
        TLoadedXml result;
        result.Error = LoadMessage(error, 0, "");
        return result;
    }
    TFileSource source(file, &progress);
    TInputFile again;
    TLoadedXml result = Parse(source, path, [&]() -> std::unique_ptr<TByteSource> {
        std::string ignored;
        return again.Open(path, ignored) ? std::make_unique<TFileSource>(again) : nullptr;
    });
    if (source.Stopped())
        throw TStopped();
    if (!result.Doc && !file.ReadError().empty())
        result.Error = LoadMessage("The file cannot be read: " + file.ReadError(), 0, "");
    return result;
}

TLoadedXml LoadXmlBytes(const std::string& bytes, const std::string& url)
{
    TMemorySource source(bytes);
    return Parse(source, url,
                 [&bytes]() -> std::unique_ptr<TByteSource> { return std::make_unique<TMemorySource>(bytes); });
}

std::optional<TSourceRange> RecordedRange(xmlNodePtr element)
{
    if (element == nullptr || element->type != XML_ELEMENT_NODE || element->_private == nullptr ||
        element->psvi == nullptr)
        return std::nullopt;
    return TSourceRange{reinterpret_cast<size_t>(element->_private) - 1, reinterpret_cast<size_t>(element->psvi) - 1};
}

std::optional<size_t> RecordedBegin(xmlNodePtr element)
{
    if (element == nullptr || element->type != XML_ELEMENT_NODE || element->_private == nullptr)
        return std::nullopt;
    return reinterpret_cast<size_t>(element->_private) - 1;
}

void FreeEnded(xmlNodePtr element)
{
    while (element->prev != nullptr) {
        xmlNodePtr before = element->prev;
        xmlUnlinkNode(before);
        xmlFreeNode(before);
    }
    xmlUnlinkNode(element);
    xmlFreeNode(element);
}

struct TPushLoad::TState
{
    TParseState Parse;
    TContextPtr Context{nullptr, xmlFreeParserCtxt};
    std::string Url;
    std::string Head;
    TReopen Reopen;
    std::unique_ptr<TInputFile> Again; // the file read again for the failing line
};

TPushLoad::TPushLoad(const std::string& path, TElementEvents events)
    : FEvents(std::move(events)), FState(std::make_unique<TState>())
{
    InitXmlService();
    PrepareThread();
    FState->Url = path;
    FState->Parse.Events = &FEvents;
    FState->Reopen = [this]() -> std::unique_ptr<TByteSource> {
        std::string ignored;
        FState->Again = std::make_unique<TInputFile>();
        return FState->Again->Open(FState->Url, ignored) ? std::make_unique<TFileSource>(*FState->Again) : nullptr;
    };
}

TPushLoad::~TPushLoad()
{
    // A load given up before Finish leaves its tree with the parser, which never frees it.
    if (FState->Context && FState->Context->myDoc != nullptr)
        xmlFreeDoc(FState->Context->myDoc);
}

bool TPushLoad::Feed(std::string_view bytes, bool last)
{
    if (!FState->Context) {
        // The first bytes tell the parser the encoding; it is created with them.
        FState->Context.reset(xmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, FState->Url.c_str()));
        if (!FState->Context)
            return false;
        InstallPolicy(FState->Context.get(), FState->Parse);
        xmlCtxtUseOptions(FState->Context.get(), SafeOptions);
    }
    if (FState->Head.size() < 64)
        FState->Head.append(bytes.substr(0, 64 - FState->Head.size()));
    xmlParseChunk(FState->Context.get(), bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0);
    return !FState->Parse.Fatal && FState->Context->errNo != XML_ERR_USER_STOP;
}

void TPushLoad::SkipContent()
{
    FState->Parse.SkipAsked = true;
}

void TPushLoad::FollowContent(IContentEvents& events)
{
    FState->Parse.FollowAsked = &events;
}

void TPushLoad::Stop()
{
    if (FState->Context)
        xmlStopParser(FState->Context.get());
}

xmlDocPtr TPushLoad::Document() const
{
    return FState->Context ? FState->Context->myDoc : nullptr;
}

std::string TPushLoad::Decoder() const
{
    const xmlParserCtxtPtr ctxt = FState->Context.get();
    if (ctxt == nullptr || ctxt->input == nullptr || ctxt->input->buf == nullptr ||
        ctxt->input->buf->encoder == nullptr)
        return {};
    return ctxt->input->buf->encoder->name ? ctxt->input->buf->encoder->name : "";
}

TLoadedXml TPushLoad::Finish()
{
    if (!FState->Context) {
        TLoadedXml result;
        result.Error = LoadMessage("The document has no root element", 1, "");
        return result;
    }
    TXmlDocPtr doc(FState->Context->myDoc);
    FState->Context->myDoc = nullptr;
    TLoadedXml result = Judge(FState->Context.get(), FState->Parse, std::move(doc), FState->Head, FState->Reopen);
    if (!result.Doc && FState->Parse.EndedEarly) {
        // An input that ends too early ("Document is empty", "Premature end of data in tag ..."): the parser that
        // loads whole documents reads it again, only checking, and says it as the tree's load does.
        if (const std::unique_ptr<TByteSource> again = FState->Reopen()) {
            TLoadedXml checked = Parse(*again, FState->Url, FState->Reopen, false);
            if (!checked.Error.empty()) {
                result.Error = std::move(checked.Error);
                result.ErrorColumn = checked.ErrorColumn;
                result.ErrorMark = checked.ErrorMark;
            }
        }
    }
    return result;
}

void DeclareUnreadEntities(xmlDocPtr doc, xmlNodePtr top)
{
    const xmlDtdPtr dtd = doc != nullptr ? doc->intSubset : nullptr;
    if (dtd == nullptr || (dtd->ExternalID == nullptr && dtd->SystemID == nullptr))
        return; // without an external DTD every reference was declared, or the load failed
    const bool xhtml =
        dtd->ExternalID != nullptr && xmlStrstr(dtd->ExternalID, reinterpret_cast<const xmlChar*>("//DTD XHTML"));
    const auto declare = [&](xmlNodePtr reference) {
        if (xmlGetDocEntity(doc, reference->name) != nullptr)
            return;
        if (doc->extSubset == nullptr && xmlNewDtd(doc, dtd->name, nullptr, nullptr) == nullptr)
            throw TGeneralError("Out of memory");
        std::string value = "&" + std::string(reinterpret_cast<const char*>(reference->name)) + ";";
        if (const htmlEntityDesc* known = xhtml ? htmlEntityLookup(reference->name) : nullptr) {
            xmlChar utf8[8] = {};
            const int length = xmlCopyChar(0, utf8, static_cast<int>(known->value));
            value.assign(reinterpret_cast<const char*>(utf8), static_cast<size_t>(std::max(length, 0)));
        }
        const auto* content = reinterpret_cast<const xmlChar*>(value.c_str());
        xmlEntityPtr entity =
            xmlAddDtdEntity(doc, reference->name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr, content);
        xmlNodePtr text = entity != nullptr ? xmlNewDocText(doc, content) : nullptr;
        if (text == nullptr)
            throw TGeneralError("Out of memory");
        // The text that a reference's string value reads; owned and freed by the declaration. The references stay
        // unlinked from it, so no axis reaches it.
        text->parent = reinterpret_cast<xmlNodePtr>(entity);
        entity->children = entity->last = text;
        entity->owner = 1;
    };
    // Depth-first, document order, without recursion.
    const xmlNodePtr root = top != nullptr ? top : xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root; node != nullptr;) {
        if (node->type == XML_ENTITY_REF_NODE && node->children == nullptr)
            declare(node);
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr)
            node = node->children;
        else {
            while (node != nullptr && node != root && node->next == nullptr)
                node = node->parent;
            node = node == nullptr || node == root ? nullptr : node->next;
        }
    }
}

void ForgetUnreadEntities(xmlDocPtr doc)
{
    if (doc == nullptr || doc->extSubset == nullptr)
        return;
    xmlFreeDtd(doc->extSubset);
    doc->extSubset = nullptr;
}
