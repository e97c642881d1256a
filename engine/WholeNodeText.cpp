#include "WholeNodeText.h"

#include <vector>

namespace {

constexpr std::string_view XmlNamespace = "http://www.w3.org/XML/1998/namespace";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the key from the front, writing the short text as it goes; every read says whether the key still has the
// form it expects.
class TWholeNodeReader
{
public:
    TWholeNodeReader(std::string_view key, std::size_t limit) : FKey(key), FLimit(limit) {}

    std::optional<std::string> Read()
    {
        if (!Item() || FAt != FKey.size())
            return std::nullopt;
        if (FOut.size() > FLimit) {
            std::size_t cut = FLimit;
            while (cut > 0 && (static_cast<unsigned char>(FOut[cut]) & 0xC0) == 0x80)
                --cut; // never inside a character
            FOut.resize(cut);
            FOut += "...";
        }
        return std::move(FOut);
    }

private:
    char Peek() const { return FAt < FKey.size() ? FKey[FAt] : '\0'; }

    bool Item()
    {
        std::string text;
        switch (Peek()) {
        case '(':
            return Tree();
        case '@':
            ++FAt;
            return Attribute();
        case '"':
            if (!Quoted(text))
                return false;
            Text(text);
            return true;
        case '!':
            ++FAt;
            if (!Quoted(text))
                return false;
            Put("<!--");
            Text(text);
            Put("-->");
            return true;
        case '?': {
            ++FAt;
            std::string target;
            if (!Escaped("\"", target) || !Quoted(text))
                return false;
            Put("<?");
            Put(target);
            Put(" ");
            Text(text);
            Put("?>");
            return true;
        }
        case '#': {
            ++FAt;
            std::string prefix;
            if (!Escaped("\"", prefix) || !Quoted(text))
                return false;
            Put(prefix.empty() ? "xmlns" : "xmlns:" + prefix);
            Value(text);
            return true;
        }
        case '%':
            ++FAt;
            while (Peek() >= '0' && Peek() <= '9')
                ++FAt;
            if (!Quoted(text))
                return false;
            Text(text);
            return true;
        default:
            return false;
        }
    }

    // An element or document and everything below it, without recursion: the open elements' names (none for a
    // document) wait for their closing marks.
    bool Tree()
    {
        std::vector<std::optional<std::string>> open;
        do {
            switch (Peek()) {
            case '(':
                if (!Open(open))
                    return false;
                break;
            case '"': {
                std::string text;
                if (!Quoted(text))
                    return false;
                Text(text);
                break;
            }
            case ')':
                ++FAt;
                if (open.back())
                    Put("</" + *open.back() + ">");
                open.pop_back();
                break;
            default:
                return false;
            }
        } while (!open.empty());
        return true;
    }

    bool Open(std::vector<std::optional<std::string>>& open)
    {
        ++FAt;
        if (Peek() == '/') {
            ++FAt;
            open.emplace_back();
            return true;
        }
        std::string name;
        if (!Name(name))
            return false;
        Put("<" + name);
        while (Peek() == '@') {
            ++FAt;
            Put(" ");
            if (!Attribute())
                return false;
        }
        if (Peek() == ')') {
            ++FAt;
            Put("/>");
            return true;
        }
        Put(">");
        open.emplace_back(std::move(name));
        return true;
    }

    bool Attribute()
    {
        std::string name;
        std::string value;
        if (!Name(name) || !Quoted(value))
            return false;
        Put(name);
        Value(value);
        return true;
    }

    // {namespace}local, written without its namespace.
    bool Name(std::string& name)
    {
        std::string uri;
        if (Peek() != '{')
            return false;
        ++FAt;
        if (!Escaped("}", uri) || Peek() != '}')
            return false;
        ++FAt;
        if (!Escaped("@()\"", name) || name.empty())
            return false;
        if (uri == XmlNamespace)
            name.insert(0, "xml:");
        return true;
    }

    bool Quoted(std::string& text)
    {
        if (Peek() != '"')
            return false;
        ++FAt;
        if (!Escaped("\"", text) || Peek() != '"')
            return false;
        ++FAt;
        return true;
    }

    // Characters up to the first of ends that no backslash escapes.
    bool Escaped(std::string_view ends, std::string& text)
    {
        while (FAt < FKey.size() && ends.find(FKey[FAt]) == std::string_view::npos) {
            if (FKey[FAt] == '\\' && ++FAt == FKey.size())
                return false;
            text += FKey[FAt];
            ++FAt;
        }
        return true;
    }

    void Value(std::string_view value)
    {
        Put("=\"");
        for (const char c : Collapsed(value))
            Put(c == '"' ? std::string_view("&quot;") : std::string_view(&c, 1));
        Put("\"");
    }

    void Text(std::string_view text) { Put(Collapsed(text)); }

    static std::string Collapsed(std::string_view text)
    {
        std::string result;
        bool space = false;
        for (const char c : text)
            if (IsSpace(c))
                space = !result.empty();
            else {
                if (space)
                    result += ' ';
                space = false;
                result += c;
            }
        return result;
    }

    // Writing stops a little after the cut: what comes later is never shown.
    void Put(std::string_view text)
    {
        if (FOut.size() <= FLimit)
            FOut.append(text);
    }

    std::string_view FKey;
    std::size_t FLimit;
    std::size_t FAt = 0;
    std::string FOut;
};

} // namespace

std::optional<std::string> ReadableWholeNodeKey(std::string_view key, std::size_t limit)
{
    return TWholeNodeReader(key, limit).Read();
}
