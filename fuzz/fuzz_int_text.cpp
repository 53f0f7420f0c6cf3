// The integer text rule over any bytes: a value or the conversion error quoting the input.
#include "check.h"
#include "text/IntText.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace kavrel::text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto tried = TryStrToInt(input);
    try {
        const std::int32_t v = StrToInt(input);
        FUZZ_CHECK(tried && *tried == v);
        FUZZ_CHECK(StrToInt(IntToStr(v)) == v);
        const std::string hex = IntToHex(v, 1);
        FUZZ_CHECK(!hex.empty() && hex.size() <= 8);
        FUZZ_CHECK(StrToInt("$" + hex) == v);
        FUZZ_CHECK(StrToInt("0x" + IntToHex(v, 8)) == v);
    } catch (const ConvertError& e) {
        FUZZ_CHECK(!tried);
        FUZZ_CHECK(e.text() == input);
        const std::string message = "'" + input + "' is not a valid integer value";
        FUZZ_CHECK(e.message() == message);
        // The box quotes a long text by its first 60 characters and an ellipsis (code 0x85).
        const std::string box = input.size() <= ConvertError::kBoxQuoteLength
                                    ? message
                                    : "'" + input.substr(0, ConvertError::kBoxQuoteLength) +
                                          "\x85' is not a valid integer value";
        FUZZ_CHECK(e.boxMessage() == box);
        // what() is a C string: an input holding code 0 is quoted up to that character.
        FUZZ_CHECK(std::string(e.what()) == box.substr(0, box.find('\0')));
    }
    return 0;
}
