#include "LargeText.h"

#include "Encoding.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <regex>

namespace {

constexpr int64_t PieceSize = 1 << 20;     // bytes read at a time by the workers
constexpr int64_t FindPieceSize = 4 << 20; // bytes decoded at a time by a find
constexpr int64_t HeadSize = 4096;         // bytes read for the encoding

bool IsUtf8(const std::string& name)
{
    return name.empty() || QString::fromStdString(name).compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0 ||
           QString::fromStdString(name).compare(QStringLiteral("UTF8"), Qt::CaseInsensitive) == 0;
}

// The first line break in [from, to) of data, for a text whose units start at unitStart: its offset, or -1.
int64_t FindBreak(const char* data, int64_t from, int64_t to, const TLargeEncoding& encoding, int64_t unitStart)
{
    if (encoding.Unit == 1) {
        const void* at = std::memchr(data + from, '\n', static_cast<size_t>(to - from));
        return at ? static_cast<const char*>(at) - data : -1;
    }
    // UTF-16: the unit 0x000A, at a unit boundary.
    const int64_t low = encoding.BigEndian ? 1 : 0;
    for (int64_t at = from; at < to;) {
        const void* found = std::memchr(data + at, '\n', static_cast<size_t>(to - at));
        if (!found)
            return -1;
        const int64_t p = static_cast<const char*>(found) - data;
        const int64_t unit = p - low;
        if (unit >= from && unit + 1 < to && (unit - unitStart) % 2 == 0 && data[unit + (1 - low)] == '\0')
            return unit;
        at = p + 1;
    }
    return -1;
}

// Reads up to size bytes at offset; fewer at the end of the file (or of a file that shrank).
int64_t ReadAt(QFile& file, int64_t offset, char* buffer, int64_t size)
{
    if (!file.seek(offset))
        return 0;
    const qint64 count = file.read(buffer, size);
    return count < 0 ? 0 : count;
}

} // namespace

TLargeEncoding DetectLargeEncoding(std::string_view head)
{
    TLargeEncoding encoding;
    if (head.starts_with("\xEF\xBB\xBF")) {
        encoding.BomSize = 3;
        return encoding;
    }
    if (head.starts_with("\xFF\xFE") || head.starts_with(std::string_view("<\0?\0", 4))) {
        encoding.Name = "UTF-16LE";
        encoding.Unit = 2;
        encoding.BomSize = head.starts_with("\xFF\xFE") ? 2 : 0;
        return encoding;
    }
    if (head.starts_with("\xFE\xFF") || head.starts_with(std::string_view("\0<\0?", 4))) {
        encoding.Name = "UTF-16BE";
        encoding.Unit = 2;
        encoding.BigEndian = true;
        encoding.BomSize = head.starts_with("\xFE\xFF") ? 2 : 0;
        return encoding;
    }
    if (!head.starts_with("<?xml"))
        return encoding;
    const std::string declaration(head.substr(0, head.find("?>")));
    static const std::regex encodingAttribute(R"(encoding\s*=\s*["']([A-Za-z0-9._:-]+)["'])");
    std::smatch match;
    if (std::regex_search(declaration, match, encodingAttribute))
        encoding.Name = match[1].str();
    return encoding;
}

