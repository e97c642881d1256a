#include "XmlService.h"

#include "RemoverUnit.h"

#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpathInternals.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

mode_t ProcessUmask = 022;

xmlParserInputPtr DenyExternalEntity(const char*, const char*, xmlParserCtxtPtr)
{
    return nullptr; // nothing outside the document is ever read
}

void SilentGenericError(void*, const char*, ...) {}

// libxml2 keeps error handlers per thread: every thread that parses or evaluates gets a silent generic sink.
void PrepareThread()
{
    thread_local bool prepared = false;
    if (!prepared) {
        xmlSetGenericErrorFunc(nullptr, SilentGenericError);
        prepared = true;
    }
}

std::string TrimMessage(const char* message)
{
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
           });
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

// ---- Loading --------------------------------------------------------------------------------------------

// What the parser's error callback and entity hook report back.
struct TParseState
{
    std::string Message; // first fatal error, else first error of any level
    int Line = 0;
    bool Fatal = false;
    bool Refused = false;
    // The document's own parser. Entity text is parsed by nested parsers that share our callbacks; only the
    // outer one is stopped, since stopping a nested one hides the loop errors libxml2 itself relies on.
    xmlParserCtxtPtr Outer = nullptr;
};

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
    // Namespace errors inside entity text mark only the nested parser as not namespace-well-formed.
    const bool fatal = error->level == XML_ERR_FATAL || undeclared || error->domain == XML_FROM_NAMESPACE;
    if (state->Message.empty() || (fatal && !state->Fatal)) {
        state->Message = TrimMessage(error->message);
        // Inside entity text libxml2 counts lines of that text; the document's line is the outermost input's.
        state->Line = ctxt->inputNr > 1 && ctxt->inputTab[0] ? ctxt->inputTab[0]->line : error->line;
    }
    if (fatal) {
        state->Fatal = true;
        if (ctxt == state->Outer)
            xmlStopParser(ctxt); // nested entity tricks otherwise keep reporting for minutes
    }
}

