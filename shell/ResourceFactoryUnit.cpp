#include "ResourceFactoryUnit.h"

#include <cstdint>

namespace {

// Each byte is XORed with a repeating key and a position term, then rotated left by three bits: no byte of
// the stored value equals the plain byte in any readable way, and every step is undone in reverse order.
constexpr std::string_view ScrambleKey = "Qz7#mK2p";
constexpr int RotateBits = 3;

uint8_t Mask(size_t index)
{
    const auto keyByte = static_cast<uint8_t>(ScrambleKey[index % ScrambleKey.size()]);
    return static_cast<uint8_t>(keyByte ^ ((index * 29) & 0xFF));
}

uint8_t RotateLeft(uint8_t value, int bits)
{
    return static_cast<uint8_t>((value << bits) | (value >> (8 - bits)));
}

int HexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    return -1;
}

} // namespace

std::string ScrambleText(std::string_view plain)
{
    static constexpr std::string_view Digits = "0123456789ABCDEF";
    std::string stored;
    stored.reserve(plain.size() * 2);
    for (size_t i = 0; i < plain.size(); ++i) {
        const uint8_t value = RotateLeft(static_cast<uint8_t>(static_cast<uint8_t>(plain[i]) ^ Mask(i)), RotateBits);
        stored += Digits[value >> 4];
        stored += Digits[value & 0x0F];
    }
    return stored;
}

std::string UnscrambleText(std::string_view stored)
{
    if (stored.size() % 2 != 0)
        return {};
    std::string plain;
    plain.reserve(stored.size() / 2);
    for (size_t i = 0; i < stored.size() / 2; ++i) {
        const int high = HexValue(stored[2 * i]);
        const int low = HexValue(stored[2 * i + 1]);
        if (high < 0 || low < 0)
            return {};
        const auto value = static_cast<uint8_t>(high * 16 + low);
        plain += static_cast<char>(RotateLeft(value, 8 - RotateBits) ^ Mask(i));
    }
    return plain;
}

TResourceFactory::TResourceFactory()
{
    FMap.reserve(20);
    FMap.emplace("2000", "38301B805BFD87");                                 // window title
    FMap.emplace("3002", "3180D3D27BDD97FE5ED0CB91A2522E758FDFC2");         // site address
    FMap.emplace("6000", "1190EB20B34547DF7EF0DBC31ABA466F277FE24BCA3249"); // support address
}

QString TResourceFactory::GetText(int entry) const
{
    const auto found = FMap.find(std::to_string(entry));
    if (found == FMap.end())
        return {};
    // One byte per character: Latin-1 keeps the digit-pair count equal to the text length.
    return QString::fromLatin1(UnscrambleText(found->second));
}
