/*
 * Turns the text of a request into its bytes and a verdict in words. The text is tested for being
 * blank, read as hex and then recognised; a failure in the first two steps returns early with
 * `problem` set and no bytes. A message that is merely doubtful keeps its bytes and gets a `doubt`
 * as well as a summary.
 */
#include "dumpwin/Request.h"

#include "dump/Reader.h"
#include "dump/Recognise.h"
#include "dumpwin/Texts.h"

namespace kavrel::dumpwin {

RequestCheck CheckRequest(std::string_view text) {
    RequestCheck out;
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        out.problem = "type or paste the request in hex: F0 ... F7";
        return out;
    }
    std::vector<std::uint8_t> bytes;
    bool terminated = false;
    std::uint64_t found = 0;
    dump::ReadOptions read;
    read.format = dump::Format::HexText;
    const dump::ReadStats stats = dump::ReadDump(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
        [&](const dump::Message& m) {
            // Only the first message is kept, but counting goes on: "F0 01 F7 F0 02 F7" gives 2
            // and is refused below.
            if (++found == 1) {
                bytes.assign(m.data, m.data + m.size);
                terminated = m.terminated;
            }
        },
        read);
    // Tested before the count, so that a reading error is reported by its own text.
    if (stats.error) {
        out.problem = "the request is not hex bytes: " + stats.error->text;
        return out;
    }
    if (found != 1 || stats.skipped > 0) {
        out.problem = "the request must be one SysEx message, F0 ... F7";
        return out;
    }
    const dump::Recognition r = dump::Recognise(bytes.data(), bytes.size(), terminated);
    out.summary = SizeText(bytes.size());
    switch (r.status) {
    case dump::Status::Ok:
        out.summary += ", " + std::string(r.title) + " checksum ok";
        break;
    case dump::Status::None:
        out.summary += ", no checksum";
        break;
    case dump::Status::Unknown:
        out.summary += ", checksum not checked: " + ReasonText(r);
        break;
    case dump::Status::Bad: {
        std::string values;
        // With no check to show, `values` stays empty and the sentences still read whole.
        if (const dump::ChecksumCheck* shown = r.Shown())
            values = " (stored " + dump::ChecksumText(shown->stored, r.Digits()) + ", computed " +
                     dump::ChecksumText(shown->computed, r.Digits()) + ")";
        out.doubt = "the request's checksum is wrong" + values;
        out.summary += ", " + std::string(r.title) + " checksum wrong" + values;
        break;
    }
    case dump::Status::Unterminated:
        out.doubt = "the request does not end with F7";
        out.summary += ", no F7 at the end";
        break;
    }
    out.bytes = std::move(bytes);
    return out;
}

} // namespace kavrel::dumpwin
