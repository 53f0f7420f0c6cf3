#include "dump/Counter.h"
#include "dump/Dump.h"
#include "dump/NotDump.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

// Inspect over an input read by offset. A raw dump has no state beyond "inside a message or
// not", and any status byte other than a realtime one settles that: so the input is cut into
// units of a fixed size, each unit owns the messages whose F0 lies in it, and every thread
// that takes a unit skips its lead (the bytes before its first such status byte), which
// belong to the previous unit's last message if that is still open and are skipped
// otherwise. The calling thread merges the units in order and settles the leads.
namespace kavrel::dump {

namespace {

constexpr std::uint8_t kSox = 0xF0;
constexpr std::uint8_t kEox = 0xF7;

// The first status byte other than a realtime one at or after `i`, or `size`.
std::size_t NextBoundary(const std::uint8_t* p, std::size_t i, std::size_t size) {
    for (;;) {
        i = NextStatus(p, i, size);
        if (i == size || p[i] < 0xF8)
            return i;
        ++i;
    }
}

// The messages a unit keeps for the sink until it is merged, in order: each as a short
// header of varints (the number and offset after the previous one's, the size, whether it
// ended with F7 and whether it was taken) and then, unless taken, its bytes. A long message
// is taken: it stays in the buffer the scanner gathered it in. A file of tiny bad messages
// thus keeps a few bytes a message beyond the messages themselves.
class KeptMessages {
public:
    void Add(const Message& m, ByteBuffer taken) {
        const bool isTaken = taken.size() > 0;
        Put(m.number - number_);
        Put(m.offset - offset_);
        Put(m.size);
        bytes_.Push(static_cast<std::uint8_t>((m.terminated ? 1 : 0) | (isTaken ? 2 : 0)));
        number_ = m.number;
        offset_ = m.offset;
        if (isTaken) {
            held_ += taken.size();
            taken_.push_back(std::move(taken));
        } else {
            bytes_.Append(m.data, m.size);
        }
    }

    // The memory they take.
    std::size_t Held() const { return bytes_.size() + held_; }

    // Calls each(message) for every message in order; numbers count from 1 in the unit.
    template <typename Each> void ForEach(Each each) const {
        const std::uint8_t* p = bytes_.data();
        const std::uint8_t* const end = p + bytes_.size();
        std::size_t nextTaken = 0;
        Message m;
        while (p < end) {
            m.number += GetVarint(p);
            m.offset += GetVarint(p);
            m.size = static_cast<std::size_t>(GetVarint(p));
            const std::uint8_t flags = *p++;
            m.terminated = (flags & 1) != 0;
            if ((flags & 2) != 0) {
                m.data = taken_[nextTaken++].data();
            } else {
                m.data = p;
                p += m.size;
            }
            each(m);
        }
    }

private:
    void Put(std::uint64_t v) {
        std::uint8_t varint[kMaxVarint];
        bytes_.Append(varint, EncodeVarint(v, varint));
    }

    ByteBuffer bytes_; // grows in place
    std::vector<ByteBuffer> taken_;
    std::size_t held_ = 0; // bytes in taken_
    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
};

// What one thread found in the unit [start, end) of the input.
struct Unit {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    Summary summary; // of the messages whose F0 lies in the unit, and the bytes it scanned
    std::uint64_t reached = 0;
    RuleDoubts doubts;
    // The bytes from start to the first status byte other than a realtime one, that byte
    // itself, or that the unit has none (the lead is then all of it).
    std::uint64_t lead = 0;
    std::uint8_t boundary = 0;
    bool leadOnly = false;
    bool runsOn = false;    // its last message was open at `end`: it read on to that message's end
    bool inputEnd = false;  // the input ended before `end`
    std::uint64_t stop = 0; // the input offset after the last byte it read
    KeptMessages kept;
    std::exception_ptr error;
};

// Above this many kept bytes waiting to be merged, threads take no further unit (a file of
// mostly bad messages, where the printing sets the pace anyway).
constexpr std::size_t kHeldBudget = std::size_t{4} << 20;

// Reads and recognises units; one per thread.
class UnitReader {
public:
    // keep: copy the messages that options.report sends to the sink.
    UnitReader(const OffsetSource& source, const InspectOptions& options, bool keep,
               std::size_t chunk)
        : source_(source), options_(options), keep_(keep), chunk_(chunk),
          buffer_(new std::uint8_t[chunk]) {}

