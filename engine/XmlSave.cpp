#include "XmlSave.h"

#include "Errors.h"
#include "FileIo.h"
#include "ScopeGuard.h"
#include "XmlService.h"

#include <libxml/xmlsave.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

int AppendToString(void* context, const char* buffer, int length)
{
    // The context must be the std::string that collects the output. Returning the full length
    // reports success; libxml2 takes a negative result as a failed write.
    static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(length));
    return length;
}

int NoClose(void*)
{
    // The context belongs to the caller, so closing releases nothing and reports success.
    return 0;
}

// libxml2 2.9 writes namespace URIs into xmlns attributes without escaping them: a valid URI such as
// "http://h/?a=1&b=2" comes out as a bare '&' and the saved file no longer loads. For one save, such URIs are
// swapped for their escaped form (written as is) and restored afterwards.
class TEscapedNamespaces
{
public:
    explicit TEscapedNamespaces(xmlDocPtr doc) : TEscapedNamespaces(xmlDocGetRootElement(doc)) {}
    // The declarations in top and below it.
    explicit TEscapedNamespaces(xmlNodePtr top)
    {
        for (xmlNodePtr node = top; node != nullptr;) {
            if (node->type == XML_ELEMENT_NODE)
                for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next)
                    if (ns->href != nullptr && std::strpbrk(reinterpret_cast<const char*>(ns->href), "&<\"\r\n\t"))
                        FSwapped.push_back({ns, ns->href, Escape(reinterpret_cast<const char*>(ns->href))});
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr)
                node = node->children;
            else {
                while (node != nullptr && node != top && node->next == nullptr)
                    node = node->parent;
                node = node == nullptr || node == top ? nullptr : node->next;
            }
        }
        for (auto& swap : FSwapped)
            swap.Ns->href = reinterpret_cast<const xmlChar*>(swap.Escaped.c_str());
    }
    ~TEscapedNamespaces()
    {
        for (const auto& swap : FSwapped)
            swap.Ns->href = swap.Original;
    }
    TEscapedNamespaces(const TEscapedNamespaces&) = delete;
    TEscapedNamespaces& operator=(const TEscapedNamespaces&) = delete;

private:
    static std::string Escape(const char* uri)
    {
        std::string text;
        for (; *uri != 0; ++uri)
            switch (*uri) {
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '"':
                text += "&quot;";
                break;
            // Line breaks and tabs become character references, because a parser turns the raw
            // characters in an attribute value into spaces.
            case '\r':
                text += "&#13;";
                break;
            case '\n':
                text += "&#10;";
                break;
            case '\t':
                text += "&#9;";
                break;
            default:
                text += *uri;
            }
        return text;
    }
    struct TSwap
    {
        xmlNsPtr Ns;
        // Still owned by the tree; held here only for the way back.
        const xmlChar* Original;
        // Owns the bytes that Ns->href points to during the save.
        std::string Escaped;
    };
    std::vector<TSwap> FSwapped;
};

// Where serialised bytes go: libxml2's write callback and its context.
struct TOutputSink
{
    xmlOutputWriteCallback Write;
    void* Context;
};

void SerializeTo(xmlDocPtr doc, const char* encoding, int options, TOutputSink sink)
{
    InitXmlService();
    PrepareThread();
    // Lives to the end of the function, so the URIs are restored on the throwing paths too.
    const TEscapedNamespaces escaped(doc);
    xmlSaveCtxtPtr save = xmlSaveToIO(sink.Write, NoClose, sink.Context, encoding, options);
    // No context is made when libxml2 has no handler for the encoding name.
    if (save == nullptr)
        throw TGeneralError(std::string("Cannot write the document in the encoding \"") + (encoding ? encoding : "") +
                            "\"");
    const long written = xmlSaveDoc(save, doc);
    // Closed before either result is judged, so the context is freed even after a failed write.
    // Closing also flushes buffered bytes, so a sink's failure may first show here.
    const int closed = xmlSaveClose(save);
    if (written < 0 || closed < 0)
        throw TGeneralError(std::string("Cannot write the document in the encoding \"") + (encoding ? encoding : "") +
                            "\"");
}

std::string Serialize(xmlDocPtr doc, const char* encoding, int options)
{
    std::string bytes;
    SerializeTo(doc, encoding, options, {AppendToString, &bytes});
    return bytes;
}

