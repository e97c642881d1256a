#include "KeyReader.h"

#include "EchoText.h"
#include "NodeFacts.h"
#include "RemoverUnit.h"
#include "XPathRunner.h"

#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cstring>
#include <optional>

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

void TrimControls(std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    text = text.substr(begin, end - begin);
}

std::string NodeContent(xmlNodePtr node)
{
    TXmlCharPtr content(xmlNodeGetContent(node));
    return content ? C(content.get()) : std::string();
}

} // namespace

TSelectionError CandidateSelectionError(const TGeneralError& error, const std::string& nodeXPath)
{
    const std::string message = error.what();
    return {"Error occur while select nodes:        \r\rMessage:" + EchoText(message).Text +
                "\rXPath:" + EchoText(nodeXPath).Text,
            false, nodeXPath, message, ErrorPosition(error)};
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
      FCompiled(runner.Compile(FExpression)), FSimple(std::make_unique<const TSimpleKey>(FExpression))
{
}

TKeyReader::~TKeyReader() = default;

bool TKeyReader::ReadsOnlyAttributes() const
{
    return FSimple->IsAttribute();
}

std::string TKeyReader::Key(xmlNodePtr candidate) const
{
    if (const std::optional<xmlNodePtr> keyNode = FSimple->Select(candidate))
        return *keyNode ? TDuplicateEngine::GetNodeKey(*keyNode, FTrim) : std::string();
    try {
        const TXPathObjectPtr value = FRunner.Evaluate(FCompiled.get(), candidate);
        switch (value->type) {
        case XPATH_NODESET:
            if (value->nodesetval && value->nodesetval->nodeNr > 0)
                return TDuplicateEngine::GetNodeKey(value->nodesetval->nodeTab[0], FTrim);
            return {};
        case XPATH_STRING:
        case XPATH_NUMBER:
        case XPATH_BOOLEAN: {
            const TXmlCharPtr text(xmlXPathCastToString(value.get()));
            std::string key = text ? C(text.get()) : "";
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
