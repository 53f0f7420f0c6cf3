// kavrel-cli: the value notations and SysEx checksums of Kavrel for scripts.
#include "cli/Cli.h"
#include "cli/Platform.h"
#include "cli/Streams.h"

#include <istream>
#include <ostream>

int main(int argc, char** argv) {
    const kavrel::cli::platform::ProcessSetup setup;
    kavrel::cli::FdReadBuf inBuf(0);
    kavrel::cli::FdWriteBuf outBuf(1, 64 * 1024);
    kavrel::cli::FdWriteBuf errBuf(2, 0);
    std::istream in(&inBuf);
    std::ostream out(&outBuf);
    std::ostream err(&errBuf);
    return kavrel::cli::Run(kavrel::cli::platform::Arguments(argc, argv), in, out, err);
}
