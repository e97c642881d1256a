// TLargeText: a document too large to copy into an editor, read from its file in pieces as it is shown. The file is
// never mapped: every reading is a seek and a read of a piece, so a file that another program shortens or rewrites
// meanwhile gives short reads (shown as the end of the text), never a fault. A worker indexes the start of every
// IndexStep-th line; a line is found from the nearest indexed start, and only the lines asked for are decoded.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// How the file's text is stored: what the engine's parser would decode it with.
struct TLargeEncoding
{
    std::string Name = "UTF-8"; // the declared (or byte-order-marked) encoding
    int Unit = 1;               // bytes per code unit of a line break: 2 for UTF-16
    bool BigEndian = false;     // UTF-16 only
    int BomSize = 0;            // bytes skipped at the start
    bool operator==(const TLargeEncoding&) const = default;
};

// The encoding of a document from its first bytes: a byte order mark, the UTF-16 form of "<?", else the
// declaration's encoding (UTF-8 when none).
TLargeEncoding DetectLargeEncoding(std::string_view head);

// Decodes one line's bytes (no line break) to text; a CR at its end is dropped.
QString DecodeLargeLine(std::string_view bytes, const TLargeEncoding& encoding);

// Where a find stopped: the line and the column (both 0-based, columns in UTF-16 units of the decoded line).
struct TLargeHit
{
    int64_t Line = -1;
    int Column = 0;
    bool Found() const { return Line >= 0; }
};

class TLargeText
{
public:
    static constexpr int64_t IndexStep = 256; // one indexed line start per this many lines
    static constexpr int64_t LineCap =
        int64_t{64} * 1024; // bytes of a line shown; the rest of a longer line is skipped

    // Opens the file and starts indexing it on a worker. Open() says whether the file could be opened.
    explicit TLargeText(const QString& path);
    ~TLargeText(); // stops the workers and waits for them (they stop between pieces)
    TLargeText(const TLargeText&) = delete;
    TLargeText& operator=(const TLargeText&) = delete;

    bool IsOpen() const { return FOpen; }
    const QString& Path() const { return FPath; }
    int64_t Size() const { return FSize; }
    const TLargeEncoding& Encoding() const { return FEncoding; }

    // Lines known so far (all of them once Indexed()); bytes indexed so far.
    int64_t LineCount() const { return FLines.load(); }
    int64_t IndexedBytes() const { return FIndexedBytes.load(); }
    bool Indexed() const { return FIndexed.load(); }
    // Waits until the index is complete (tests, benchmarks).
    void WaitIndexed();
    // Whether the file's size or time differs from when it was opened.
    bool ChangedOnDisk() const;

    // Up to count lines from first on (fewer at the end of what is indexed or of the file), decoded.
    QStringList Lines(int64_t first, int count);

    // Starts a find of text (case-insensitive, within a line) for the first hit after `after` (a column of -1: from
    // the line's start; a line of -1: from the first line), wrapping once round the end. A running find is stopped
    // first. done is called on the worker with the hit (not Found() when there is none), and not at all when the
    // find was stopped; progress(bytes searched, total) now and then.
    void StartFind(const QString& text, TLargeHit after, std::function<void(TLargeHit)> done,
                   std::function<void(int64_t, int64_t)> progress = {});
    void StopFind();
    // Waits until the running find has called done (tests, benchmarks).
    void WaitFind();
    bool Finding() const { return FFinding.load(); }

private:
    QString FPath;
    QFile FFile; // the GUI thread's readings
    bool FOpen = false;
    int64_t FSize = 0;
    int64_t FTime = 0;
    TLargeEncoding FEncoding;
    std::atomic<int64_t> FLines = 0;
    std::atomic<int64_t> FIndexedBytes = 0;
    std::atomic<bool> FIndexed = false;
    std::atomic<bool> FStop = false;
    mutable std::mutex FIndexLock;
    // Where lines start: lines 0, IndexStep, 2 * IndexStep, ..., and every line after one longer than LineCap (whose
    // rest is not read), in line order.
    struct TLineStart
    {
        int64_t Line = 0;
        int64_t Offset = 0;
    };
    std::vector<TLineStart> FStarts;
    std::thread FIndexer;
    std::atomic<bool> FStopFind = false;
    std::atomic<bool> FFinding = false;
    std::thread FFinder;
    // The last lines read, for repaints that ask for the same stretch again.
    int64_t FCacheFirst = 0;
    QStringList FCache;

    void BuildIndex();
    // The nearest indexed start at or before line; the exact start of line when indexed.
    TLineStart NearestStart(int64_t line) const;
    std::optional<int64_t> KnownStart(int64_t line) const;
    // The byte offset where line starts, found from its nearest indexed start.
    int64_t LineOffset(QFile& file, int64_t line) const;
    // Reads lines [first, first + count) as raw bytes into lines.
    void ReadRaw(QFile& file, int64_t first, int count, std::vector<std::string>& lines) const;
    // skip: the columns of the first line whose hits do not count (-1: none).
    TLargeHit FindIn(QFile& file, const QString& text, int64_t from, int64_t to, int64_t firstLine, int skip,
                     const std::function<void(int64_t)>& searched);
};