xmlEntityPtr RefuseExternalEntities(void* userData, const xmlChar* name)
{
    auto* ctxt = static_cast<xmlParserCtxtPtr>(userData);
    xmlEntityPtr entity = xmlSAX2GetEntity(userData, name);
    if (entity != nullptr && (entity->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY ||
                              entity->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)) {
        auto* state = static_cast<TParseState*>(ctxt->_private);
        if (!state->Fatal) {
            state->Message = "External entity '" + std::string(reinterpret_cast<const char*>(name)) +
                             "' is not loaded: external entities are disabled";
            state->Line = ctxt->inputNr > 0 && ctxt->inputTab[0] ? ctxt->inputTab[0]->line : 0;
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

    static int ReadCallback(void* context, char* buffer, int length)
    {
        auto* source = static_cast<TByteSource*>(context);
        const int count = source->Read(buffer, length);
        if (count > 0 && source->Head.size() < 64)
            source->Head.append(buffer, std::min<size_t>(count, 64 - source->Head.size()));
        return count;
    }
    static int CloseCallback(void*) { return 0; }
};

class TFileSource final : public TByteSource
{
public:
    explicit TFileSource(int fd) : FFd(fd) {}
    ~TFileSource() override { ::close(FFd); }
    int Read(char* buffer, int length) override
    {
        for (;;) {
            const ssize_t count = ::read(FFd, buffer, static_cast<size_t>(length));
            if (count >= 0)
                return static_cast<int>(count);
            if (errno != EINTR) {
                ReadErrno = errno;
                return -1;
            }
        }
    }
    int ReadErrno = 0;

private:
    int FFd;
};

class TMemorySource final : public TByteSource
{
public:
    explicit TMemorySource(const std::string& bytes) : FBytes(bytes) {}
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

// A save writes the declaration in the declared encoding too. UTF-7 turns "<?xml" into "+ADw?xml", which no
// parser recognises, so such a document could be loaded but never saved in a form that loads again.
std::string UnsavableEncoding(const char* declared)
{
    if (declared == nullptr)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(declared, &status), ucnv_close);
    if (U_FAILURE(status))
        return {};
    const std::string name = ucnv_getName(converter.get(), &status);
    if (name != "UTF-7" && name != "IMAP-mailbox-name")
        return {};
    return std::string("The encoding \"") + declared + "\" is not supported: a saved copy could not be read back";
}

// Decodes one source line in the document's encoding: replacement characters for bad bytes and NULs.
std::string DecodeLine(const std::string& raw, const std::string& encoding)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(encoding.empty() ? "UTF-8" : encoding.c_str(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        converter = ucnv_open("UTF-8", &status);
    }
    std::unique_ptr<UConverter, decltype(&ucnv_close)> guard(converter, ucnv_close);
    std::u16string units(raw.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(converter, units.data(), static_cast<int32_t>(units.size()), raw.data(),
                                         static_cast<int32_t>(raw.size()), &status);
    units.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
    std::string result;
    int characters = 0;
    for (size_t i = 0; i < units.size() && characters < 40; ++i, ++characters) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0 || c == 0xFEFF)
            c = c == 0xFEFF && i == 0 ? 0 : 0xFFFD;
        if (c == 0) {
            --characters; // a leading BOM is not part of the line
            continue;
        }
        if (c < 0x80)
            result += static_cast<char>(c);
        else if (c < 0x800)
            result += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else if (c < 0x10000)
            result += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
        else
            result += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return result;
}

// The raw bytes of line `line` (1-based), reading the source again from its start.
std::string RawLine(TByteSource& source, int line, TBom bom)
{
    const bool wide = bom == TBom::Utf16LE || bom == TBom::Utf16BE;
    const size_t unit = wide ? 2 : 1;
    std::string current, pending;
    int lineNo = 1;
    char buffer[65536];
    for (;;) {
        const int count = source.Read(buffer, sizeof buffer);
        if (count <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(count));
        size_t i = 0;
        for (; i + unit <= pending.size(); i += unit) {
            const bool lf = wide ? (bom == TBom::Utf16LE ? pending[i] == '\n' && pending[i + 1] == '\0'
                                                         : pending[i] == '\0' && pending[i + 1] == '\n')
                                 : pending[i] == '\n';
            if (lf) {
                if (lineNo == line)
                    return current;
                ++lineNo;
                current.clear();
            } else if (lineNo == line && current.size() < 400)
                current.append(pending, i, unit);
        }
        pending.erase(0, i);
        if (lineNo > line)
            break;
    }
    return lineNo == line ? current : std::string();
}

std::string StripLineEnd(std::string text)
{
    while (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

std::string LoadMessage(const std::string& reason, int line, const std::string& snippet)
{
    return reason + "\r\nLine: " + std::to_string(line) + "\r\n" + snippet;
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

// Parses from a byte source with the safe options; reopen() gives a fresh source for the error snippet.
template <class TReopen> TLoadedXml Parse(TByteSource& source, const std::string& url, TReopen reopen)
{
    InitXmlService();
    PrepareThread();
    TLoadedXml result;
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!ctxt) {
        result.Error = LoadMessage("Out of memory", 0, "");
        return result;
    }
    TParseState state;
    state.Outer = ctxt.get();
    ctxt->_private = &state;
    ctxt->sax->serror = OnParserError;
    ctxt->sax->getEntity = RefuseExternalEntities;
    // Entities are substituted (so XPath sees one tree); libxml2's own amplification checks apply under NOENT.
    const int options = XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOBLANKS;
    TXmlDocPtr doc(xmlCtxtReadIO(ctxt.get(), TByteSource::ReadCallback, TByteSource::CloseCallback, &source,
                                 url.c_str(), nullptr, options));
    const TBom bom = DetectBom(source.Head);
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
        if (!failed && xmlDocGetRootElement(doc.get()) == nullptr) {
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
        result.HasDeclaration = StartsWithDeclaration(source.Head);
        return result;
    }
    if (reason.empty())
        reason = ctxt->errNo == XML_ERR_NO_MEMORY ? "Out of memory" : "The document is not well-formed";
    std::string encoding;
    if (ctxt->encoding)
        encoding = reinterpret_cast<const char*>(ctxt->encoding);
    else if (bom == TBom::Utf16LE)
        encoding = "UTF-16LE";
    else if (bom == TBom::Utf16BE)
        encoding = "UTF-16BE";
    std::string snippet;
    if (line > 0)
        if (auto again = reopen())
            snippet = DecodeLine(StripLineEnd(RawLine(*again, line, bom)), encoding);
    result.Error = LoadMessage(reason, line, snippet);
    return result;
}

int OpenRegularFile(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOENT || errno == ENOTDIR ? "The file does not exist"
                                                    : "The file cannot be opened: " + std::string(std::strerror(errno));
        return -1;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = S_ISDIR(info.st_mode) ? "The name is a folder, not a file" : "The name is not a regular file";
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// ---- Saving ---------------------------------------------------------------------------------------------

int AppendToString(void* context, const char* buffer, int length)
{
    static_cast<std::string*>(context)->append(buffer, static_cast<size_t>(length));
    return length;
}

int NoClose(void*)
{
    return 0;
}

// libxml2 2.9 writes namespace URIs into xmlns attributes without escaping them: a valid URI such as
// "http://h/?a=1&b=2" comes out as a bare '&' and the saved file no longer loads. For one save, such URIs are
// swapped for their escaped form (written as is) and restored afterwards.
class TEscapedNamespaces
{
public:
    explicit TEscapedNamespaces(xmlDocPtr doc)
    {
        for (xmlNodePtr node = xmlDocGetRootElement(doc); node != nullptr;) {
            if (node->type == XML_ELEMENT_NODE)
                for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next)
                    if (ns->href != nullptr && std::strpbrk(reinterpret_cast<const char*>(ns->href), "&<\"\r\n\t"))
                        FSwapped.push_back({ns, ns->href, Escape(reinterpret_cast<const char*>(ns->href))});
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr)
                node = node->children;
            else {
                while (node != nullptr && node->next == nullptr)
                    node = node->parent;
                node = node == nullptr ? nullptr : node->next;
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
        const xmlChar* Original;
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
    const TEscapedNamespaces escaped(doc);
    xmlSaveCtxtPtr save = xmlSaveToIO(sink.Write, NoClose, sink.Context, encoding, options);
    if (save == nullptr)
        throw TGeneralError(std::string("Cannot write the document in the encoding \"") + (encoding ? encoding : "") +
                            "\"");
    const long written = xmlSaveDoc(save, doc);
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
        if (doc->standalone == 0 || doc->standalone == 1)
            declaration += doc->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
        declaration += "?>\n";
        if (sink.Write(sink.Context, declaration.data(), static_cast<int>(declaration.size())) < 0)
            throw TGeneralError("The document could not be written");
    }
    SerializeTo(doc, "UTF-8", options | XML_SAVE_NO_DECL, sink);
}

// Writes everything or reports the error (a short write on a full disk is an error, not a success).
int WriteAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count = ::write(fd, data + done, size - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(count);
    }
    return 0;
}

struct TFdOutput
{
    int Fd;
    int Error = 0;

    static int Write(void* context, const char* buffer, int length)
    {
        auto* output = static_cast<TFdOutput*>(context);
        output->Error = WriteAll(output->Fd, buffer, static_cast<size_t>(length));
        return output->Error == 0 ? length : -1;
    }
};

// ---- XPath ----------------------------------------------------------------------------------------------

struct TXPathErrors
{
    std::string Message;
};

void OnXPathError(void* userData, xmlErrorPtr error)
{
    auto* errors = static_cast<TXPathErrors*>(userData);
    if (error != nullptr && errors->Message.empty())
        errors->Message = TrimMessage(error->message);
}

// Routes libxml2's per-thread structured errors to us for one evaluation and restores the previous handler.
class TXPathErrorScope
{
public:
    explicit TXPathErrorScope(TXPathErrors& errors)
        : FPrevious(xmlStructuredError), FPreviousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(&errors, OnXPathError);
    }
    ~TXPathErrorScope() { xmlSetStructuredErrorFunc(FPreviousContext, FPrevious); }
    TXPathErrorScope(const TXPathErrorScope&) = delete;
    TXPathErrorScope& operator=(const TXPathErrorScope&) = delete;

private:
    xmlStructuredErrorFunc FPrevious;
    void* FPreviousContext;
};

} // namespace

void InitXmlService()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(DenyExternalEntity);
        ProcessUmask = ::umask(022);
        ::umask(ProcessUmask);
    });
}

