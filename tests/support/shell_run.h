#pragma once
// Runs a shell command from a test and captures what it prints.

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace kavrel::testing {

struct ShellResult {
    std::string out; // the command's standard output
    int status = -1; // -1 when it did not exit normally (a signal, an abort)
};

inline ShellResult Shell(const std::string& cmd) {
    ShellResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace kavrel::testing
