#include "KeyReader.h"

#include "EchoText.h"
#include "NodeFacts.h"
#include "RemoverUnit.h"
#include "XPathRunner.h"

#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const char* C(const xmlChar* text)
{
    return reinterpret_cast<const char*>(text);
}

int ErrorPosition(const TGeneralError& error)
{
    const auto* xpath = dynamic_cast<const TXPathError*>(&error);
    return xpath ? xpath->Position : -1;
}

std::string_view TrimmedControls(std::string_view text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

void TrimControls(std::string& text)
{
    text = std::string(TrimmedControls(text));
}

std::string NodeContent(xmlNodePtr node)
{
    TXmlCharPtr content(xmlNodeGetContent(node));
    return content ? C(content.get()) : std::string();
}

} // namespace

// Writes the whole-node key (KeyReader.h) of one node, depth first without recursion, or of an element told
// piece by piece (OpenElement, Text, CloseElement).
class TWholeNodeWriter
{
public:
    TWholeNodeWriter(std::string& out, bool trim) : FOut(out), FTrim(trim) {}

    void Node(xmlNodePtr node)
    {
        switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            Tree(node);
            break;
        case XML_ATTRIBUTE_NODE:
            Attribute(reinterpret_cast<xmlAttrPtr>(node));
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
            Characters(node);
            FlushRun();
            break;
        case XML_COMMENT_NODE:
            FOut += '!';
            Quoted(node->content ? C(node->content) : "");
            break;
        case XML_PI_NODE:
            FOut += '?';
            Escaped(C(node->name));
            Quoted(node->content ? C(node->content) : "");
            break;
        case XML_NAMESPACE_DECL: {
            // XPath hands out namespace nodes as xmlNs copies.
            const auto* ns = reinterpret_cast<xmlNsPtr>(node);
            FOut += '#';
            Escaped(ns->prefix ? C(ns->prefix) : "");
            Quoted(ns->href ? C(ns->href) : "");
            break;
        }
        default: // the DTD and the like: their kind and text
            FOut += '%';
            FOut += std::to_string(node->type);
            Quoted(NodeContent(node));
            break;
        }
    }

    // An element built with its attributes, whose content comes as Text and further elements.
    void OpenElement(xmlNodePtr element)
    {
        FlushRun();
        Open(element);
    }

    // An element of content that is not built, as the parser read its start tag.
    void OpenElement(const TContentElement& element)
    {
        FlushRun();
        FOut += '(';
        Name(element.Uri ? C(element.Uri) : "", C(element.Local));
        FOrder.clear();
        for (ptrdiff_t index = 0; index < element.AttributeCount; ++index)
            FOrder.push_back(element.Attributes + 5 * index);
        // libxml2's five pointers: local name, prefix, URI, value, end of the value.
        std::sort(FOrder.begin(), FOrder.end(), [](const xmlChar** a, const xmlChar** b) {
            return AttributeBefore(a[2] ? C(a[2]) : "", C(a[0]), b[2] ? C(b[2]) : "", C(b[0]));
        });
        for (const xmlChar** attribute : FOrder)
            AttributeText(attribute[2] ? C(attribute[2]) : "", C(attribute[0]),
                          std::string_view(C(attribute[3]), static_cast<size_t>(attribute[4] - attribute[3])));
    }

    // Character data that does not outlive the call. Untrimmed, it goes straight into the key.
    void Text(std::string_view text)
    {
        if (text.empty())
            return;
        if (!FTrim) {
            if (!FRunOpen)
                FOut += '"';
            FRunOpen = true;
            Escaped(text);
            return;
        }
        if (FRunView.data() != FRun.data())
            FRun.assign(FRunView);
        FRun += text;
        FRunView = FRun;
    }

    void CloseElement()
    {
        FlushRun();
        FOut += ')';
    }