TLoadedXml LoadXmlFile(const std::string& path)
{
    std::string error;
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) {
        TLoadedXml result;
        result.Error = LoadMessage(error, 0, "");
        return result;
    }
    TFileSource source(fd);
    TLoadedXml result = Parse(source, path, [&path]() -> std::unique_ptr<TByteSource> {
        std::string ignored;
        const int again = OpenRegularFile(path, ignored);
        return again < 0 ? nullptr : std::make_unique<TFileSource>(again);
    });
    if (!result.Doc && source.ReadErrno != 0)
        result.Error = LoadMessage("The file cannot be read: " + std::string(std::strerror(source.ReadErrno)), 0, "");
    return result;
}

TLoadedXml LoadXmlBytes(const std::string& bytes, const std::string& url)
{
    TMemorySource source(bytes);
    return Parse(source, url,
                 [&bytes]() -> std::unique_ptr<TByteSource> { return std::make_unique<TMemorySource>(bytes); });
}

std::string SerializeDocument(xmlDocPtr doc, bool withDeclaration)
{
    std::string bytes;
    SerializeDocumentTo(doc, withDeclaration, {AppendToString, &bytes});
    return bytes;
}

std::string SerializeWithoutDeclaration(xmlDocPtr doc)
{
    return Serialize(doc, "UTF-8", XML_SAVE_FORMAT | XML_SAVE_NO_XHTML | XML_SAVE_NO_DECL);
}

