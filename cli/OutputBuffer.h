// Standard output as the commands write it: one buffer in front of the system's write, which turns every failed
// write into TOutputFailed, so that no command can overlook one.
#pragma once

#include <functional>
#include <streambuf>
#include <string_view>
#include <system_error>
#include <vector>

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
    std::vector<char> FBuffer;
};
