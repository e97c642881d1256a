#include "PackedStore.h"

using PackedNumbers::GetNumber;
using PackedNumbers::PutNumber;

// ---- Cut list -------------------------------------------------------------------------------------------------

namespace {

constexpr size_t CutBlockSize = 1 << 20;

} // namespace

void TCutList::Add(TSourceRange range)
{
    if (FLast && range.Begin <= FLast->End) {
        FLast->End = std::max(FLast->End, range.End);
        return;
    }
    if (FLast)
        Pack(*FLast);
    FLast = range;
}

void TCutList::Pack(TSourceRange range)
{
    if (FBlocks.empty() || FBlocks.back().size() + size_t{2} * 10 > CutBlockSize)
        FBlocks.emplace_back();
    PutNumber(FBlocks.back(), range.Begin - FPackedEnd);
    PutNumber(FBlocks.back(), range.End - range.Begin);
    FPackedEnd = range.End;
}

TCutList::TReader::TReader(const TCutList& list) : FList(list)
{
    Next();
}

void TCutList::TReader::Next()
{
    while (FBlock < FList.FBlocks.size() && FAt == FList.FBlocks[FBlock].size()) {
        ++FBlock;
        FAt = 0;
    }
    if (FBlock < FList.FBlocks.size()) {
        const std::string& block = FList.FBlocks[FBlock];
        FCurrent.Begin = FPreviousEnd + GetNumber(block.data(), FAt);
        FCurrent.End = FCurrent.Begin + GetNumber(block.data(), FAt);
        FPreviousEnd = FCurrent.End;
    } else if (FList.FLast && !FOnLast) {
        FOnLast = true;
        FCurrent = *FList.FLast;
    } else
        FAtEnd = true;
}
