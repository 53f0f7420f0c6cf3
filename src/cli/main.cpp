// kavrel-cli: the value notations and SysEx checksums of Kavrel for scripts.
#include "cli/Cli.h"
#include "cli/Platform.h"
#include "cli/Streams.h"

#include <istream>
#include <ostream>

int main(int argc, char** argv) {
    const kavrel::cli::platform::ProcessSetup setup;
    // Never destroyed: when a stop signal ends receive while standard output is blocked, a
    // thread may still be writing to it as the process ends (see Run). Run flushes them.
    static auto* inBuf = new kavrel::cli::FdReadBuf(0);
    static auto* outBuf = new kavrel::cli::FdWriteBuf(1, 64 * 1024);
    static auto* errBuf = new kavrel::cli::FdWriteBuf(2, 0);
    static auto* in = new std::istream(inBuf);
    static auto* out = new std::ostream(outBuf);
    static auto* err = new std::ostream(errBuf);
    return kavrel::cli::Run(kavrel::cli::platform::Arguments(argc, argv), *in, *out, *err);
}