QString DecodeLargeLine(std::string_view bytes, const TLargeEncoding& encoding)
{
    QString line;
    if (encoding.Unit == 2) {
        const auto units = static_cast<qsizetype>(bytes.size() / 2);
        line.resize(units);
        for (qsizetype i = 0; i < units; ++i) {
            const auto first = static_cast<unsigned char>(bytes[static_cast<size_t>(2 * i)]);
            const auto second = static_cast<unsigned char>(bytes[static_cast<size_t>(2 * i + 1)]);
            line[i] = QChar(static_cast<char16_t>(encoding.BigEndian ? (first << 8 | second) : (second << 8 | first)));
        }
    } else if (IsUtf8(encoding.Name))
        line = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    else {
        const std::u16string units = DecodeToUtf16(std::string(bytes), encoding.Name);
        line = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    }
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

TLargeText::TLargeText(const QString& path) : FPath(path), FFile(path)
{
    FOpen = FFile.open(QIODevice::ReadOnly);
    if (!FOpen) {
        FIndexed = true;
        return;
    }
    const QFileInfo info(path);
    FSize = info.size();
    FTime = info.lastModified().toMSecsSinceEpoch();
    std::string head(static_cast<size_t>(std::min(FSize, HeadSize)), '\0');
    head.resize(static_cast<size_t>(ReadAt(FFile, 0, head.data(), static_cast<int64_t>(head.size()))));
    FEncoding = DetectLargeEncoding(head);
    FStarts.push_back({0, FEncoding.BomSize});
    FIndexer = std::thread([this] { BuildIndex(); });
}

TLargeText::~TLargeText()
{
    FStop = true;
    StopFind();
    if (FIndexer.joinable())
        FIndexer.join();
}

void TLargeText::WaitIndexed()
{
    if (FIndexer.joinable())
        FIndexer.join();
}

bool TLargeText::ChangedOnDisk() const
{
    const QFileInfo info(FPath);
    return !info.exists() || info.size() != FSize || info.lastModified().toMSecsSinceEpoch() != FTime;
}

// Counts line breaks piece by piece, noting the start of every IndexStep-th line and of every line after a long one.
void TLargeText::BuildIndex()
{
    QFile file(FPath);
    if (!file.open(QIODevice::ReadOnly)) {
        FIndexed = true;
        return;
    }
    std::vector<char> piece(static_cast<size_t>(PieceSize));
    int64_t lines = FSize > FEncoding.BomSize ? 1 : 0; // lines started so far
    int64_t offset = FEncoding.BomSize;
    int64_t lineStart = offset;
    FLines = lines;
    while (offset < FSize && !FStop) {
        const int64_t count = ReadAt(file, offset, piece.data(), std::min(PieceSize, FSize - offset));
        // A UTF-16 piece ends on a unit boundary, so that no line break straddles two pieces.
        const int64_t usable = FEncoding.Unit == 2 ? count - (count % 2) : count;
        if (usable <= 0)
            break; // the file shrank: what was read stands
        std::vector<TLineStart> starts;
        for (int64_t at = 0;;) {
            const int64_t found = FindBreak(piece.data(), at, usable, FEncoding, 0);
            if (found < 0)
                break;
            at = found + FEncoding.Unit;
            if (offset + at >= FSize)
                break;
            if (lines % IndexStep == 0 || offset + found - lineStart > LineCap)
                starts.push_back({lines, offset + at});
            lineStart = offset + at;
            ++lines;
        }
        {
            const std::lock_guard lock(FIndexLock);
            FStarts.insert(FStarts.end(), starts.begin(), starts.end());
        }
        offset += usable;
        FLines = lines;
        FIndexedBytes = offset;
    }
    FIndexedBytes = FSize;
    FIndexed = true;
}

TLargeText::TLineStart TLargeText::NearestStart(int64_t line) const
{
    const std::lock_guard lock(FIndexLock);
    const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), line,
                                        [](int64_t value, const TLineStart& start) { return value < start.Line; });
    return after == FStarts.begin() ? TLineStart{0, FEncoding.BomSize} : *(after - 1);
}

std::optional<int64_t> TLargeText::KnownStart(int64_t line) const
{
    const TLineStart start = NearestStart(line);
    return start.Line == line ? std::optional<int64_t>(start.Offset) : std::nullopt;
}

int64_t TLargeText::LineOffset(QFile& file, int64_t line) const
{
    const TLineStart start = NearestStart(line);
    int64_t offset = start.Offset;
    int64_t toSkip = line - start.Line;
    std::vector<char> piece(static_cast<size_t>(PieceSize / 4));
    while (toSkip > 0 && offset < FSize) {
        const int64_t read = ReadAt(file, offset, piece.data(), static_cast<int64_t>(piece.size()));
        const int64_t usable = FEncoding.Unit == 2 ? read - (read % 2) : read;
        if (usable <= 0)
            break;
        int64_t at = 0;
        while (toSkip > 0) {
            const int64_t found = FindBreak(piece.data(), at, usable, FEncoding, 0);
            if (found < 0) {
                at = usable;
                break;
            }
            at = found + FEncoding.Unit;
            --toSkip;
        }
        offset += at;
    }
    return offset;
}

void TLargeText::ReadRaw(QFile& file, int64_t first, int count, std::vector<std::string>& lines) const
{
    const TLineStart start = NearestStart(first);
    int64_t line = start.Line;
    int64_t offset = start.Offset;
    std::vector<char> piece(static_cast<size_t>(PieceSize / 4));
    std::string current;
    const auto wanted = [&] { return static_cast<int>(lines.size()) < count; };
    while (offset < FSize && wanted()) {
        const int64_t read = ReadAt(file, offset, piece.data(), static_cast<int64_t>(piece.size()));
        const int64_t usable = FEncoding.Unit == 2 ? read - (read % 2) : read;
        if (usable <= 0)
            return; // the file shrank
        int64_t at = 0;
        std::optional<int64_t> jump;
        while (at < usable && wanted()) {
            const int64_t found = FindBreak(piece.data(), at, usable, FEncoding, 0);
            const int64_t end = found < 0 ? usable : found;
            if (line >= first) {
                const int64_t room = LineCap - static_cast<int64_t>(current.size());
                current.append(piece.data() + at, static_cast<size_t>(std::min(room, end - at)));
                if (end - at > room) {
                    // Longer than the cap: shown cut, and the next line's start comes from the index.
                    lines.push_back(std::move(current));
                    current.clear();
                    jump = KnownStart(++line);
                    if (!jump)
                        return;
                    break;
                }
            }
            if (found < 0) {
                at = usable;
                break;
            }
            if (line >= first)
                lines.push_back(std::move(current));
            current.clear();
            ++line;
            at = found + FEncoding.Unit;
        }
        offset = jump ? *jump : offset + at;
    }
    // The last line, without a break after it.
    if (wanted() && line >= first && line < LineCount() && offset >= FSize)
        lines.push_back(std::move(current));
}

