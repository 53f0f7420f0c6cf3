#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>

// Standard input and output as stream buffers over file descriptors. Unlike std::cin and
// std::cout they keep the system's reason when a transfer fails, so that kavrel-cli can
// tell a failed read from the end of the input and say why output was lost.
namespace kavrel::cli {

// Reads a file descriptor. A failed read throws std::system_error with the system's error,
// which the stream turns into badbit (and rethrows when its exception mask asks for it).
class FdReadBuf : public std::streambuf {
public:
    explicit FdReadBuf(int fd);

protected:
    int_type underflow() override;
    // A large read goes straight into the caller's memory instead of through the buffer.
    std::streamsize xsgetn(char* s, std::streamsize n) override;

private:
    // One read of up to n bytes, retried when interrupted; 0 at the end.
    std::size_t ReadSome(char* s, std::size_t n);

    int fd_;
    std::unique_ptr<char[]> buffer_;
};

// Reads up to n bytes of a file at `offset`, fewer only at its end, without moving the file
// position; safe from several threads at once. A failed read throws std::system_error with the
// system's error.
std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* s, std::size_t n);

// Writes a file descriptor through a buffer. A failed write makes the stream bad and keeps
// errno for WriteErrorReason; everything written after that is dropped.
class FdWriteBuf : public std::streambuf {
public:
    // bufferSize 0 writes every piece straight through (for standard error).
    FdWriteBuf(int fd, std::size_t bufferSize);
    ~FdWriteBuf() override;
    FdWriteBuf(const FdWriteBuf&) = delete;
    FdWriteBuf& operator=(const FdWriteBuf&) = delete;

    // errno of the first failed write, 0 while every write succeeded.
    int error() const noexcept { return error_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool Drain();
    bool WriteAll(const char* s, std::size_t n);

    int fd_;
    int error_ = 0;
    std::size_t size_;
    std::unique_ptr<char[]> buffer_;
};

// Why writing to a stream failed: the system's message when its buffer is an FdWriteBuf
// that saw an error, else a general one.
std::string WriteErrorReason(const std::streambuf* buffer);

} // namespace kavrel::cli
