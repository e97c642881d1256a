// Reading candidates' keys, for the tree's walk and the stream's alike.
#pragma once

#include "Errors.h"
#include "XmlLoad.h"
#include "XmlService.h"

#include <memory>
#include <string>
#include <string_view>

class TXPathRunner;
class TSimpleKey;

// Reads the key of each candidate: the key text of the first node a node-set selects (empty for none), or the
// string value of a string, number or boolean. The common forms (".", "@name", "name", and "v:node(.)" while v
// reaches the engine's functions) are read straight from the tree where the answer is certainly the one XPath gives.
class TKeyReader
{
public:
    // Compiles keyXPath (empty means "."); throws TGeneralError when it does not compile.
    TKeyReader(TXPathRunner& runner, const std::string& keyXPath, bool trim);
    ~TKeyReader();
    TKeyReader(const TKeyReader&) = delete;
    TKeyReader& operator=(const TKeyReader&) = delete;

    // The key of one candidate; throws the key-selection error.
    std::string Key(xmlNodePtr candidate) const;
    // The key of an element candidate reads nothing but the element's own attributes.
    bool ReadsOnlyAttributes() const;
    // The key of this candidate is its whole-node key (WholeNodeKey), trimmed with the key's trim option.
    bool IsWholeNodeKey(xmlNodePtr candidate) const;
    const std::string& Expression() const { return FExpression; }

private:
    TXPathRunner& FRunner;
    std::string FExpression;
    bool FTrim;
    bool FWholeNode; // the expression is v:node(.) or v:node()
    TXPathCompPtr FCompiled;
    std::unique_ptr<const TSimpleKey> FSimple;
};

// The whole-node key (v:node): a text that two nodes share exactly when they are equal as XML. An element is "("
// and its name as {namespace}local, its attributes sorted by that name, each as @{namespace}local"value", its
// children in order, and ")": child elements so, and each run of character data between them (text, CDATA and
// entity references as their text, comments and processing instructions leaving no mark) as "text"; a backslash
// escapes every backslash, quote and closing brace of names, values and text. A document is "(/" and its children
// and ")", an attribute as above, a text node as a run, a comment !"text", a processing instruction ?target"data",
// a namespace node #prefix"uri". With trim, values and runs are trimmed as keys are, and runs left empty go.
std::string WholeNodeKey(xmlNodePtr node, bool trim);

class TWholeNodeWriter;

// The whole-node key of an element whose content is read but not built (TPushLoad::FollowContent): Begin with the
// element and its attributes, then its content as it is read; Finish gives the text that WholeNodeKey gives the
// element once built, trimmed as a key is with trim.
class TWholeNodeKeyWriter
{
public:
    explicit TWholeNodeKeyWriter(bool trim);
    ~TWholeNodeKeyWriter();
    TWholeNodeKeyWriter(const TWholeNodeKeyWriter&) = delete;
    TWholeNodeKeyWriter& operator=(const TWholeNodeKeyWriter&) = delete;

    void Begin(xmlNodePtr element);
    void Start(const TContentElement& element);
    void End();
    void Text(std::string_view text);
    // Valid until the next Begin.
    std::string_view Finish();

private:
    bool FTrim;
    std::string FKey;
    std::unique_ptr<TWholeNodeWriter> FWriter;
};

// The errors of a candidate XPath and of a key XPath that failed on a candidate (naming it and the expression).
TSelectionError CandidateSelectionError(const TGeneralError& error, const std::string& nodeXPath);
TSelectionError KeySelectionError(const TGeneralError& error, xmlNodePtr candidate, const std::string& keyXPath);