QStringList TLargeText::Lines(int64_t first, int count)
{
    const int64_t known = LineCount();
    first = std::clamp<int64_t>(first, 0, known);
    count = static_cast<int>(std::min<int64_t>(count, known - first));
    if (count <= 0)
        return {};
    if (first >= FCacheFirst && first + count <= FCacheFirst + FCache.size())
        return FCache.mid(static_cast<qsizetype>(first - FCacheFirst), count);
    // A stretch around the lines asked for, so that scrolling a few lines reads nothing.
    const int64_t from = std::max<int64_t>(0, first - count);
    const int want = static_cast<int>(std::min<int64_t>(3 * static_cast<int64_t>(count), known - from));
    std::vector<std::string> raw;
    ReadRaw(FFile, from, want, raw);
    FCache.clear();
    FCacheFirst = from;
    for (const std::string& bytes : raw)
        FCache.append(DecodeLargeLine(bytes, FEncoding));
    if (first - from >= FCache.size())
        return {};
    return FCache.mid(static_cast<qsizetype>(first - from), count);
}

void TLargeText::StopFind()
{
    FStopFind = true;
    if (FFinder.joinable())
        FFinder.join();
    FStopFind = false;
}

void TLargeText::WaitFind()
{
    if (FFinder.joinable())
        FFinder.join();
}

void TLargeText::StartFind(const QString& text, TLargeHit after, std::function<void(TLargeHit)> done,
                           std::function<void(int64_t, int64_t)> progress)
{
    StopFind();
    FFinding = true;
    FFinder = std::thread([this, text, after, done = std::move(done), progress = std::move(progress)] {
        QFile file(FPath);
        TLargeHit hit;
        if (file.open(QIODevice::ReadOnly) && !text.isEmpty()) {
            // The offset of the line the find starts on, found from its nearest indexed start.
            const int64_t startLine = std::min(std::max<int64_t>(after.Line, 0), LineCount());
            const int skip = after.Line >= 0 ? after.Column : -1;
            const int64_t startOffset = startLine < LineCount() ? LineOffset(file, startLine) : FSize;
            const int64_t total = FSize - FEncoding.BomSize;
            const auto report = [&](int64_t searched) {
                if (progress)
                    progress(searched, total);
            };
            hit = FindIn(file, text, startOffset, FSize, startLine, skip, report);
            if (!hit.Found() && !FStopFind)
                hit = FindIn(file, text, FEncoding.BomSize, startOffset, 0, -1,
                             [&](int64_t searched) { report(FSize - startOffset + searched); });
            // Wrapped round to the line it started on: its hits up to `after` count now.
            if (!hit.Found() && !FStopFind && skip >= 0)
                hit = FindIn(file, text, startOffset, FSize, startLine, -1, report);
        }
        FFinding = false;
        if (done && !FStopFind)
            done(hit);
    });
}

// Decodes [from, to) in pieces that end at line breaks and searches each piece's text.
TLargeHit TLargeText::FindIn(QFile& file, const QString& text, int64_t from, int64_t to, int64_t firstLine, int skip,
                             const std::function<void(int64_t)>& searched)
{
    std::vector<char> piece(static_cast<size_t>(FindPieceSize));
    int64_t line = firstLine;
    for (int64_t offset = from; offset < to && !FStopFind && !FStop;) {
        const int64_t read = ReadAt(file, offset, piece.data(), std::min(FindPieceSize, to - offset));
        if (read <= 0)
            break;
        int64_t usable = FEncoding.Unit == 2 ? read - (read % 2) : read;
        if (offset + read < to) {
            // Ends after the last line break of the piece, so that no line (nor character) is cut in two.
            int64_t lastBreak = -1;
            for (int64_t at = 0;;) {
                const int64_t found = FindBreak(piece.data(), at, usable, FEncoding, 0);
                if (found < 0)
                    break;
                lastBreak = found;
                at = found + FEncoding.Unit;
            }
            if (lastBreak >= 0)
                usable = lastBreak + FEncoding.Unit;
        }
        const QString decoded = DecodeLargeLine(std::string_view(piece.data(), static_cast<size_t>(usable)), FEncoding);
        const qsizetype at = decoded.indexOf(text, offset == from ? skip + 1 : 0, Qt::CaseInsensitive);
        if (at >= 0) {
            const QStringView before = QStringView(decoded).first(at);
            const qsizetype lineStart = before.lastIndexOf(QLatin1Char('\n')) + 1;
            return {line + before.count(QLatin1Char('\n')), static_cast<int>(at - lineStart)};
        }
        line += decoded.count(QLatin1Char('\n'));
        offset += usable;
        searched(offset - from);
    }
    return {};
}