private:
    // The marks escaped in names, values and text: the backslash, the quote and the closing brace.
    static bool IsMark(char c) { return c == '\\' || c == '"' || c == '}'; }

    // Whether one of eight bytes is a mark: a byte of the word is zero after an exclusive or with the mark in
    // every byte.
    static bool HasMark(uint64_t word)
    {
        constexpr uint64_t Ones = 0x0101010101010101ULL;
        constexpr uint64_t Highs = 0x8080808080808080ULL;
        const auto hasZero = [](uint64_t value) { return ((value - Ones) & ~value & Highs) != 0; };
        return hasZero(word ^ (Ones * '\\')) || hasZero(word ^ (Ones * '"')) || hasZero(word ^ (Ones * '}'));
    }

    static bool IsCharacterData(xmlNodePtr node)
    {
        return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE || node->type == XML_ENTITY_REF_NODE;
    }

    // Attributes in any order are the same attributes: sorted by namespace, then local name.
    static bool AttributeBefore(const char* uriA, const char* localA, const char* uriB, const char* localB)
    {
        const int byUri = std::strcmp(uriA, uriB);
        return byUri != 0 ? byUri < 0 : std::strcmp(localA, localB) < 0;
    }

    // The element or document and everything below it; comments and processing instructions leave no mark, so
    // the text on both sides of one is one run.
    void Tree(xmlNodePtr top)
    {
        xmlNodePtr node = top;
        for (;;) {
            if (node == top || node->type == XML_ELEMENT_NODE) {
                FlushRun();
                Open(node);
                if (node->children != nullptr) {
                    node = node->children;
                    continue;
                }
                FOut += ')';
            } else if (IsCharacterData(node))
                Characters(node);
            while (node != top && node->next == nullptr) {
                node = node->parent;
                FlushRun();
                FOut += ')';
            }
            if (node == top)
                return;
            node = node->next;
        }
    }

    void Open(xmlNodePtr node)
    {
        FOut += '(';
        if (node->type != XML_ELEMENT_NODE) {
            FOut += '/';
            return;
        }
        Name(UriOf(node->ns), C(node->name));
        xmlAttrPtr first = node->properties;
        if (first == nullptr)
            return;
        if (first->next == nullptr) {
            Attribute(first);
            return;
        }
        std::vector<xmlAttrPtr> attributes;
        for (xmlAttrPtr attribute = first; attribute != nullptr; attribute = attribute->next)
            attributes.push_back(attribute);
        std::sort(attributes.begin(), attributes.end(), [](xmlAttrPtr a, xmlAttrPtr b) {
            return AttributeBefore(UriOf(a->ns), C(a->name), UriOf(b->ns), C(b->name));
        });
        for (const xmlAttrPtr attribute : attributes)
            Attribute(attribute);
    }

    static const char* UriOf(xmlNsPtr ns) { return ns != nullptr && ns->href != nullptr ? C(ns->href) : ""; }

    void Name(const char* uri, const char* local)
    {
        FOut += '{';
        Escaped(uri);
        FOut += '}';
        Escaped(local);
    }

    void Attribute(xmlAttrPtr attribute)
    {
        const xmlNodePtr child = attribute->children;
        if (child != nullptr && child->next == nullptr && child->type == XML_TEXT_NODE && child->content != nullptr)
            AttributeText(UriOf(attribute->ns), C(attribute->name), C(child->content));
        else
            AttributeText(UriOf(attribute->ns), C(attribute->name),
                          NodeContent(reinterpret_cast<xmlNodePtr>(attribute)));
    }

    void AttributeText(const char* uri, const char* local, std::string_view value)
    {
        FOut += '@';
        Name(uri, local);
        Value(value);
    }

    // A run of one text node is read where it stands; only a run of several is copied together.
    void Characters(xmlNodePtr node)
    {
        if (node->type != XML_ENTITY_REF_NODE && node->content == nullptr)
            return;
        if (node->type != XML_ENTITY_REF_NODE && FRunView.empty()) {
            FRunView = C(node->content);
            return;
        }
        if (FRunView.data() != FRun.data())
            FRun.assign(FRunView);
        if (node->type == XML_ENTITY_REF_NODE)
            FRun += NodeContent(node); // what the entity stands for, as the element's text has it
        else
            FRun += C(node->content);
        FRunView = FRun;
    }

    void FlushRun()
    {
        if (FRunOpen) {
            FOut += '"';
            FRunOpen = false;
        }
        if (FRunView.empty())
            return;
        const std::string_view run = FTrim ? TrimmedControls(FRunView) : FRunView;
        if (!run.empty())
            Quoted(run);
        FRun.clear();
        FRunView = {};
    }

    void Value(std::string_view value) { Quoted(FTrim ? TrimmedControls(value) : value); }

    void Quoted(std::string_view text)
    {
        FOut += '"';
        Escaped(text);
        FOut += '"';
    }

    void Escaped(std::string_view text)
    {
        // Eight bytes at a time while none is a mark, and the stretches between marks appended whole.
        size_t from = 0;
        size_t at = 0;
        for (uint64_t word = 0; at + sizeof word <= text.size(); at += sizeof word) {
            std::memcpy(&word, text.data() + at, sizeof word);
            if (HasMark(word))
                break;
        }
        for (; at < text.size(); ++at)
            if (IsMark(text[at])) {
                FOut.append(text, from, at - from);
                FOut += '\\';
                from = at;
            }
        FOut.append(text, from, std::string_view::npos);
    }

    std::string& FOut;
    bool FTrim;
    std::string FRun;                    // character data since the last element boundary, when it is of several nodes
    std::string_view FRunView;           // that character data, in FRun or in the one node it is
    std::vector<const xmlChar**> FOrder; // the attributes of a start tag, sorted
    bool FRunOpen = false;               // untrimmed character data told piece by piece is being written, quoted
};

