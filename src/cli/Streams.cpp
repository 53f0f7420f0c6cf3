/*
 * Connects standard streams to file descriptors, with one buffer class for reading and one for
 * writing. Read failures are thrown as std::system_error, while the write buffer keeps the first
 * errno in error_ and refuses further output, so that WriteErrorReason can still name it later.
 * Large pieces bypass the buffers, but only once these are empty, which keeps the bytes in order.
 */
#include "cli/Streams.h"

#include "cli/Platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace kavrel::cli {

namespace {
constexpr std::size_t kReadSize = 64 * 1024;
}

// No get area is set yet, so the first read goes to underflow.
FdReadBuf::FdReadBuf(int fd) : fd_(fd), buffer_(new char[kReadSize]) {}

std::size_t FdReadBuf::ReadSome(char* s, std::size_t n) {
    const long long got = platform::ReadSome(fd_, s, n);
    if (got < 0)
        throw std::system_error(errno, std::generic_category(), "read");
    return static_cast<std::size_t>(got);
}

FdReadBuf::int_type FdReadBuf::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    const std::size_t got = ReadSome(buffer_.get(), kReadSize);
    if (got == 0)
        return traits_type::eof();
    setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
    // to_int_type keeps a byte 0xFF, returned as 255, distinct from eof.
    return traits_type::to_int_type(*gptr());
}

// Returns less than n only at the end of input. With 1000 bytes buffered and 200000 wanted, it
// copies the 1000, reads straight into s while at least 65536 are missing, and takes the rest
// through the buffer.
std::streamsize FdReadBuf::xsgetn(char* s, std::streamsize n) {
    auto wanted = static_cast<std::size_t>(n);
    std::size_t done = 0;
    while (done < wanted) {
        const auto buffered = static_cast<std::size_t>(egptr() - gptr());
        if (buffered > 0) {
            const std::size_t take = std::min(buffered, wanted - done);
            std::memcpy(s + done, gptr(), take);
            gbump(static_cast<int>(take));
            done += take;
        } else if (wanted - done >= kReadSize) {
            const std::size_t got = ReadSome(s + done, wanted - done);
            if (got == 0)
                break;
            done += got;
        } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
            break;
        }
    }
    return static_cast<std::streamsize>(done);
}

// One read may deliver less than asked, so it repeats; a result below n means that the end was
// reached.
std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* s, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const long long got =
            platform::ReadSomeAt(fd, offset + done, reinterpret_cast<char*>(s + done), n - done);
        if (got == 0)
            break;
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "read");
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// A size of 0 gives an empty put area, so single characters go to overflow and are written at
// once.
FdWriteBuf::FdWriteBuf(int fd, std::size_t bufferSize)
    : fd_(fd), size_(bufferSize), buffer_(bufferSize ? new char[bufferSize] : nullptr) {
    setp(buffer_.get(), buffer_.get() + size_);
}

FdWriteBuf::~FdWriteBuf() {
    // The result is lost here; a caller that must know of a failure flushes first.
    Drain();
}

// After an error the loop no longer runs, and later calls return false even for n of 0.
bool FdWriteBuf::WriteAll(const char* s, std::size_t n) {
    while (n > 0 && error_ == 0) {
        const long long put = platform::WriteSome(fd_, s, n);
        if (put >= 0) {
            s += put;
            n -= static_cast<std::size_t>(put);
        } else {
            error_ = errno;
        }
    }
    return error_ == 0;
}

bool FdWriteBuf::Drain() {
    const bool ok = WriteAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Done after a failure too: bytes not written are dropped, not tried again.
    setp(buffer_.get(), buffer_.get() + size_);
    return ok;
}

FdWriteBuf::int_type FdWriteBuf::overflow(int_type c) {
    if (!Drain())
        return traits_type::eof();
    // Here eof asks for a flush only, and not_eof turns it into a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (size_ == 0)
        return WriteAll(&ch, 1) ? c : traits_type::eof();
    *pptr() = ch;
    pbump(1);
    return c;
}

// With 96 bytes free, a piece of 96 is copied and one of 97 is not.
std::streamsize FdWriteBuf::xsputn(const char* s, std::streamsize n) {
    const auto count = static_cast<std::size_t>(n);
    if (count <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), s, count);
        pbump(static_cast<int>(n));
        return n;
    }
    // Larger than the room left: empty the buffer and write the piece straight through.
    if (!Drain() || !WriteAll(s, count))
        return 0;
    return n;
}

int FdWriteBuf::sync() {
    // The -1 makes the stream's flush set badbit.
    return Drain() ? 0 : -1;
}

std::string WriteErrorReason(const std::streambuf* buffer) {
    // The cast gives null for a null pointer or another kind of buffer, and the general text is
    // used.
    const auto* fd = dynamic_cast<const FdWriteBuf*>(buffer);
    if (fd != nullptr && fd->error() != 0)
        return std::strerror(fd->error());
    return "write error";
}

} // namespace kavrel::cli
