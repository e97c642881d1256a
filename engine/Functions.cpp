#include "Functions.h"

#include "FileIo.h"

namespace {

// Bytes of multi-byte UTF-8 characters lie outside a to z and pass through unchanged.
char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool ContainsIgnoreAsciiCase(std::string_view text, std::string_view part)
{
    if (part.empty())
        return true;
    // Adding to i, rather than subtracting the sizes, avoids an unsigned wrap when part is longer
    // than text.
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < part.size() && UpperAscii(text[i + j]) == UpperAscii(part[j]))
            ++j;
        if (j == part.size())
            return true;
    }
    return false;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix)
{
    // Cut to the prefix's length, the text leaves the search a single position, the start.
    return text.size() >= prefix.size() && ContainsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

std::string WithTrailingDelimiter(const std::string& folder)
{
    return !folder.empty() && folder.back() == PathDelim ? folder : folder + PathDelim;
}

// Splits a bare name at its last dot: base and extension (dot included, empty without a dot).
std::pair<std::string, std::string> SplitExtension(const std::string& fileName)
{
    // "a.tar.gz" splits into "a.tar" and ".gz"; ".cfg" has an empty base, so its first numbered
    // form is "(1).cfg".
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return {fileName, ""};
    return {fileName.substr(0, dot), fileName.substr(dot)};
}

std::string NumberedName(const std::string& base, int number, const std::string& extension)
{
    return base + "(" + std::to_string(number) + ")" + extension;
}

const std::string HyphenLine(32, '-');

} // namespace

std::string GroupedNumber(int value)
{
    const std::string digits = std::to_string(value);
    const size_t sign = digits[0] == '-' ? 1 : 0;
    std::string grouped = digits.substr(0, sign);
    for (size_t at = sign; at < digits.size(); ++at) {
        if (at > sign && (digits.size() - at) % 3 == 0)
            grouped += ',';
        grouped += digits[at];
    }
    return grouped;
}

std::string FormatLoadError(const std::string& message, const std::string& fileName)
{
    std::string text;
    if (!fileName.empty())
        text += "File: " + fileName + "\r";
    text += HyphenLine + "\r\r" + message + "\r\r" + HyphenLine + "\r";
    text += "If error info like \"invalid character\", please check file encoding and ?xml tag.";
    return text;
}

std::string MakeUniqueFileName(const std::string& folder, const std::string& fileName)
{
    const std::string prefix = WithTrailingDelimiter(folder);
    const auto [base, extension] = SplitExtension(fileName);
    std::string path = prefix + fileName;
    // Tries "a.xml", "a(1).xml", "a(2).xml" and so on, asking the file system each time.
    for (int number = 1; FileExists(path); ++number)
        path = prefix + NumberedName(base, number, extension);
    return path;
}

TUniqueNameChooser::TUniqueNameChooser(const std::string& folder) : FFolder(WithTrailingDelimiter(folder))
{
    for (const std::string& name : FolderEntries(FFolder))
        if (FileExists(FFolder + name))
            FTaken.insert(FileNameKey(FFolder + name));
}

bool TUniqueNameChooser::IsTaken(const std::string& path) const
{
    return FTaken.count(FileNameKey(path)) != 0;
}

std::string TUniqueNameChooser::Choose(const std::string& fileName) const
{
    const auto [base, extension] = SplitExtension(fileName);
    std::string path = FFolder + fileName;
    // A new entry starts at 0, meaning the plain name may still be free. The reference keeps the
    // search's progress: once "a.xml" and "a(1).xml" are marked, the next call begins at 1, moves
    // to 2 and stores it.
    int& number = FNextNumber[FileNameKey(fileName)];
    if (number == 0) {
        if (!IsTaken(path))
            return path;
        number = 1;
    }
    // Names are only ever taken during a run, never freed: the search resumes where it last stopped.
    for (path = FFolder + NumberedName(base, number, extension); IsTaken(path);
         path = FFolder + NumberedName(base, ++number, extension)) {
    }
    return path;
}

void TUniqueNameChooser::MarkTaken(const std::string& path)
{
    FTaken.insert(FileNameKey(path));
}

bool HasXmlExtension(std::string_view path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    // A dot before the last separator belongs to a folder: "dir.xml/file" has no extension.
    const size_t separator = path.find_last_of("\\/:");
    if (separator != std::string_view::npos && separator > dot)
        return false;
    const std::string_view extension = path.substr(dot);
    // The length check turns the prefix test into equality, so ".XML" passes and ".xmlx" does not.
    return extension.size() == 4 && StartsWithIgnoreAsciiCase(extension, ".xml");
}

std::string BuildSiteLink(const std::string& link, const std::string& siteDomain)
{
    if (link.empty())
        return {};
    std::string result = link;
    // Prefixing a secure link would break it, so "https://" counts as a scheme too.
    if (!StartsWithIgnoreAsciiCase(result, "http://") && !StartsWithIgnoreAsciiCase(result, "https://"))
        result = "http://" + result;
    // The version joins an existing query with "&", or starts one with "?".
    if (!ContainsIgnoreAsciiCase(result, "s=1"))
        result += std::string(result.find('?') != std::string::npos ? "&" : "?") + "ver=" + ProgramVersion;
    return ContainsIgnoreAsciiCase(result, siteDomain) ? result : std::string();
}

std::string BuildMailLink(const std::string& address)
{
    return "mailto:" + address + "?subject=My Question (version=" + ProgramVersion + ")";
}

std::string CrToLf(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            result += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n')
            result += '\n';
    }
    return result;
}