    void Run(Unit& u) {
        Unit* unit = &u;
        RawScanner* scanning = nullptr;
        InspectSink keep;
        if (keep_) {
            keep = [unit, &scanning](const Message& m, const Recognition&) {
                // Taken, not copied, when the scanner gathered it: a long message is never
                // held twice.
                unit->kept.Add(m, scanning->TakeMessage());
            };
        }
        Counter counter{options_, keep, {}, 0, {}, {}};
        RawScanner scanner([&counter](const Message& m) { counter(m); }, false);
        scanning = &scanner;
        scanner.StartAt(u.start);
        bool inLead = u.start > 0;
        std::uint64_t pos = u.start;
        while (pos < u.end) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, u.end - pos));
            const std::size_t got = source_(pos, buffer_.get(), want);
            std::size_t from = 0;
            if (inLead) {
                from = NextBoundary(buffer_.get(), 0, got);
                if (from < got) {
                    inLead = false;
                    u.lead = pos + from - u.start;
                    u.boundary = buffer_[from];
                    // An F0 opens the unit's first message; any other status byte was settled
                    // by the unit before (it ended that unit's message, or was skipped).
                    if (u.boundary != kSox)
                        ++from;
                    scanner.StartAt(pos + from);
                }
            }
            if (!inLead)
                scanner.Feed(buffer_.get() + from, got - from);
            pos += got;
            if (got < want) {
                u.inputEnd = true;
                break;
            }
        }
        u.stop = pos;
        if (inLead) {
            u.lead = pos - u.start;
            u.leadOnly = true;
            return;
        }
        if (!u.inputEnd && scanner.PendingStart()) {
            u.runsOn = true;
            u.stop = ReadOn(scanner, pos);
        }
        scanner.Finish();
        u.summary = counter.summary;
        const ScanCounts counts = scanner.counts();
        u.summary.skipped = counts.skipped;
        u.summary.realtime = counts.realtime;
        u.reached = counter.reached;
        u.doubts = std::move(counter.doubts);
    }

private:
    // Feeds the open message's bytes after the unit's end, up to its F7 or to the status
    // byte that ends it (left for the next unit). Returns the offset after what was fed.
    std::uint64_t ReadOn(RawScanner& scanner, std::uint64_t pos) {
        // Most messages end soon after: small reads first, so that little is read twice.
        for (std::size_t piece = std::min<std::size_t>(chunk_, 4096);;
             piece = std::min(chunk_, 2 * piece)) {
            const std::size_t got = source_(pos, buffer_.get(), piece);
            if (got == 0)
                return pos;
            const std::size_t at = NextBoundary(buffer_.get(), 0, got);
            if (at < got) {
                const std::size_t fed = at + (buffer_[at] == kEox ? 1 : 0);
                scanner.Feed(buffer_.get(), fed);
                return pos + fed;
            }
            scanner.Feed(buffer_.get(), got);
            pos += got;
        }
    }

    const OffsetSource& source_;
    const InspectOptions& options_;
    bool keep_;
    std::size_t chunk_;
    std::unique_ptr<std::uint8_t[]> buffer_;
};

// Threads that take units in order, at most `window` ahead of the unit being merged.
class UnitPool {
public:
    UnitPool(const OffsetSource& source, const InspectOptions& options, bool keep, unsigned threads,
             std::uint64_t unitSize, std::size_t chunk)
        : unitSize_(unitSize), window_(2 * threads), slots_(window_) {
        try {
            for (unsigned t = 0; t < threads; ++t) {
                workers_.emplace_back([this, &source, &options, keep, chunk] {
                    UnitReader reader(source, options, keep, chunk);
                    Work(reader);
                });
            }
        } catch (...) {
            Stop(); // the threads started must not outlive a pool that never was
            throw;
        }
    }

    ~UnitPool() { Stop(); }

    UnitPool(const UnitPool&) = delete;
    UnitPool& operator=(const UnitPool&) = delete;

    // Waits for the next unit in input order and hands it over; the pool may start another.
    std::unique_ptr<Unit> Next() {
        std::unique_lock<std::mutex> lock(mutex_);
        std::unique_ptr<Unit>& slot = slots_[merged_ % window_];
        changed_.wait(lock, [&slot] { return slot != nullptr; });
        std::unique_ptr<Unit> unit = std::move(slot);
        ++merged_;
        held_ -= unit->kept.Held();
        lock.unlock();
        changed_.notify_all();
        return unit;
    }

private:
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        workers_.clear();
    }

    void Work(UnitReader& reader) {
        for (;;) {
            std::uint64_t k = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // While much is held no unit is taken. What is held waits for the next unit
                // to merge, which is then taken already: the merging never waits for nothing.
                changed_.wait(lock, [this] {
                    return stop_ || (claimed_ < merged_ + window_ && held_ <= kHeldBudget);
                });
                if (stop_)
                    return;
                k = claimed_++;
            }
            auto unit = std::make_unique<Unit>();
            unit->start = k * unitSize_;
            unit->end = unit->start + unitSize_;
            try {
                reader.Run(*unit);
            } catch (...) {
                unit->error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                held_ += unit->kept.Held();
                slots_[k % window_] = std::move(unit);
            }
            changed_.notify_all();
        }
    }

    std::uint64_t unitSize_;
    std::uint64_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t claimed_ = 0; // units taken by a thread
    std::uint64_t merged_ = 0;  // units handed over by Next
    std::size_t held_ = 0;      // bytes kept by the units done and not yet handed over
    bool stop_ = false;
    std::vector<std::unique_ptr<Unit>> slots_; // unit k in slot k % window
    std::vector<std::thread> workers_;
};

