/*
 * Runs a dump through a reader and counts what the recogniser says about each message; Fix also
 * copies the input while patching it. The reader calls a Counter per message, and Finish joins its
 * counts with the reader's own statistics once reading has ended. In Fix, each chunk is first
 * appended to Held, then scanned, so that Fixer can patch the held bytes, and then flushed up to
 * the start of any unfinished message.
 */
#include "dump/Dump.h"

#include "dump/Counter.h"
#include "dump/detail/Buffers.h"
#include "dump/detail/HexTextScanner.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace kavrel::dump {

void Summary::Count(Status status) {
    // A message raises this total and the count of its one status, so the status counts add up to
    // it.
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

void Summary::Add(const Summary& other) {
    messages += other.messages;
    ok += other.ok;
    bad += other.bad;
    none += other.none;
    unknown += other.unknown;
    unterminated += other.unterminated;
    skipped += other.skipped;
    realtime += other.realtime;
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

void RecogniseFor(const InspectOptions& options, const Message& m, Recognition& r) {
    if (options.method)
        RecogniseWith(*options.method, m.data, m.size, m.terminated, r);
    else
        Recognise(m.data, m.size, m.terminated, r);
}

// The shortcut is taken when no method is fixed and the sink does not want Ok messages; r then
// keeps an older message's recognition. With a fixed method, reached counts messages whose start
// byte lies before the byte at m.size - 2: in a message of 10 bytes, start byte 7 counts and 8
// does not.
Status Counter::operator()(const Message& m) {
    if (!options.method && !(sink && options.report.Has(Status::Ok))) {
        if (const std::optional<QuickOk> ok = RecogniseOk(m.data, m.size, m.terminated)) {
            summary.Count(Status::Ok);
            doubts.Count(ok->convention, ok->title, Status::Ok);
            return Status::Ok;
        }
    }
    RecogniseFor(options, m, r);
    summary.Count(r.status);
    doubts.Count(r);
    // The checksum is the byte before F7: the start must lie before it.
    if (options.method && options.method->startByte >= 0 && m.size >= 2 &&
        static_cast<std::uint64_t>(options.method->startByte) < m.size - 2)
        ++reached;
    if (sink && options.report.Has(r.status))
        sink(m, r);
    return r.status;
}

InspectResult Finish(ReadStats stats, const Counter& counter) {
    InspectResult result;
    result.summary = counter.summary;
    // Skipped and realtime bytes never reach the counter as messages, so these two counts come
    // from the reader.
    result.summary.skipped = stats.skipped;
    result.summary.realtime = stats.realtime;
    result.reached = counter.reached;
    result.doubts = counter.doubts.Doubts();
    result.notes = stats.notes;
    // A read that stopped early says nothing about the rest of the input, so these notes are left
    // out then.
    if (!stats.error && !stats.cancelled) {
        if (counter.summary.messages == 0)
            result.notes.emplace_back("holds no SysEx message");
        else if (counter.options.method && counter.reached == 0)
            result.notes.push_back("has no message long enough for start byte " +
                                   std::to_string(counter.options.method->startByte) +
                                   ": no checksum was checked");
    }
    result.read = std::move(stats);
    return result;
}

InspectResult InspectSource(const ByteSource& next, const InspectSink& sink,
                            const InspectOptions& options) {
    // The counter keeps references to options and sink, so both must outlive it. Finish reads it
    // after the last message.
    Counter counter{options, sink, {}, 0, {}, {}};
    const MessageSink each = [&counter](const Message& m) { counter(m); };
    ReadStats stats = Pump(next, each, options.read);
    return Finish(std::move(stats), counter);
}

namespace {

ByteSource StreamSource(std::istream& in) {
    return [&in](std::uint8_t* buffer, std::size_t capacity) -> std::size_t {
        // A short last read sets the stream's fail state but its bytes are still returned; the
        // next call then reports the end with 0.
        if (!in)
            return 0;
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
        return static_cast<std::size_t>(in.gcount());
    };
}

} // namespace

InspectResult Inspect(std::istream& in, const InspectSink& sink, const InspectOptions& options) {
    return InspectSource(StreamSource(in), sink, options);
}

InspectResult Inspect(const std::uint8_t* data, std::size_t size, const InspectSink& sink,
                      const InspectOptions& options) {
    Counter counter{options, sink, {}, 0, {}, {}};
    const MessageSink each = [&counter](const Message& m) { counter(m); };
    ReadStats stats = ReadDump(data, size, each, options.read);
    return Finish(std::move(stats), counter);
}

namespace {

bool IsLower(std::uint8_t c) {
    return c >= 'a' && c <= 'f';
}

bool IsUpper(std::uint8_t c) {
    return c >= 'A' && c <= 'F';
}

// The input from `from` on that is not yet written, with the checksum fields patched in.
struct Held {
    ByteBuffer bytes;
    // Input offset of the first held byte: the byte at input offset o sits at bytes[o - from].
    std::uint64_t from = 0;

    // Writes everything before `upTo` and forgets it; false when writing failed.
    bool Flush(std::ostream& out, std::uint64_t upTo) {
        // Limited to what is held and never below zero. With from 100 and 30 bytes held, upTo 120
        // gives 20, upTo 150 gives 30 and upTo 90 gives 0.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::uint64_t>(upTo - std::min(upTo, from), bytes.size()));
        if (n == 0)
            return static_cast<bool>(out);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(n));
        bytes.EraseFront(n);
        from += n;
        return static_cast<bool>(out);
    }
};

struct Fixer {
    Counter counter;
    const std::function<void(const FixedMessage&)>& onFix;
    Held& held;
    const HexTextScanner* text = nullptr; // hex text only: its width and case
    std::uint64_t fixed = 0;

    // The byte at this offset must still be held. In hex text the value becomes two digits
    // CharWidth bytes apart: 3F puts 3 in the first place and F or f in the second.
    void Patch(std::uint64_t offset, std::uint8_t value) {
        const std::size_t at = static_cast<std::size_t>(offset - held.from);
        std::uint8_t* b = held.bytes.data();
        if (text == nullptr) {
            b[at] = value;
            return;
        }
        const std::size_t low = at + text->CharWidth();
        // The field's own letters decide; a field without letters follows the text.
        bool lower = text->LowerLetters() > text->UpperLetters();
        // Lower case is tested first, so a field written as aB comes out in lower case.
        if (IsLower(b[at]) || IsLower(b[low]))
            lower = true;
        else if (IsUpper(b[at]) || IsUpper(b[low]))
            lower = false;
        const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
        b[at] = static_cast<std::uint8_t>(digits[value >> 4]);
        b[low] = static_cast<std::uint8_t>(digits[value & 15]);
    }

    void operator()(const Message& m) {
        // A Bad status means that counter.r belongs to this message, since the shortcut that
        // leaves it stale returns Ok.
        if (counter(m) != Status::Bad)
            return;
        const Recognition& r = counter.r;
        FixedMessage fm;
        fm.number = m.number;
        fm.offset = m.offset;
        OffsetMap::Cursor sources(*m.sourceOffsets); // the fields come in message order
        for (const ChecksumCheck& c : r.checks) {
            if (c.ok)
                continue;
            FixedField f;
            f.position = c.position;
            f.sourceOffset = sources.At(c.position);
            f.before = c.stored;
            f.after = c.computed;
            f.digits = r.Digits();
            f.width = c.width;
            if (c.width == 2)
                f.lowSourceOffset = sources.At(c.position + 1);
            for (std::size_t i = 0; i < c.width; ++i)
                Patch(i == 0 ? f.sourceOffset : f.lowSourceOffset, c.fixed[i]);
            fm.fields.push_back(f);
        }
        // Counts messages, however many fields were replaced in each.
        ++fixed;
        if (onFix)
            onFix(fm);
    }
};

} // namespace

FixResult Fix(std::istream& in, std::ostream& out, const InspectOptions& options,
              const std::function<void(const FixedMessage&)>& onFix, const InspectSink& sink) {
    FixResult result;
    Held held;
    Fixer fixer{Counter{options, sink, {}, 0, {}, {}}, onFix, held};
    PumpHooks hooks;
    // The hex text scanner is made here and not by MakeScanner so that the fixer can keep a
    // pointer to it and ask for its character width and letter case. Both kinds are made with
    // source offsets on, which Fixer needs to find a field in the input.
    hooks.makeScanner = [&fixer](Format format) -> std::unique_ptr<Scanner> {
        MessageSink each = [&fixer](const Message& m) { fixer(m); };
        if (format != Format::HexText)
            return MakeScanner(format, std::move(each), true);
        auto text = std::make_unique<HexTextScanner>(std::move(each), true);
        fixer.text = text.get();
        return text;
    };
    // The chunk is held before it is scanned so that its messages can be patched.
    hooks.chunk = [&held](const std::uint8_t* data, std::size_t size) {
        held.bytes.Append(data, size);
    };
    hooks.fed = [&](const Scanner& scanner, std::uint64_t bytesRead) {
        // An unfinished message stays back because its checksum may still need patching. With 1000
        // bytes read and a message open since 900, output goes up to 900 and 100 bytes wait; with
        // none open, everything goes out.
        if (held.Flush(out, scanner.PendingStart().value_or(bytesRead)))
            return true;
        result.writeFailed = true;
        return false;
    };
    // The message sink is empty because makeScanner gives the scanners theirs.
    ReadStats stats = Pump(StreamSource(in), {}, options.read, hooks);
    // Writes the message that was still held back when the input ended. After a read error, a
    // cancel or a failed write, nothing more is written.
    if (!stats.error && !stats.cancelled && !result.writeFailed &&
        !held.Flush(out, held.from + held.bytes.size()))
        result.writeFailed = true;
    result.inspect = Finish(std::move(stats), fixer.counter);
    result.fixed = fixer.fixed;
    return result;
}

} // namespace kavrel::dump
