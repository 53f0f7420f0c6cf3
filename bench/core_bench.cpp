// The pure core: SysEx evaluation against a plain read of the same bytes, the integer text
// rule and one full set of value displays.
#include "notation/Notation.h"
#include "sysex/Line.h"
#include "text/IntText.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace kavrel;

namespace {

// A Roland-style message of about `size` characters: "F0 41 ..." then "00 F7".
std::string Line(std::size_t size) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s = "F0 41 10 42 12";
    // The seed is fixed, so each run measures the same text.
    std::uint32_t x = 12345;
    // The 6 reserves room for the closing " 00 F7". Each step adds three characters, so the result
    // can pass `size` by up to two: 1024 gives 1025. A very small `size` still yields 20
    // characters.
    while (s.size() + 6 < size) {
        x = x * 1103515245u + 12345u;
        // Masking to seven bits keeps each value below 0x80, so no status byte such as F7 turns up
        // inside the message.
        const unsigned b = (x >> 16) & 0x7F;
        s += ' ';
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s + " 00 F7";
}

void ReadEveryByte(benchmark::State& state) {
    const std::string line = Line(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        unsigned sum = 0;
        for (const char c : line)
            sum += static_cast<unsigned char>(c);
        // Without this use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(ReadEveryByte)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void EvaluateLine(benchmark::State& state) {
    const std::string line = Line(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const sysex::Evaluation e = sysex::Evaluate(line, 6, sysex::Method::ComplementOfSum);
        benchmark::DoNotOptimize(e.checksum);
    }
    // Counts characters of hex text, not decoded bytes, as ReadEveryByte does, so the two rates
    // compare directly at equal sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(EvaluateLine)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void IntegerText(benchmark::State& state) {
    const std::string texts[] = {"300", "-32768", "$7FFF", "0x3FFF", " 65535", "12a"};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::TryStrToInt(texts[i]));
        // Cycles through the texts, so the reported time is an average over them all.
        i = (i + 1) % std::size(texts);
    }
}
BENCHMARK(IntegerText);

void DisplaySet(benchmark::State& state) {
    std::int32_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(notation::DecimalText(v));
        benchmark::DoNotOptimize(notation::HexText(v));
        benchmark::DoNotOptimize(notation::MsbText(v));
        benchmark::DoNotOptimize(notation::LsbText(v));
        benchmark::DoNotOptimize(notation::HexMsbText(v));
        benchmark::DoNotOptimize(notation::HexLsbText(v));
        benchmark::DoNotOptimize(notation::CharacterText(v));
        benchmark::DoNotOptimize(notation::Binary16Text(v));
        benchmark::DoNotOptimize(notation::Binary14Text(v));
        benchmark::DoNotOptimize(notation::NoteName(v));
        // The step is odd, so v visits all 65536 values before repeating; after 63352 comes 71271
        // & 0xFFFF = 5735.
        v = (v + 7919) & 0xFFFF;
    }
}
BENCHMARK(DisplaySet);

} // namespace

BENCHMARK_MAIN();
