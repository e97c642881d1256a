// Free routines shared by the front ends: load-error text, output names, links, drop filtering.
#pragma once

#include "Version.h"

#include <map>
#include <set>
#include <string>
#include <string_view>

// A count with a comma between groups of three digits: 7,910.
std::string GroupedNumber(int value);

// The platform's path delimiter.
#ifdef _WIN32
inline constexpr char PathDelim = '\\';
#else
inline constexpr char PathDelim = '/';
#endif

// The text shown when a file does not load: an optional "File: " line, the message between two hyphen rules and
// the closing advice. Line breaks added here are single CRs.
std::string FormatLoadError(const std::string& message, const std::string& fileName);

// folder + delimiter + name, with "(n)" before the extension while a file of that name exists.
// A folder of that name does not count as an existing file. Names are compared as the file system compares
// them: on Windows "Book.xml" takes "book.xml" too.
std::string MakeUniqueFileName(const std::string& folder, const std::string& fileName);

// MakeUniqueFileName for a whole run into one folder: the folder is listed once, and names handed out
// (or found taken when writing) are remembered, so n files of one name cost O(n) look-ups, not n².
class TUniqueNameChooser
{
public:
    explicit TUniqueNameChooser(const std::string& folder);
    // The next free path for a bare file name; the name is not yet reserved.
    std::string Choose(const std::string& fileName) const;
    // Marks a full path as taken (written by this run, or found taken by another process).
    void MarkTaken(const std::string& path);

private:
    bool IsTaken(const std::string& path) const;

    std::string FFolder;          // with its trailing delimiter
    std::set<std::string> FTaken; // FileNameKey of each taken path
    // per bare name's FileNameKey: the lowest number that may still be free
    mutable std::map<std::string, int> FNextNumber;
};

// The extension rule of file drops: ".xml" after the last "\", "/" and ":", ASCII letters folded.
bool HasXmlExtension(std::string_view path);

// The site link as it is opened: "http://" added unless present, the version query unless "s=1" occurs.
// Returns an empty text when the link is empty or does not contain siteDomain (then nothing is opened).
// A link that already begins with "https://" keeps its scheme.
std::string BuildSiteLink(const std::string& link, const std::string& siteDomain);

// The support mail link with its fixed subject.
std::string BuildMailLink(const std::string& address);

// Replaces CR LF and lone CR with LF: for printing engine messages on a terminal or in a Qt message box.
std::string CrToLf(std::string_view text);