std::string WholeNodeKey(xmlNodePtr node, bool trim)
{
    // Written into a buffer that keeps its size from candidate to candidate, then copied once at its length.
    thread_local std::string scratch;
    scratch.clear();
    TWholeNodeWriter(scratch, trim).Node(node);
    return scratch;
}

TWholeNodeKeyWriter::TWholeNodeKeyWriter(bool trim)
    : FTrim(trim), FWriter(std::make_unique<TWholeNodeWriter>(FKey, trim))
{
}

TWholeNodeKeyWriter::~TWholeNodeKeyWriter() = default;

void TWholeNodeKeyWriter::Begin(xmlNodePtr element)
{
    FKey.clear();
    FWriter->OpenElement(element);
}

void TWholeNodeKeyWriter::Start(const TContentElement& element)
{
    FWriter->OpenElement(element);
}

void TWholeNodeKeyWriter::End()
{
    FWriter->CloseElement();
}

void TWholeNodeKeyWriter::Text(std::string_view text)
{
    FWriter->Text(text);
}

std::string_view TWholeNodeKeyWriter::Finish()
{
    FWriter->CloseElement();
    return FTrim ? TrimmedControls(FKey) : std::string_view(FKey);
}

TSelectionError CandidateSelectionError(const TGeneralError& error, const std::string& nodeXPath)
{
    const std::string message = error.what();
    TSelectionError selection("Error occur while select nodes:        \r\rMessage:" + EchoText(message).Text +
                                  "\rXPath:" + EchoText(nodeXPath).Text,
                              false, nodeXPath, message, ErrorPosition(error));
    const auto* xpath = dynamic_cast<const TXPathError*>(&error);
    selection.UndefinedPrefix = xpath != nullptr && xpath->UndefinedPrefix;
    return selection;
}

TSelectionError KeySelectionError(const TGeneralError& error, xmlNodePtr candidate, const std::string& keyXPath)
{
    const std::string message = error.what();
    TSelectionError selection("Error occur while select node key:        \r\rMessage:" + EchoText(message).Text +
                                  "\rCurrent node name:" + EchoText(NodeName(candidate)).Text +
                                  "\rKey XPath:" + EchoText(keyXPath).Text,
                              true, keyXPath, message, ErrorPosition(error));
    const auto* xpath = dynamic_cast<const TXPathError*>(&error);
    selection.UndefinedPrefix = xpath != nullptr && xpath->UndefinedPrefix;
    return selection;
}

// The common key expressions, ".", "@name" and "name", answered without an XPath evaluation per candidate where
// the answer is certainly the first node XPath would select: for "." on any candidate but a namespace node, for
// "@name" and "name" on element candidates. Un-prefixed names match as libxml2's name test does (an element
// without a namespace; an attribute without a namespace or its prefix). Anything else (prefixes, predicates, white
// space, non-ASCII names, other candidate types) goes through XPath.
class TSimpleKey
{
public:
    explicit TSimpleKey(const std::string& expression)
    {
        if (expression == ".")
            FKind = TKind::Self;
        else if (expression.size() > 1 && expression[0] == '@' && IsSimpleName(expression.substr(1))) {
            FKind = TKind::Attribute;
            FName = expression.substr(1);
        } else if (IsSimpleName(expression)) {
            FKind = TKind::Child;
            FName = expression;
        }
    }

    // The key node the expression selects from candidate (null when it selects nothing), or nothing when only
    // XPath can tell.
    std::optional<xmlNodePtr> Select(xmlNodePtr candidate) const
    {
        switch (FKind) {
        case TKind::Self:
            if (candidate->type == XML_NAMESPACE_DECL) // XPath hands out a copy of it
                return std::nullopt;
            return candidate;
        case TKind::Attribute:
            if (candidate->type != XML_ELEMENT_NODE)
                return std::nullopt;
            return reinterpret_cast<xmlNodePtr>(FirstAttribute(candidate));
        case TKind::Child:
            if (candidate->type != XML_ELEMENT_NODE)
                return std::nullopt;
            return FirstChild(candidate);
        case TKind::None:
            break;
        }
        return std::nullopt;
    }

