// What a streamed removal remembers of files of any size, packed: the keys seen and the removed ranges.
#pragma once

#include "Errors.h"
#include "XmlLoad.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PackedNumbers {

// Variable-length numbers: seven bits a byte, the low ones first.
inline void PutNumber(std::string& out, size_t value)
{
    for (; value >= 0x80; value >>= 7)
        out += static_cast<char>((value & 0x7F) | 0x80);
    out += static_cast<char>(value);
}

inline size_t GetNumber(const char* in, size_t& at)
{
    size_t value = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(in[at++]);
        value |= static_cast<size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0)
            return value;
    }
}

} // namespace PackedNumbers

// The removed candidates' source ranges in document order, merged as they come and packed as variable-length
// gaps and lengths (a few bytes each), so that tens of millions of removals stay small.
class TCutList
{
public:
    // The next range; ranges come in the order of their beginnings, and one that meets the last is merged with it.
    void Add(TSourceRange range);
    bool Empty() const { return !FLast.has_value(); }

    // Reads the ranges from the first.
    class TReader
    {
    public:
        explicit TReader(const TCutList& list);
        bool AtEnd() const { return FAtEnd; }
        const TSourceRange& Current() const { return FCurrent; }
        void Next();

    private:
        const TCutList& FList;
        size_t FBlock = 0, FAt = 0;
        size_t FPreviousEnd = 0;
        TSourceRange FCurrent;
        bool FAtEnd = false;
        bool FOnLast = false; // Current is the list's unpacked last range
    };

private:
    void Pack(TSourceRange range);
    std::vector<std::string> FBlocks;
    size_t FPackedEnd = 0;             // the End of the last packed range
    std::optional<TSourceRange> FLast; // not packed yet: the next range may still merge with it
};

// The sort keys seen and how many candidates had each, packed for files with millions of keys: each key once in
// blocks that never move ([count][length][bytes], 4-byte aligned), found through an open-addressing table of
// 32-bit places (a block's number and the entry's place in it, in 4-byte units). Tagged, each key also keeps a
// number given when it was added first ([count][length][bytes][tag], the tag packed as a variable-length number,
// mostly in the bytes the alignment leaves over).
class TSeenKeys
{
public:
    TSeenKeys() = default;
    explicit TSeenKeys(bool tagged) : FTagged(tagged) {}

    // Counts one more candidate with this key; returns how many had it so far (1 the first time, 3 for three or
    // more). A tagged store keeps tag with a key added first; an untagged one ignores it.
    uint32_t Add(std::string_view key, size_t tag = 0)
    {
        if ((FUsed + 1) * 2 > FSlots.size())
            Grow();
        const size_t mask = FSlots.size() - 1;
        for (size_t slot = Hash(key) & mask;; slot = (slot + 1) & mask) {
            if (FSlots[slot] == 0) {
                FSlots[slot] = Store(key, tag);
                ++FUsed;
                return 1;
            }
            char* entry = Entry(FSlots[slot]);
            if (KeyOf(entry) == key) {
                if (*entry < 3)
                    ++*entry;
                return static_cast<uint32_t>(*entry);
            }
        }
    }

    // Where the key is kept, 0 when no candidate had it. Keys added later are kept at higher places.
    uint32_t Find(std::string_view key) const
    {
        if (FSlots.empty())
            return 0;
        const size_t mask = FSlots.size() - 1;
        for (size_t slot = Hash(key) & mask; FSlots[slot] != 0; slot = (slot + 1) & mask)
            if (KeyOf(Entry(FSlots[slot])) == key)
                return FSlots[slot];
        return 0;
    }

    // The tag of the key kept at place (Find); only in a tagged store.
    size_t Tag(uint32_t place) const
    {
        const char* entry = Entry(place);
        size_t at = 1;
        const size_t length = PackedNumbers::GetNumber(entry, at);
        at += length;
        return PackedNumbers::GetNumber(entry, at);
    }

private:
    static size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

    static constexpr int BlockBits = 20;
    static constexpr size_t BlockSize = size_t(1) << BlockBits;

    static std::string_view KeyOf(const char* entry)
    {
        size_t at = 1;
        const size_t length = PackedNumbers::GetNumber(entry, at);
        return {entry + at, length};
    }

    char* Entry(uint32_t place) const
    {
        const size_t offset = (static_cast<size_t>(place) - 1) * 4;
        return FBlocks[offset >> BlockBits].get() + (offset & (BlockSize - 1));
    }

    // Stores a new key with the count 1; returns its place (never 0).
    uint32_t Store(std::string_view key, size_t tag)
    {
        std::string header(1, '\1');
        PackedNumbers::PutNumber(header, key.size());
        std::string tail;
        if (FTagged)
            PackedNumbers::PutNumber(tail, tag);
        const size_t size = (header.size() + key.size() + tail.size() + 3) & ~size_t(3);
        if (FBlocks.empty() || FFree + size > FBlockEnd) {
            // A key longer than a block gets a block of its own; its entry starts at the block's start.
            if (!FBlocks.empty())
                FBlockUsed.push_back(FFree);
            FBlocks.push_back(std::make_unique_for_overwrite<char[]>(std::max(BlockSize, size)));
            FFree = 0;
            FBlockEnd = std::max(BlockSize, size);
        }
        const size_t offset = ((FBlocks.size() - 1) << BlockBits) + FFree;
        if (offset / 4 + 1 > UINT32_MAX)
            throw TGeneralError("Too many distinct keys to remember while reading");
        char* entry = FBlocks.back().get() + FFree;
        std::memcpy(entry, header.data(), header.size()); // NOLINT(bugprone-not-null-terminated-result): bytes
        std::memcpy(entry + header.size(), key.data(), key.size());
        std::memcpy(entry + header.size() + key.size(), tail.data(), // NOLINT(bugprone-not-null-terminated-result)
                    tail.size());
        FFree += size;
        return static_cast<uint32_t>(offset / 4 + 1);
    }

    // Places every key in a table twice the size, reading the blocks in their order rather than the keys in
    // the order of the table, which would miss the cache on every key.
    void Grow()
    {
        std::vector<uint32_t> slots(std::max<size_t>(1024, FSlots.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (size_t block = 0; block < FBlocks.size(); ++block) {
            const size_t used = block + 1 < FBlocks.size() ? FBlockUsed[block] : FFree;
            for (size_t at = 0; at < used;) {
                const char* entry = FBlocks[block].get() + at;
                size_t keyAt = 1;
                const size_t length = PackedNumbers::GetNumber(entry, keyAt);
                size_t slot = Hash(std::string_view(entry + keyAt, length)) & mask;
                while (slots[slot] != 0)
                    slot = (slot + 1) & mask;
                slots[slot] = static_cast<uint32_t>(((block << BlockBits) + at) / 4 + 1);
                size_t end = keyAt + length;
                if (FTagged)
                    PackedNumbers::GetNumber(entry, end);
                at += (end + 3) & ~size_t(3);
            }
        }
        FSlots.swap(slots);
    }

    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::vector<size_t> FBlockUsed; // the bytes in each block but the last
    size_t FFree = 0;               // in the last block
    size_t FBlockEnd = 0;           // the last block's size
    std::vector<uint32_t> FSlots;
    size_t FUsed = 0;
    bool FTagged = false;
};
