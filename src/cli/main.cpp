// kavrel-cli: the value notations and SysEx checksums of Kavrel for scripts.
#include "cli/Cli.h"
#include "cli/Streams.h"

#include <csignal>
#include <istream>
#include <ostream>

int main(int argc, char** argv) {
    // A file size limit makes a write fail with EFBIG, reported like any other write error,
    // instead of killing the program with a temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // Never destroyed: when a stop signal ends receive while standard output is blocked, a
    // thread may still be writing to it as the process ends (see Run). Run flushes them.
    static auto* inBuf = new kavrel::cli::FdReadBuf(0);
    static auto* outBuf = new kavrel::cli::FdWriteBuf(1, 64 * 1024);
    static auto* errBuf = new kavrel::cli::FdWriteBuf(2, 0);
    static auto* in = new std::istream(inBuf);
    static auto* out = new std::ostream(outBuf);
    static auto* err = new std::ostream(errBuf);
    return kavrel::cli::Run(argc, argv, *in, *out, *err);
}
