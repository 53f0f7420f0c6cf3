#pragma once

#include "midi/Midi.h"
#include "midi/Receiver.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A whole instrument backed up from a list of requests: each request sent, its replies
// checked and kept, a request tried again while its replies are bad, short or absent, and the
// Roland handshake answered where the instrument needs it.
namespace kavrel::instrument {

// One line of a requests file that sends.
struct PlannedRequest {
    std::size_t line = 0; // 1 for the first line of the file
    std::vector<std::uint8_t> bytes;
    std::chrono::milliseconds waitBefore{0}; // pause before sending it
    std::optional<std::size_t> expect;       // reply messages it should bring
};

// Where the replies go: one file per request and one of them all. The writer reports its
// own failures (it may throw; the backup stops then).
class BackupWriter {
public:
    virtual ~BackupWriter() = default;
    // A new try at request `index` (from 0): its file begins anew, and a try that brings
    // nothing leaves none.
    virtual void BeginTry(std::size_t index) = 0;
    // A reply of the try under way, for its file and the file of them all.
    virtual void Append(const std::uint8_t* data, std::size_t size) = 0;
    virtual void EndTry() = 0;
    // What an earlier backup keeps for request `index`; nothing when it has no file.
    virtual std::optional<std::vector<std::uint8_t>> Kept(std::size_t index) = 0;
};

struct BackupOptions {
    bool resume = false;  // skip the requests whose file is complete already
    int retries = 2;      // tries after the first
    double timeout = 2.0; // seconds to wait for a request's first reply
    double idle = 0.3;    // a request's replies end after this many seconds without one
    bool roland = false;  // the Roland handshake: ACK each DAT, stop on EOD, ERR or RJC
};

enum class RequestEnd { Answered, Skipped, Bad, Missing };

// How one request ended, once it has.
struct RequestReport {
    std::size_t index = 0;
    RequestEnd end = RequestEnd::Answered;
    std::string what; // "1 message, 137 bytes, ok", "complete already (2 messages)", ...
};

struct BackupVerdict {
    std::size_t requests = 0;
    std::size_t answered = 0;
    std::size_t skipped = 0; // complete already (resume)
    std::uint64_t messages = 0;
    std::uint64_t bytes = 0;
    std::size_t bad = 0;             // requests whose replies stayed bad
    std::size_t missing = 0;         // requests whose replies stayed absent or short
    std::optional<midi::Error> port; // the port that failed and ended the backup
    bool stopped = false;            // `stop` ended it early
};

// Runs the requests in order over `receiver` (open before anything is sent) and `output`;
// `report` hears of each request as it ends. `stop` (may be null) ends the backup after the
// reply being taken.
BackupVerdict RunBackup(const std::vector<PlannedRequest>& requests, midi::Receiver& receiver,
                        midi::Output& output, BackupWriter& writer, const BackupOptions& options,
                        const std::function<void(const RequestReport&)>& report,
                        const std::atomic<bool>* stop = nullptr);

// The file of request `index` (from 0) in a backup's folder: "001.syx", "002.syx", ...
std::string BackupFileName(std::size_t index);

// "3 messages", "1 try": a count and its noun.
std::string Count(std::size_t n, const char* one = "message", const char* many = nullptr);

} // namespace kavrel::instrument