    bool IsAttribute() const { return FKind == TKind::Attribute; }

private:
    enum class TKind
    {
        None,
        Self,
        Attribute,
        Child
    };

    static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    static bool IsSimpleName(const std::string& name)
    {
        if (name.empty() || !(IsAsciiLetter(name[0]) || name[0] == '_'))
            return false;
        return std::all_of(name.begin(), name.end(), [](char c) {
            return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        });
    }

    xmlAttrPtr FirstAttribute(xmlNodePtr element) const
    {
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
            if ((attribute->ns == nullptr || attribute->ns->prefix == nullptr) &&
                std::strcmp(C(attribute->name), FName.c_str()) == 0)
                return attribute;
        return nullptr;
    }

    xmlNodePtr FirstChild(xmlNodePtr parent) const
    {
        for (xmlNodePtr child = parent->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE && child->ns == nullptr &&
                std::strcmp(C(child->name), FName.c_str()) == 0)
                return child;
        return nullptr;
    }

    TKind FKind = TKind::None;
    std::string FName;
};

TKeyReader::TKeyReader(TXPathRunner& runner, const std::string& keyXPath, bool trim)
    : FRunner(runner), FExpression(keyXPath.empty() ? "." : keyXPath), FTrim(trim),
      FWholeNode(FExpression == std::string(FunctionPrefix) + ":node(.)" ||
                 FExpression == std::string(FunctionPrefix) + ":node()"),
      FCompiled(runner.Compile(FExpression)), FSimple(std::make_unique<const TSimpleKey>(FExpression))
{
}

TKeyReader::~TKeyReader() = default;

bool TKeyReader::ReadsOnlyAttributes() const
{
    return FSimple->IsAttribute();
}

bool TKeyReader::IsWholeNodeKey(xmlNodePtr candidate) const
{
    // XPath hands out namespace nodes as copies; a document that binds v calls no function of ours.
    return FWholeNode && candidate->type != XML_NAMESPACE_DECL && FRunner.HoldsFunctionPrefix();
}

std::string TKeyReader::Key(xmlNodePtr candidate) const
{
    if (const std::optional<xmlNodePtr> keyNode = FSimple->Select(candidate))
        return *keyNode ? TDuplicateEngine::GetNodeKey(*keyNode, FTrim) : std::string();
    if (IsWholeNodeKey(candidate)) {
        std::string key = WholeNodeKey(candidate, FTrim);
        if (FTrim)
            TrimControls(key);
        return key;
    }
    try {
        const TXPathObjectPtr value = FRunner.Evaluate(FCompiled.get(), candidate, FTrim);
        switch (value->type) {
        case XPATH_NODESET:
            if (value->nodesetval && value->nodesetval->nodeNr > 0)
                return TDuplicateEngine::GetNodeKey(value->nodesetval->nodeTab[0], FTrim);
            return {};
        case XPATH_STRING:
        case XPATH_NUMBER:
        case XPATH_BOOLEAN: {
            const TXmlCharPtr text(value->type == XPATH_STRING ? nullptr : xmlXPathCastToString(value.get()));
            const xmlChar* string = value->type == XPATH_STRING ? value->stringval : text.get();
            std::string key = string ? C(string) : "";
            if (FTrim)
                TrimControls(key);
            return key;
        }
        default:
            throw TGeneralError("Expression does not evaluate to a node-set, string, number or boolean");
        }
    } catch (const TGeneralError& error) {
        throw KeySelectionError(error, candidate, FExpression);
    }
}

std::string TDuplicateEngine::GetNodeKey(xmlNodePtr keyNode, bool trim)
{
    std::string key;
    if (keyNode->type == XML_NAMESPACE_DECL) {
        // XPath hands out namespace nodes as xmlNs copies: they have no children to read.
        const auto* ns = reinterpret_cast<xmlNsPtr>(keyNode);
        key = ns->href ? C(ns->href) : "";
    } else if (keyNode->type == XML_ATTRIBUTE_NODE) {
        xmlNodePtr child = keyNode->children;
        key = child && !child->next && child->type == XML_TEXT_NODE && child->content ? C(child->content)
                                                                                      : NodeContent(keyNode);
    } else {
        xmlNodePtr child = keyNode->children;
        if (child && !child->next && child->type == XML_TEXT_NODE && child->content)
            key = C(child->content);
        if (key.empty() && keyNode->type != XML_DTD_NODE)
            key = NodeContent(keyNode);
    }
    if (trim)
        TrimControls(key);
    return key;
}
