#include "dump/Dump.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace kavrel::dump {

void Summary::Count(Status status) {
    ++messages;
    switch (status) {
    case Status::Ok:
        ++ok;
        break;
    case Status::Bad:
        ++bad;
        break;
    case Status::None:
        ++none;
        break;
    case Status::Unknown:
        ++unknown;
        break;
    case Status::Unterminated:
        ++unterminated;
        break;
    }
}

namespace {

// "1 message", "2 messages".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

} // namespace

std::string Summary::Text() const {
    return Counted(messages, "message", "messages") + ", " + std::to_string(ok) + " ok, " +
           std::to_string(bad) + " bad, " + std::to_string(none) + " none, " +
           std::to_string(unknown) + " unknown, " + std::to_string(unterminated) +
           " unterminated, " + Counted(skipped, "byte", "bytes") + " skipped, " +
           Counted(realtime, "realtime byte", "realtime bytes") + " dropped";
}

namespace {

void RecogniseFor(const InspectOptions& options, const Message& m, Recognition& r) {
    if (options.method)
        RecogniseWith(*options.method, m.data, m.size, m.terminated, r);
    else
        Recognise(m.data, m.size, m.terminated, r);
}

// The sink Inspect and Fix give the readers: recognise, count, pass on.
struct Counter {
    const InspectOptions& options;
    const InspectSink& sink;
    Summary summary;
    RuleDoubts doubts;
    Recognition r;

    void operator()(const Message& m) {
        RecogniseFor(options, m, r);
        summary.Count(r.status);
        doubts.Count(r);
        if (sink)
            sink(m, r);
    }
};

InspectResult Finish(ReadStats stats, Summary summary, const RuleDoubts& doubts) {
    summary.skipped = stats.skipped;
    summary.realtime = stats.realtime;
    return {std::move(stats), summary, doubts.Doubts()};
}

} // namespace

InspectResult Inspect(std::istream& in, const InspectSink& sink, const InspectOptions& options) {
    Counter counter{options, sink, {}, {}, {}};
    const MessageSink each = [&counter](const Message& m) { counter(m); };
    ReadStats stats = ReadDump(in, each, options.read);
    return Finish(std::move(stats), counter.summary, counter.doubts);
}

InspectResult Inspect(const std::uint8_t* data, std::size_t size, const InspectSink& sink,
                      const InspectOptions& options) {
    Counter counter{options, sink, {}, {}, {}};
    const MessageSink each = [&counter](const Message& m) { counter(m); };
    ReadStats stats = ReadDump(data, size, each, options.read);
    return Finish(std::move(stats), counter.summary, counter.doubts);
}

namespace {

bool IsLowerLetter(char c) {
    return c >= 'a' && c <= 'f';
}

// The input from `from` on that is not yet written, with the checksum fields patched in.
struct Held {
    std::string bytes;
    std::uint64_t from = 0;

    // Writes everything before `upTo` and forgets it.
    void Flush(std::ostream& out, std::uint64_t upTo) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(upTo - std::min(upTo, from), bytes.size()));
        out.write(bytes.data(), static_cast<std::streamsize>(n));
        bytes.erase(0, n);
        from += n;
    }
};

struct Fixer {
    const InspectOptions& options;
    const InspectSink& sink;
    const std::function<void(const FixedMessage&)>& onFix;
    Format format;
    Held& held;
    Summary summary;
    RuleDoubts doubts;
    std::uint64_t fixed = 0;
    Recognition r;

    void Patch(std::uint64_t offset, std::uint8_t value) {
        const std::size_t at = static_cast<std::size_t>(offset - held.from);
        if (format != Format::HexText) {
            held.bytes[at] = static_cast<char>(value);
            return;
        }
        const bool lower = IsLowerLetter(held.bytes[at]) || IsLowerLetter(held.bytes[at + 1]);
        const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
        held.bytes[at] = digits[value >> 4];
        held.bytes[at + 1] = digits[value & 15];
    }