unsigned ThreadCount(const ParallelOptions& parallel) {
    const unsigned wanted = parallel.threads != 0 ? parallel.threads : UsableProcessors();
    return std::clamp(wanted, 1u, 16u);
}

ByteSource Sequential(const OffsetSource& source) {
    return [&source, pos = std::uint64_t{0}](std::uint8_t* buffer,
                                             std::size_t capacity) mutable -> std::size_t {
        const std::size_t got = source(pos, buffer, capacity);
        pos += got;
        return got;
    };
}

// What the calling thread does: takes the units in order, settles their leads, hands the
// kept messages to the sink and adds up the counts.
InspectResult MergeUnits(UnitPool& pool, const InspectSink& sink, const InspectOptions& options) {
    Counter total{options, sink, {}, 0, {}, {}};
    ReadStats stats;
    stats.format = Format::Raw;
    Summary scanned;          // skipped and realtime bytes
    std::uint64_t before = 0; // messages of the units merged
    bool open = false;        // the last message merged runs on past its unit
    for (;;) {
        const std::unique_ptr<Unit> u = pool.Next();
        if (u->error)
            std::rethrow_exception(u->error);
        if (u->start > 0) {
            // The lead belongs to the open message, or it and a boundary byte other than F0
            // are skipped; a message runs on over a unit without a boundary.
            if (!open)
                scanned.skipped += u->lead;
            if (!u->leadOnly && u->boundary != kSox && (!open || u->boundary != kEox))
                ++scanned.skipped;
            if (!u->leadOnly)
                open = false;
        }
        u->kept.ForEach([&](Message m) {
            m.number += before;
            RecogniseFor(options, m, total.r);
            sink(m, total.r);
        });
        total.summary.Add(u->summary);
        scanned.skipped += u->summary.skipped;
        scanned.realtime += u->summary.realtime;
        total.reached += u->reached;
        total.doubts.Merge(u->doubts);
        before += u->summary.messages;
        open = open || u->runsOn;
        stats.bytesRead = std::max(stats.bytesRead, u->stop);
        if (options.read.progress)
            options.read.progress(stats.bytesRead);
        if (u->inputEnd)
            break;
        if (options.read.cancel && options.read.cancel->load(std::memory_order_relaxed)) {
            stats.cancelled = true;
            break;
        }
    }
    stats.messages = total.summary.messages;
    stats.skipped = scanned.skipped;
    stats.realtime = scanned.realtime;
    return Finish(std::move(stats), total);
}

bool ReportsEveryMessage(const StatusSet& report) {
    return report.Has(Status::Ok) && report.Has(Status::None) && report.Has(Status::Unknown);
}

} // namespace

unsigned UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(std::thread::hardware_concurrency(), 1u);
}

InspectResult Inspect(const OffsetSource& source, const InspectSink& sink,
                      const InspectOptions& options, const ParallelOptions& parallel) {
    const unsigned threads = ThreadCount(parallel);
    Format format = Format::Raw;
    if (options.read.format) {
        format = *options.read.format;
    } else {
        std::uint8_t head[kDetectBytes];
        const std::size_t size = source(0, head, sizeof head);
        format = DetectFormat(head, size);
        // A picture or an archive is refused before a message is delivered.
        if (NeedsJudging(format, head, size)) {
            std::vector<std::uint8_t> start(kJudgedBytes);
            std::size_t got = 0;
            while (got < start.size()) {
                const std::size_t n = source(got, start.data() + got, start.size() - got);
                if (n == 0)
                    break;
                got += n;
            }
            const bool more = got == start.size() && source(got, head, 1) > 0;
            if (auto refusal = Judge(format, start.data(), got, more)) {
                InspectResult refused;
                refused.read.format = format;
                refused.read.bytesRead = got;
                refused.read.error = ReadError{0, 0, 0, NotADumpText("the file", *refusal)};
                refused.read.notADump = std::move(refusal);
                return refused;
            }
        }
    }
    // When (nearly) every message reaches the sink there is nothing to gain: it takes them
    // one by one on this thread.
    if (threads < 2 || format != Format::Raw || parallel.unitSize == 0 ||
        options.read.sourceOffsets || ReportsEveryMessage(options.report))
        return InspectSource(Sequential(source), sink, options);
    const std::size_t chunk = std::max<std::size_t>(options.read.chunkSize, 1);
    std::optional<UnitPool> pool;
    try {
        pool.emplace(source, options, static_cast<bool>(sink), threads, parallel.unitSize, chunk);
    } catch (const std::system_error&) {
        // No threads to be had (a process limit): one pass does the same.
        return InspectSource(Sequential(source), sink, options);
    }
    return MergeUnits(*pool, sink, options);
}

} // namespace kavrel::dump