void AppendNodeText(std::string& out, xmlDocPtr doc, xmlNodePtr node, int level)
{
    InitXmlService();
    PrepareThread();
    xmlOutputBufferPtr buffer =
        xmlOutputBufferCreateIO(AppendToString, NoClose, &out, xmlFindCharEncodingHandler("UTF-8"));
    if (buffer == nullptr)
        throw TGeneralError("Out of memory while writing the duplicate report");
    xmlNodeDumpOutput(buffer, doc, node, level, 1, "UTF-8");
    if (xmlOutputBufferClose(buffer) < 0)
        throw TGeneralError("The duplicate report could not be written");
}

std::string DecodeToUtf8(const std::string& bytes, const char* encoding)
{
    std::string_view name = encoding ? encoding : "UTF-8";
    if (EqualsIgnoreAsciiCase(name, "UTF-8") || EqualsIgnoreAsciiCase(name, "UTF8"))
        return bytes;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> from(ucnv_open(std::string(name).c_str(), &status), ucnv_close);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> to(ucnv_open("UTF-8", &status), ucnv_close);
    if (U_FAILURE(status))
        throw TGeneralError("Cannot decode the document from the encoding \"" + std::string(name) + "\"");
    std::string out(bytes.size() * 3 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status))
        throw TGeneralError("Cannot decode the document from the encoding \"" + std::string(name) + "\"");
    out.resize(static_cast<size_t>(target - out.data()));
    if (out.rfind("\xEF\xBB\xBF", 0) == 0)
        out.erase(0, 3);
    return out;
}

