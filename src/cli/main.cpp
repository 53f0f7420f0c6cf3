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
    kavrel::cli::FdReadBuf inBuf(0);
    kavrel::cli::FdWriteBuf outBuf(1, 64 * 1024);
    kavrel::cli::FdWriteBuf errBuf(2, 0);
    std::istream in(&inBuf);
    std::ostream out(&outBuf);
    std::ostream err(&errBuf);
    return kavrel::cli::Run(argc, argv, in, out, err);
}
