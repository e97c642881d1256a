// Standard output as the commands write it: one buffer in front of the system's write, which turns every failed
// write into TOutputFailed, so that no command can overlook one.
#pragma once

#include <array>
#include <functional>
#include <streambuf>
#include <string_view>
#include <system_error>

// A write to standard output failed. Not a std::exception, so that no command takes it for the failure of one of
// its files: it ends the run (RunCli).
struct TOutputFailed
{
    std::error_code Code;
};

// Writes all of bytes, or says why it could not.
using TOutputSink = std::function<std::error_code(std::string_view bytes)>;

// Passes its bytes to the sink when full and on flush, and throws TOutputFailed when the sink fails: the stream
// rethrows it where badbit is in its exceptions(), as RunCli sets.
// Note: bytes still buffered when it goes are dropped; RunCli flushes before it returns.
class TOutputBuffer : public std::streambuf
{
public:
    explicit TOutputBuffer(TOutputSink sink);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    void Drain();
    void Send(std::string_view bytes) const;

    TOutputSink FSink;
    // Not on the heap: freeing a block this large at exit makes glibc consolidate every small block the document
    // left behind, which took 0.4 s after a 100 MB tree.
    std::array<char, 1 << 16> FBuffer{};
};