namespace {

// Writes through a temporary file in the target's folder, synced, then renamed over (or, without replace, next
// to) the target. writeContent(fd) throws TGeneralError with the reason when it cannot write everything.
void WriteAtomically(const std::string& path, bool replace, const std::function<void(int)>& writeContent)
{
    InitXmlService();
    std::string target = path;
    struct stat info
    {
    };
    if (replace && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved; // replace the file the link points to, keep the link
            std::free(resolved);
        }
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string temp = folder + "/.vandrel-XXXXXX";
    const auto fail = [&path](const std::string& why) {
        throw TGeneralError("Cannot write file \"" + path + "\": " + why);
    };
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        fail(std::strerror(errno));
    bool tempExists = true;
    struct TTempGuard
    {
        std::string& Temp;
        bool& Exists;
        int& Fd;
        ~TTempGuard()
        {
            if (Fd >= 0)
                ::close(Fd);
            if (Exists)
                ::unlink(Temp.c_str());
        }
    } guard{temp, tempExists, fd};
    const mode_t mode = replace && ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : (0666 & ~ProcessUmask);
    ::fchmod(fd, mode);
    try {
        writeContent(fd);
    } catch (const TGeneralError& error) {
        fail(error.what());
    }
    const int closing = fd;
    fd = -1;
    if (::fsync(closing) != 0) {
        const int error = errno;
        ::close(closing);
        fail(std::strerror(error));
    }
    if (::close(closing) != 0)
        fail(std::strerror(errno));
    if (replace) {
        if (::rename(temp.c_str(), target.c_str()) != 0)
            fail(std::strerror(errno));
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST)
            throw TFileExistsError("Cannot write file \"" + path + "\": the name is already taken");
        if (errno != EINVAL && errno != ENOSYS)
            fail(std::strerror(errno));
        // File systems without RENAME_NOREPLACE: link() refuses an existing name just as atomically.
        if (::link(temp.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST)
                throw TFileExistsError("Cannot write file \"" + path + "\": the name is already taken");
            fail(std::strerror(errno));
        }
        return; // the guard removes the temporary name
    }
    tempExists = false;
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& bytes, bool replace)
{
    WriteAtomically(path, replace, [&bytes](int fd) {
        if (const int error = WriteAll(fd, bytes.data(), bytes.size()))
            throw TGeneralError(std::strerror(error));
    });
}

void WriteDocumentAtomically(const std::string& path, xmlDocPtr doc, bool withDeclaration, bool replace)
{
    // Streamed straight into the file: a large document is never held twice in memory.
    WriteAtomically(path, replace, [&](int fd) {
        TFdOutput output{fd};
        try {
            SerializeDocumentTo(doc, withDeclaration, {TFdOutput::Write, &output});
        } catch (const TGeneralError&) {
            if (output.Error != 0)
                throw TGeneralError(std::strerror(output.Error));
            throw;
        }
    });
}

TXPathRunner::TXPathRunner(xmlDocPtr doc, const TDocumentScan& scan,
                           const std::vector<std::pair<std::string, std::string>>& extraBindings)
    : FContext(xmlXPathNewContext(doc)), FOpLimit(std::max<unsigned long>(100'000'000, 100 * scan.ElementCount)),
      FEntityContent(scan.EntityContent)
{
    PrepareThread();
    if (!FContext)
        throw TGeneralError("Out of memory");
    for (const auto& bindings : {&scan.Bindings, &extraBindings})
        for (const auto& [prefix, uri] : *bindings)
            xmlXPathRegisterNs(FContext.get(), reinterpret_cast<const xmlChar*>(prefix.c_str()),
                               reinterpret_cast<const xmlChar*>(uri.c_str()));
}

TXPathCompPtr TXPathRunner::Compile(const std::string& expression)
{
    TXPathErrors errors;
    TXPathErrorScope scope(errors);
    FContext->userData = &errors;
    TXPathCompPtr compiled(xmlXPathCtxtCompile(FContext.get(), reinterpret_cast<const xmlChar*>(expression.c_str())));
    FContext->userData = nullptr;
    if (!compiled || !errors.Message.empty())
        throw TGeneralError(errors.Message.empty() ? "Invalid expression" : errors.Message);
    return compiled;
}

TXPathObjectPtr TXPathRunner::SelectNodes(xmlXPathCompExpr* expr, xmlNodePtr node)
{
    TXPathErrors errors;
    TXPathErrorScope scope(errors);
    FContext->userData = &errors;
    FContext->node = node;
    FContext->opCount = 0; // libxml2 never resets it itself
    FContext->opLimit = FOpLimit;
    TXPathObjectPtr result(xmlXPathCompiledEval(expr, FContext.get()));
    FContext->userData = nullptr;
    if (!errors.Message.empty() || !result)
        throw TGeneralError(errors.Message.empty() ? "Invalid expression" : errors.Message);
    if (result->type != XPATH_NODESET)
        throw TGeneralError("Expression does not evaluate to a node-set");
    if (!FEntityContent.empty() && result->nodesetval != nullptr)
        DropEntityContent(result->nodesetval);
    return result;
}

