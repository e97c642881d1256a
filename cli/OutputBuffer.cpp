#include "OutputBuffer.h"

#include <cstring>
#include <utility>

TOutputBuffer::TOutputBuffer(TOutputSink sink) : FSink(std::move(sink))
{
    setp(FBuffer.data(), FBuffer.data() + FBuffer.size());
}

void TOutputBuffer::Send(std::string_view bytes) const
{
    if (bytes.empty())
        return;
    if (const std::error_code code = FSink(bytes))
        throw TOutputFailed{code};
}

void TOutputBuffer::Drain()
{
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(FBuffer.data(), FBuffer.data() + FBuffer.size()); // bytes that failed are not sent again
    Send(pending);
}

TOutputBuffer::int_type TOutputBuffer::overflow(int_type c)
{
    Drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize TOutputBuffer::xsputn(const char* data, std::streamsize size)
{
    const auto count = static_cast<std::size_t>(size);
    if (count > static_cast<std::size_t>(epptr() - pptr())) {
        Drain();
        if (count >= FBuffer.size()) {
            Send({data, count}); // a large piece, a document, goes out as it is
            return size;
        }
    }
    std::memcpy(pptr(), data, count);
    pbump(static_cast<int>(count));
    return size;
}

int TOutputBuffer::sync()
{
    Drain();
    return 0;
}
