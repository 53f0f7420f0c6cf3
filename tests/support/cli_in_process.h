/*
 * Gives cli::Run the arguments and a fixed input text, then copies both output streams into the
 * result after it returns, so the caller gets complete text and the status together.
 */
#pragma once
// Runs kavrel-cli in-process on string streams.

#include "cli/Cli.h"

#include <sstream>
#include <string>
#include <vector>

namespace kavrel::testing {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliResult RunCli(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    CliResult r;
    r.status = cli::Run(args, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

} // namespace kavrel::testing
