// Freed memory goes back to the system: what lets a closed large document leave the process's size.
#include "FreedMemory.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The resident size in KB (Linux).
long ResidentKb()
{
#ifdef _WIN32
    return -1; // none: under Wine, /proc would answer for the Linux process that runs the emulator
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
#endif
}

} // namespace

class TTestFreedMemory : public QObject
{
    Q_OBJECT

private slots:
    void freedHeapIsReturned()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator keeps freed memory in its own quarantine");
#endif
        if (ResidentKb() < 0)
            QSKIP("no /proc/self/status here");
        // Many small blocks (as a parsed document is made of), then one kept above them, so that freeing them
        // leaves a hole inside the heap that only an explicit trim hands back.
        std::vector<void*> blocks;
        for (int i = 0; i < 4096; ++i) {
            void* block = std::malloc(64 * 1024);
            std::memset(block, 1, 64 * 1024);
            blocks.push_back(block);
        }
        void* kept = std::malloc(64);
        for (void* block : blocks)
            std::free(block);
        const long before = ResidentKb();
        ReturnFreedMemory();
        const long after = ResidentKb();
        std::free(kept);
        QVERIFY2(before - after > 128 * 1024, qPrintable(QStringLiteral("%1 KB -> %2 KB").arg(before).arg(after)));
    }
};

QTEST_MAIN(TTestFreedMemory)
#include "tst_FreedMemory.moc"
