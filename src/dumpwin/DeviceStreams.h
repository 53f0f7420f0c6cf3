#pragma once

#include <QIODevice>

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

// Writes into a QIODevice; remembers a failed write.
class DeviceWriteBuf : public std::streambuf {
public:
    explicit DeviceWriteBuf(QIODevice* device) : device_(device) {}
    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (failed_ || device_->write(s, n) != n) {
            failed_ = true;
            return 0;
        }
        return n;
    }

private:
    QIODevice* device_;
    bool failed_ = false;
};

} // namespace kavrel::dumpwin