void TXPathRunner::DropEntityContent(xmlNodeSetPtr nodes) const
{
    int kept = 0;
    for (int i = 0; i < nodes->nodeNr; ++i) {
        xmlNodePtr node = nodes->nodeTab[i];
        // A namespace node of a node set is a copy whose next field holds its element.
        const bool isNamespace = node->type == XML_NAMESPACE_DECL;
        const void* owner = isNamespace ? static_cast<const void*>(reinterpret_cast<xmlNsPtr>(node)->next) : node;
        if (!FEntityContent.contains(owner))
            nodes->nodeTab[kept++] = node;
        else if (isNamespace)
            xmlXPathNodeSetFreeNs(reinterpret_cast<xmlNsPtr>(node));
    }
    nodes->nodeNr = kept;
}

namespace {

void CollectEntityContent(xmlDocPtr doc, std::unordered_set<const void*>& content)
{
    if (doc->intSubset == nullptr)
        return;
    for (xmlNodePtr decl = doc->intSubset->children; decl != nullptr; decl = decl->next) {
        if (decl->type != XML_ENTITY_DECL || decl->children == nullptr)
            continue;
        // Depth-first without recursion; each entity's text is parsed once, so this is bounded by the DTD.
        for (xmlNodePtr node = decl->children; node != nullptr;) {
            content.insert(node);
            if (node->type == XML_ELEMENT_NODE)
                for (xmlAttrPtr attr = node->properties; attr != nullptr; attr = attr->next)
                    content.insert(attr);
            if (node->type == XML_ELEMENT_NODE && node->children != nullptr) {
                node = node->children;
                continue;
            }
            while (node != nullptr && node != decl && node->next == nullptr)
                node = node->parent;
            node = node == nullptr || node == decl ? nullptr : node->next;
        }
    }
}

} // namespace

TDocumentScan ScanDocument(xmlDocPtr doc)
{
    TDocumentScan scan;
    auto& bindings = scan.Bindings;
    std::unordered_map<std::string, std::string> byPrefix;
    std::unordered_map<std::string, bool> reached; // namespace URIs some binding reaches
    std::vector<std::string> unreached;
    const auto bind = [&](const std::string& prefix, const std::string& uri) {
        if (byPrefix.emplace(prefix, uri).second) {
            bindings.emplace_back(prefix, uri);
            reached[uri] = true;
        }
    };
    xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr node = root; node != nullptr;) {
        if (node->type == XML_ELEMENT_NODE) {
            ++scan.ElementCount;
            for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next) {
                if (ns->href == nullptr || *ns->href == 0)
                    continue;
                const std::string uri = reinterpret_cast<const char*>(ns->href);
                if (ns->prefix == nullptr) {
                    if (!byPrefix.count("_"))
                        bind("_", uri);
                    else if (byPrefix["_"] != uri)
                        unreached.push_back(uri);
                } else if (std::string prefix = reinterpret_cast<const char*>(ns->prefix); prefix != "xml") {
                    if (byPrefix.count(prefix) && byPrefix[prefix] != uri)
                        unreached.push_back(uri);
                    bind(prefix, uri);
                }
            }
        }
        // Depth-first, document order, without recursion.
        if (node->type == XML_ELEMENT_NODE && node->children != nullptr)
            node = node->children;
        else {
            while (node != nullptr && node != root && node->next == nullptr)
                node = node->parent;
            node = node == nullptr || node == root ? nullptr : node->next;
        }
    }
    CollectEntityContent(doc, scan.EntityContent);
    int counter = 0;
    for (const auto& uri : unreached)
        if (!reached[uri]) {
            std::string prefix;
            do {
                prefix.assign(1, '_').append(std::to_string(++counter));
            } while (byPrefix.count(prefix));
            bind(prefix, uri);
        }
    return scan;
}
