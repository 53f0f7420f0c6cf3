#pragma once

#include "dump/Dump.h"

// What Inspect, Fix and the parallel Inspect share: each message recognised and counted.
namespace kavrel::dump {

// Recognises by the table, or by options.method when it is set.
void RecogniseFor(const InspectOptions& options, const Message& m, Recognition& r);

// The sink Inspect and Fix give the readers: recognise, count, pass on what options.report
// asks for.
struct Counter {
    const InspectOptions& options;
    const InspectSink& sink;
    Summary summary;
    std::uint64_t reached = 0;
    RuleDoubts doubts;
    Recognition r;

    // Counts the message and returns its status. `r` then holds its recognition, except for
    // an Ok message that the sink does not see, found without one (RecogniseOk).
    Status operator()(const Message& m);
};

// The result from what the reader and the counter found.
InspectResult Finish(ReadStats stats, const Counter& counter);

// Reads the input from `next` in one pass, recognising and counting.
InspectResult InspectSource(const ByteSource& next, const InspectSink& sink,
                            const InspectOptions& options);

} // namespace kavrel::dump
