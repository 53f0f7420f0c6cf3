/*
 * Reads bytes written as hex text and hands them one by one to builder_, which assembles messages.
 * Feed passes each input byte to Unit, which settles the encoding and joins UTF-16 halves; Char
 * then runs the token state machine on the resulting code unit, and EndToken judges a token once
 * something ends it. The first failure is stored in error_ and stops further reading. Finish has
 * to follow the last Feed, because a token, a slash or half a character may still be waiting then.
 */
#include "dump/detail/HexTextScanner.h"
#include "dump/detail/Bytes.h"

#include "text/Hex.h"

namespace kavrel::dump {

using namespace detail;

// ---- HexTextScanner

HexTextScanner::HexTextScanner(MessageSink sink, bool sourceOffsets)
    : builder_(std::move(sink), sourceOffsets) {}

std::optional<std::uint64_t> HexTextScanner::PendingStart() const {
    // A pair being read may start a message; hold from its first digit.
    if (builder_.Open())
        return builder_.OpenStart();
    // A leading 0 or a prefix has given the builder nothing yet, so the token's own first offset
    // is what must be held.
    if (state_ != State::Between && state_ != State::Comment && state_ != State::Slash)
        return tokenOffset_;
    return std::nullopt;
}

// Replaces any error already stored, so callers test error_ before they go on to another check.
void HexTextScanner::Fail(std::uint64_t line, std::uint64_t column, std::uint64_t offset,
                          std::string why) {
    ReadError e;
    e.offset = offset;
    e.line = line;
    e.column = column;
    e.text =
        std::move(why) + " at line " + std::to_string(line) + ", column " + std::to_string(column);
    error_ = std::move(e);
}

namespace {
bool IsSeparator(std::uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\v' || c == '\f';
}
} // namespace

void HexTextScanner::NewLine() {
    ++line_;
    // Char raises the column before using it, so the first character of a line is column 1.
    column_ = 0;
}

// Called when a separator, a comment start or the end of input closes a token. AfterH needs no
// test here, because its digit count was checked when the h was read.
void HexTextScanner::EndToken() {
    switch (state_) {
    case State::Prefix0:
        Fail(tokenLine_, tokenColumn_, tokenOffset_, "odd number of hex digits");
        break;
    case State::Prefix0x:
    case State::AfterDollar:
        Fail(tokenLine_, tokenColumn_, tokenOffset_, "prefix without hex digits");
        break;
    case State::Digits:
        // A bare run may hold many pairs, as in F04110F7, while a prefixed token must be one byte:
        // 0x41 passes and 0x4110 fails. Pairs completed before the failure have already gone to
        // the builder.
        if (digits_ % 2 != 0)
            Fail(tokenLine_, tokenColumn_, tokenOffset_, "odd number of hex digits");
        else if (decorated_ && digits_ != 2)
            Fail(tokenLine_, tokenColumn_, tokenOffset_, "a prefixed byte needs two hex digits");
        break;
    default:
        break;
    }
    state_ = State::Between;
}

void HexTextScanner::Char(std::uint32_t c, std::uint64_t offset) {
    // Only the first unit of a character moves the column: a UTF-8 continuation byte or a
    // UTF-16 low surrogate that its lead announced does not.
    const bool continuation = pendingUnits_ > 0 && (width_ == 1 ? (c >= 0x80 && c <= 0xBF)
                                                                : (c >= 0xDC00 && c <= 0xDFFF));
    if (continuation) {
        --pendingUnits_;
    } else {
        // The UTF-8 bytes E2 80 93 move the column once: E2 leaves two units pending, which 80 and
        // 93 then use up.
        ++column_;
        if (width_ == 2)
            pendingUnits_ = c >= 0xD800 && c <= 0xDBFF ? 1 : 0;
        else
            pendingUnits_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    }
    // Must be read before afterCr_ is overwritten. In a CR LF pair the CR has already counted the
    // line, so the LF only resets the column.
    const bool lfAfterCr = c == '\n' && afterCr_;
    afterCr_ = c == '\r';
    const bool lineEnd = c == '\r' || c == '\n';
    auto endLine = [&] {
        if (lfAfterCr)
            column_ = 0;
        else
            NewLine();
    };
    if (state_ == State::Comment) {
        if (lineEnd) {
            state_ = State::Between;
            endLine();
        }
        return;
    }
    // A slash means something only when doubled, so the error points back at the first slash, not
    // at the character after it.
    if (state_ == State::Slash) {
        if (c == '/') {
            state_ = State::Comment;
            return;
        }
        Fail(slashLine_, slashColumn_, slashOffset_, "unexpected character '/'");
        return;
    }
    // The range test comes before the cast, which would otherwise cut U+0130 down to 0x30 and read
    // it as the digit 0.
    const int d = c < 0x80 ? text::HexDigit(static_cast<char>(c)) : -1;
    const bool inToken = state_ != State::Between;
    if (IsSeparator(c) || c == '#' || c == ';' || c == '/') {
        if (inToken)
            EndToken();
        // A bad token leaves before the state changes, so its error is the one reported.
        if (error_)
            return;
        if (c == '#' || c == ';')
            state_ = State::Comment;
        if (c == '/') {
            state_ = State::Slash;
            slashLine_ = line_;
            slashColumn_ = column_;
            slashOffset_ = offset;
        }
        if (lineEnd)
            endLine();
        return;
    }
    auto digit = [&](int value) {
        if (c >= 'a')
            ++lower_;
        else if (c >= 'A')
            ++upper_;
        // The high digit waits for its partner: 4 then 1 give 0x41, passed on with the offset of
        // the 4.
        if (digits_ % 2 == 0) {
            high_ = static_cast<std::uint8_t>(value);
            pairOffset_ = offset;
        } else {
            builder_.Byte(static_cast<std::uint8_t>(high_ << 4 | value), pairOffset_);
        }
        ++digits_;
        state_ = State::Digits;
    };
    switch (state_) {
    case State::Between:
        tokenLine_ = line_;
        tokenColumn_ = column_;
        tokenOffset_ = offset;
        decorated_ = false;
        digits_ = 0;
        if (c == '$') {
            decorated_ = true;
            state_ = State::AfterDollar;
        } else if (c == '0') {
            // A leading 0 may open 0x or be a high digit, so it is held with its offset until the
            // next character decides.
            state_ = State::Prefix0;
            high_ = 0;
            pairOffset_ = offset;
        } else if (d >= 0) {
            digit(d);
        } else {
            break;
        }
        return;
    case State::Prefix0:
        // digits_ is still 0 here, so the digit after the x becomes a high digit.
        if (c == 'x' || c == 'X') {
            decorated_ = true;
            state_ = State::Prefix0x;
            return;
        }
        if (d >= 0) {
            digits_ = 1; // the leading 0 was the high digit of a pair
            digit(d);
            return;
        }
        if (c == 'h' || c == 'H') {
            Fail(tokenLine_, tokenColumn_, tokenOffset_, "odd number of hex digits");
            return;
        }
        break;
    case State::Prefix0x:
    case State::AfterDollar:
        if (d >= 0) {
            digit(d);
            return;
        }
        break;
    case State::Digits:
        if (d >= 0) {
            digit(d);
            return;
        }
        // 41h is one byte and 4110h is refused. After a prefix the h falls through to the
        // unexpected character error.
        if ((c == 'h' || c == 'H') && !decorated_) {
            if (digits_ != 2) {
                Fail(tokenLine_, tokenColumn_, tokenOffset_,
                     "a byte written with h needs two hex digits");
                return;
            }
            state_ = State::AfterH;
            return;
        }
        break;
    default:
        break;
    }
    std::string shown;
    if (c >= 0x21 && c < 0x7F)
        shown = std::string("'") + static_cast<char>(c) + "'";
    else if (width_ == 2)
        shown = "U+" + Hex2(c >> 8) + Hex2(c & 0xFF);
    else
        shown = "byte " + Hex2(c);
    Fail(line_, column_, offset, "unexpected character " + shown);
}

void HexTextScanner::Unit(std::uint8_t b) {
    const std::uint64_t offset = pos_;
    switch (encoding_) {
    case Encoding::Utf8:
        Char(b, offset);
        return;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        // The first half waits in unit_, even across two calls of Feed.
        if (!unitHalf_) {
            unit_ = b;
            unitHalf_ = true;
            return;
        }
        unitHalf_ = false;
        // The offset of the byte that holds an ASCII character's code.
        if (encoding_ == Encoding::Utf16Le)
            Char(static_cast<std::uint32_t>(b) << 8 | unit_, offset - 1);
        else
            Char(static_cast<std::uint32_t>(unit_) << 8 | b, offset);
        return;
    case Encoding::Unknown:
        break;
    }
    // The first bytes: a byte order mark, or UTF-8 without one.
    head_[headSize_++] = b;
    // Each flag says whether the bytes so far can still be the start of that mark; a missing byte
    // counts as a match.
    const bool le = head_[0] == 0xFF && (headSize_ < 2 || head_[1] == 0xFE);
    const bool be = head_[0] == 0xFE && (headSize_ < 2 || head_[1] == 0xFF);
    const bool utf8 = head_[0] == 0xEF && (headSize_ < 2 || head_[1] == 0xBB) &&
                      (headSize_ < 3 || head_[2] == 0xBF);
    if ((le || be) && headSize_ == 2) {
        encoding_ = le ? Encoding::Utf16Le : Encoding::Utf16Be;
        width_ = 2;
    } else if (utf8 && headSize_ == 3) {
        encoding_ = Encoding::Utf8;
    } else if (!le && !be && !utf8) {
        // The held bytes are text after all and are replayed at their own offsets: for EF BB 41 at
        // offsets 0 to 2, first is 2 + 1 - 3 = 0.
        encoding_ = Encoding::Utf8;
        const std::uint64_t first = offset + 1 - headSize_;
        for (std::size_t k = 0; k < headSize_ && !error_; ++k)
            Char(head_[k], first + k);
    }
}

void HexTextScanner::Feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && !error_; ++i) {
        Unit(data[i]);
        ++pos_;
    }
}

void HexTextScanner::Finish() {
    if (error_)
        return;
    // The input ended inside a possible byte order mark, so the held bytes are read as UTF-8 from
    // offset 0.
    if (encoding_ == Encoding::Unknown) {
        encoding_ = Encoding::Utf8;
        for (std::size_t k = 0; k < headSize_ && !error_; ++k)
            Char(head_[k], k);
    }
    if (!error_ && unitHalf_)
        Fail(line_, column_ + 1, pos_ - 1, "UTF-16 text ends in half a character");
    // Has to come before the EndToken step, whose default case would accept a lone slash silently.
    if (!error_ && state_ == State::Slash)
        Fail(slashLine_, slashColumn_, slashOffset_, "unexpected character '/'");
    if (!error_ && state_ != State::Between && state_ != State::Comment)
        EndToken();
    if (!error_)
        builder_.Finish();
}

} // namespace kavrel::dump
