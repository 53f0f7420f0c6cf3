#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The changes fix tells once the copy is written, kept compact: a few bytes each in memory up
// to a limit, then in a scratch file with no name, so that memory stays flat however many
// messages were fixed.
namespace kavrel::cli {

class ChangeLog {
public:
    // A message's first wrong checksum and its new value.
    struct Change {
        std::uint64_t number = 0;
        std::uint64_t offset = 0;
        std::uint16_t before = 0;
        std::uint16_t after = 0;
        int digits = 2; // 4 for a 14-bit checksum
    };

    // folder: where the scratch file goes once the changes outgrow `memoryLimit` bytes; asked
    // only then.
    explicit ChangeLog(std::function<std::string()> folder,
                       std::size_t memoryLimit = std::size_t{4} << 20);
    ~ChangeLog();
    ChangeLog(const ChangeLog&) = delete;
    ChangeLog& operator=(const ChangeLog&) = delete;

    // Changes come in the order of the messages: numbers and offsets grow. Throws WriteError
    // when the scratch file cannot be made or written.
    void Add(const Change& change);
    // Every change in the order added. Throws ReadError when the scratch file cannot be read.
    void ForEach(const std::function<void(const Change&)>& each) const;

    std::uint64_t size() const { return count_; }
    // What the changes take in memory now (not what went to the scratch file).
    std::size_t MemoryBytes() const { return held_.capacity(); }
    bool Spilled() const { return fd_ >= 0; }

private:
    void Spill();

    std::function<std::string()> folder_;
    std::size_t limit_;
    std::vector<std::uint8_t> held_;  // encoded changes not yet in the scratch file
    std::vector<std::size_t> blocks_; // the sizes of the blocks written to it
    std::string scratchFolder_;       // for messages
    int fd_ = -1;
    std::uint64_t count_ = 0;
    std::uint64_t lastNumber_ = 0, lastOffset_ = 0;
};

} // namespace kavrel::cli
