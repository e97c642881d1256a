// TResourceFactory: the program's few fixed texts (window title, site address, support address), kept in the
// executable only in scrambled form so they do not show up as plain strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <unordered_map>

// The maker's web site: OpenSiteLink opens only links that contain it. Entry 3002 must contain it too.
inline constexpr const char* SiteDomain = "vandrel.example";

// Text keys (entry numbers in decimal) to scrambled values.
using TStringMap = std::unordered_map<std::string, std::string>;

// The stored form of plain: one pair of upper-case hexadecimal digits per character (byte).
std::string ScrambleText(std::string_view plain);
// The plain text of a stored value; empty when the value is not a whole number of hexadecimal digit pairs.
std::string UnscrambleText(std::string_view stored);

class TResourceFactory
{
public:
    // Entry numbers that the program asks for.
    static constexpr int WindowTitle = 2000;
    static constexpr int SiteAddress = 3002;
    static constexpr int SupportAddress = 6000;

    // Builds the table with all its entries; it never changes afterwards.
    TResourceFactory();

    // The plain text of an entry; empty for a number the table does not hold.
    QString GetText(int entry) const;

private:
    TStringMap FMap;
};
