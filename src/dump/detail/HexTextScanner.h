#pragma once

#include "dump/Reader.h"
#include "dump/detail/Builder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::dump {

// Hex text: pairs of hex digits, optionally written 0x7F, $7F or 7Fh, separated by blanks,
// commas or line ends, with line comments from '#', ';' or "//" to the line's end. UTF-8
// (a BOM is skipped) or UTF-16 with a BOM; lines end with LF, CR LF or CR alone.
class HexTextScanner : public Scanner {
public:
    HexTextScanner(MessageSink sink, bool sourceOffsets);
    void Feed(const std::uint8_t* data, std::size_t size) override;
    void Finish() override;
    std::optional<std::uint64_t> PendingStart() const override;
    const std::optional<ReadError>& error() const override { return error_; }
    ScanCounts counts() const override { return builder_.counts(); }

    // Bytes per character: 2 for UTF-16. A digit's offset is that of its byte holding the
    // ASCII code, so the next digit of a pair lies CharWidth() bytes on.
    unsigned CharWidth() const { return width_; }
    // Hex letters a-f and A-F written so far, to follow the text's case.
    std::uint64_t LowerLetters() const { return lower_; }
    std::uint64_t UpperLetters() const { return upper_; }

private:
    enum class State { Between, Comment, Slash, Prefix0, Prefix0x, AfterDollar, Digits, AfterH };
    void Unit(std::uint8_t byte);
    void Char(std::uint32_t c, std::uint64_t offset);
    void EndToken();
    void NewLine();
    void Fail(std::uint64_t line, std::uint64_t column, std::uint64_t offset, std::string why);

    MessageBuilder builder_;
    std::uint64_t pos_ = 0; // input offset of the next byte fed
    // The encoding, found from the first bytes: a BOM, or UTF-8 without one.
    enum class Encoding { Unknown, Utf8, Utf16Le, Utf16Be } encoding_ = Encoding::Unknown;
    std::uint8_t head_[3] = {};
    std::size_t headSize_ = 0;
    unsigned width_ = 1;
    std::uint16_t unit_ = 0; // UTF-16: the first byte of a code unit
    bool unitHalf_ = false;
    std::uint64_t line_ = 1;
    std::uint64_t column_ = 0; // of the character being read
    bool afterCr_ = false;     // the last character was a CR: a LF after it ends no new line
    int pendingUnits_ = 0;     // continuation units the last lead unit announced
    State state_ = State::Between;
    std::uint64_t slashLine_ = 0, slashColumn_ = 0, slashOffset_ = 0;
    // The token being read.
    std::uint64_t tokenLine_ = 0, tokenColumn_ = 0, tokenOffset_ = 0;
    bool decorated_ = false;
    std::uint32_t digits_ = 0;
    std::uint8_t high_ = 0;
    std::uint64_t pairOffset_ = 0;
    std::uint64_t lower_ = 0, upper_ = 0;
    std::optional<ReadError> error_;
};

} // namespace kavrel::dump
