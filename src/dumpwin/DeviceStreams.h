#pragma once

#include <QIODevice>

#include <algorithm>
#include <streambuf>
#include <vector>

// The dump layer reads and writes standard streams; the window opens its files as QFile and
// QSaveFile, which take any file name on every system (a std::fstream does not take UTF-16
// names on Windows). These buffers join the two.
namespace kavrel::dumpwin {

// Reads a QIODevice through a buffer of its own; remembers a failed read, which ends the
// stream like its end.
class DeviceReadBuf : public std::streambuf {
public:
    explicit DeviceReadBuf(QIODevice* device, std::size_t buffer = std::size_t{1} << 18)
        : device_(device), buffer_(buffer) {}
    bool failed() const { return failed_; }

protected:
    int_type underflow() override {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        if (failed_)
            return traits_type::eof();
        const qint64 n = device_->read(buffer_.data(), static_cast<qint64>(buffer_.size()));
        if (n < 0)
            failed_ = true;
        if (n <= 0)
            return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    QIODevice* device_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

// Writes into a QIODevice through a buffer of its own, so that many small messages cost few
// writes; remembers a failed write. sync() (a stream's flush) hands over what is held.
class DeviceWriteBuf : public std::streambuf {
public:
    explicit DeviceWriteBuf(QIODevice* device, std::size_t buffer = std::size_t{1} << 20)
        : device_(device), buffer_(buffer) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~DeviceWriteBuf() override { Drain(); }
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (failed_)
            return 0;
        // Large pieces go straight to the device, behind what is held.
        if (n >= static_cast<std::streamsize>(buffer_.size())) {
            if (!Drain() || device_->write(s, n) != n) {
                failed_ = true;
                return 0;
            }
            return n;
        }
        if (n > epptr() - pptr() && !Drain())
            return 0;
        std::copy(s, s + n, pptr());
        pbump(static_cast<int>(n));
        return n;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const std::ptrdiff_t n = pptr() - pbase();
        if (n > 0 && !failed_ && device_->write(pbase(), n) != n)
            failed_ = true;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return !failed_;
    }

    QIODevice* device_;
    std::vector<char> buffer_;
    bool failed_ = false;
};

} // namespace kavrel::dumpwin