    void operator()(const Message& m) {
        RecogniseFor(options, m, r);
        summary.Count(r.status);
        doubts.Count(r);
        if (sink)
            sink(m, r);
        if (r.status != Status::Bad)
            return;
        FixedMessage fm;
        fm.number = m.number;
        fm.offset = m.offset;
        for (const ChecksumCheck& c : r.checks) {
            if (c.ok)
                continue;
            FixedField f;
            f.position = c.position;
            f.sourceOffset = m.sourceOffsets[c.position];
            f.before = c.stored;
            f.after = c.computed;
            f.digits = r.Digits();
            if (c.width == 2)
                f.lowSourceOffset = m.sourceOffsets[c.position + 1];
            for (std::size_t i = 0; i < c.width; ++i)
                Patch(m.sourceOffsets[c.position + i], c.fixed[i]);
            fm.fields.push_back(f);
        }
        ++fixed;
        if (onFix)
            onFix(fm);
    }
};

constexpr std::size_t kDetectBytes = 4096;

} // namespace

FixResult Fix(std::istream& in, std::ostream& out, const InspectOptions& options,
              const std::function<void(const FixedMessage&)>& onFix, const InspectSink& sink) {
    FixResult result;
    ReadStats& stats = result.inspect.read;
    const std::size_t chunk = std::max<std::size_t>(options.read.chunkSize, 1);
    std::string buffer(std::max(chunk, kDetectBytes), '\0');
    auto next = [&](std::size_t offset, std::size_t capacity) -> std::size_t {
        if (!in)
            return 0;
        in.read(buffer.data() + offset, static_cast<std::streamsize>(capacity));
        return static_cast<std::size_t>(in.gcount());
    };
    std::size_t got = 0;
    while (got < kDetectBytes) {
        const std::size_t n = next(got, kDetectBytes - got);
        if (n == 0)
            break;
        got += n;
    }
    auto bytes = [&] { return reinterpret_cast<const std::uint8_t*>(buffer.data()); };
    stats.format = options.read.format ? *options.read.format : DetectFormat(bytes(), got);

    Held held;
    Fixer fixer{options, sink, onFix, stats.format, held, {}, {}, 0, {}};
    const MessageSink each = [&fixer](const Message& m) { fixer(m); };
    auto cancelled = [&] {
        return options.read.cancel && options.read.cancel->load(std::memory_order_relaxed);
    };

    if (stats.format == Format::Midi) {
        while (got > 0) {
            held.bytes.append(buffer.data(), got);
            stats.bytesRead += got;
            if (options.read.progress)
                options.read.progress(stats.bytesRead);
            if (cancelled()) {
                stats.cancelled = true;
                break;
            }
            got = next(0, chunk);
        }
        if (!stats.cancelled) {
            MessageBuilder builder(each, true);
            stats.error = ReadMidiFile(reinterpret_cast<const std::uint8_t*>(held.bytes.data()),
                                       held.bytes.size(), builder);
            stats.messages = builder.messages();
            stats.skipped = builder.skipped();
            stats.realtime = builder.realtime();
            if (!stats.error)
                held.Flush(out, held.from + held.bytes.size());
        }
    } else {
        auto run = [&](auto& scanner) {
            while (got > 0) {
                // The chunk is held before it is scanned so that its messages can be patched.
                held.bytes.append(buffer.data(), got);
                scanner.Feed(bytes(), got);
                stats.bytesRead += got;
                if (options.read.progress)
                    options.read.progress(stats.bytesRead);
                held.Flush(out, scanner.PendingStart().value_or(stats.bytesRead));
                if constexpr (std::is_same_v<std::decay_t<decltype(scanner)>, HexTextScanner>) {
                    if (scanner.error())
                        return;
                }
                if (cancelled()) {
                    stats.cancelled = true;
                    return;
                }
                got = next(0, chunk);
            }
            scanner.Finish();
            held.Flush(out, stats.bytesRead);
        };
        if (stats.format == Format::Raw) {
            RawScanner scanner(each, true);
            run(scanner);
            stats.messages = scanner.messages();
            stats.skipped = scanner.skipped();
            stats.realtime = scanner.realtime();
        } else {
            HexTextScanner scanner(each, true);
            run(scanner);
            stats.error = scanner.error();
            stats.messages = scanner.builder().messages();
            stats.skipped = scanner.builder().skipped();
            stats.realtime = scanner.builder().realtime();
        }
    }
    result.inspect = Finish(std::move(result.inspect.read), fixer.summary, fixer.doubts);
    result.fixed = fixer.fixed;
    return result;
}

} // namespace kavrel::dump