// The document as a save writes it, into a sink. No encoding declared: UTF-8 (libxml2 would otherwise escape
// every non-ASCII character) under the declaration as it was, without an encoding.
void SerializeDocumentTo(xmlDocPtr doc, bool withDeclaration, TOutputSink sink)
{
    // Without XML_SAVE_NO_XHTML, libxml2 would switch to XHTML output rules for a document with an
    // XHTML DOCTYPE.
    const int options = XML_SAVE_FORMAT | XML_SAVE_NO_XHTML;
    if (doc->encoding != nullptr) {
        SerializeTo(doc, reinterpret_cast<const char*>(doc->encoding),
                    options | (withDeclaration ? 0 : XML_SAVE_NO_DECL), sink);
        return;
    }
    if (withDeclaration) {
        std::string declaration = "<?xml version=\"";
        declaration += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
        declaration += "\"";
        // Other values mean that the source gave no standalone, so none is written. Version 1.0
        // with standalone 1 gives <?xml version="1.0" standalone="yes"?>.
        if (doc->standalone == 0 || doc->standalone == 1)
            declaration += doc->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
        declaration += "?>\n";
        // Goes to the sink directly, ahead of anything libxml2 writes, so its result has to be
        // checked here.
        if (sink.Write(sink.Context, declaration.data(), static_cast<int>(declaration.size())) < 0)
            throw TGeneralError("The document could not be written");
    }
    // XML_SAVE_NO_DECL holds in both cases: the declaration is either written already or not
    // wanted.
    SerializeTo(doc, "UTF-8", options | XML_SAVE_NO_DECL, sink);
}

std::string SerializeWithoutDeclaration(xmlDocPtr doc)
{
    return Serialize(doc, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_XHTML | XML_SAVE_NO_DECL);
}

void AppendNodeText(std::string& out, xmlDocPtr doc, xmlNodePtr node, int level)
{
    InitXmlService();
    PrepareThread();
    const TEscapedNamespaces escaped(node);
    xmlOutputBufferPtr buffer =
        xmlOutputBufferCreateIO(AppendToString, NoClose, &out, xmlFindCharEncodingHandler("UTF-8"));
    if (buffer == nullptr)
        throw TGeneralError("Out of memory while writing the duplicate report");
    xmlNodeDumpOutput(buffer, doc, node, level, 1, "UTF-8");
    if (xmlOutputBufferClose(buffer) < 0)
        throw TGeneralError("The duplicate report could not be written");
}

const char* const ListedNodesMark = "vandrel:listed-nodes";

} // namespace

TReportFrame SerializeReportFrame(xmlDocPtr report, xmlNodePtr attach)
{
    // A mark where the listed nodes go, its line replaced by them.
    xmlNodePtr mark = xmlAddChild(attach, xmlNewDocComment(report, reinterpret_cast<const xmlChar*>(ListedNodesMark)));
    const TScopeGuard dropMark([mark] {
        xmlUnlinkNode(mark);
        xmlFreeNode(mark);
    });
    const std::string chain = SerializeWithoutDeclaration(report);
    const std::string marker = std::string("<!--") + ListedNodesMark + "-->";
    const size_t at = chain.find(marker);
    if (at == std::string::npos)
        throw TGeneralError("The duplicate report could not be built");
    const size_t lineStart = chain.rfind('\n', at) == std::string::npos ? 0 : chain.rfind('\n', at) + 1;
    const size_t lineEnd = chain.find('\n', at);
    return {chain.substr(0, lineStart), chain.substr(lineStart, at - lineStart),
            lineEnd == std::string::npos ? std::string() : chain.substr(lineEnd + 1)};
}

void AppendListedNode(std::string& out, const TReportFrame& frame, xmlDocPtr doc, xmlNodePtr node)
{
    out += frame.Indent;
    AppendNodeText(out, doc, node, static_cast<int>(frame.Indent.size() / 2));
    out += '\n';
}

std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration)
{
    std::string bytes;
    SerializeDocumentTo(doc, withDeclaration, {AppendToString, &bytes});
    return bytes;
}

std::string SerializeReport(xmlDocPtr report, xmlNodePtr attach, const std::vector<xmlNodePtr>& listed,
                            xmlDocPtr source)
{
    if (listed.empty())
        return SerializeWithoutDeclaration(report);
    const TReportFrame frame = SerializeReportFrame(report, attach);
    std::string text = frame.Head;
    for (xmlNodePtr node : listed)
        AppendListedNode(text, frame, source, node);
    return text + frame.Tail;
}

void WriteDocument(TOutputFile& output, xmlDocPtr doc, bool withDeclaration)
{
    // Streamed straight into the file: a large document is never held twice in memory.
    struct TSink
    {
        TOutputFile& Output;
        std::string Failure;
        static int Write(void* context, const char* buffer, int length)
        {
            auto* sink = static_cast<TSink*>(context);
            try {
                sink->Output.Write(buffer, static_cast<size_t>(length));
                return length;
            } catch (const TGeneralError& error) {
                sink->Failure = error.what();
                return -1;
            }
        }
    } sink{output, {}};
    try {
        SerializeDocumentTo(doc, withDeclaration, {TSink::Write, &sink});
    } catch (const TGeneralError&) {
        if (!sink.Failure.empty())
            throw TGeneralError(sink.Failure);
        throw;
    }
}
