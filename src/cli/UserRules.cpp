/*
 * Gathers checksum rules from up to two text files into one RuleSet and hands it to the
 * recogniser. Both public entry points end in the file-local Load, which adds the --rules file
 * first, then the user's own, and compiles the set after both. An unreadable or malformed file
 * throws before anything is handed over.
 */
#include "cli/UserRules.h"

#include "cli/Command.h"
#include "cli/Platform.h"
#include "dump/RuleFile.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace kavrel::cli {

namespace {

// The whole file, or nothing when `optional` and it does not exist.
bool ReadWhole(const std::string& path, bool optional, std::string& text) {
    const int fd = platform::OpenRead(path);
    if (fd < 0) {
        const int error = errno;
        if (optional && error == ENOENT)
            return false;
        throw ReadError{path, std::strerror(error)};
    }
    char buffer[65536];
    for (;;) {
        const long long n = platform::ReadSome(fd, buffer, sizeof buffer);
        if (n < 0) {
            // errno is saved before Close, which may overwrite it.
            const int error = errno;
            platform::Close(fd);
            throw ReadError{path, std::strerror(error)};
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked after each block, so an endless input stops soon after the limit; a file of
        // exactly 16 MiB still passes.
        if (text.size() > (std::size_t{16} << 20)) {
            platform::Close(fd);
            throw ReadError{path, "too large for a rules file"};
        }
    }
    platform::Close(fd);
    return true;
}

void Add(dump::RuleSet& set, const std::string& path, bool optional) {
    std::string text;
    if (!ReadWhole(path, optional, text))
        return;
    dump::RuleFileError error;
    if (!set.Add(text, path, error))
        throw RuleError{error.Text()};
}

void Load(const std::string& extra) {
    auto set = std::make_shared<dump::RuleSet>();
    if (!extra.empty())
        Add(*set, extra, false);
    const std::string own = platform::UserRulesPath();
    if (!own.empty())
        Add(*set, own, true);
    set->Compile();
    dump::UseUserRules(set->size() > 0 ? std::move(set) : nullptr);
}

} // namespace

void RulesOption::Declare(CLI::App& app) {
    app.add_option("--rules", path_,
                   "Checksum rules of your own to try before the built-in ones (see 'learn')")
        ->type_name("FILE");
}

void RulesOption::Load() const {
    // The cli:: is needed: a plain Load would find this member function, which takes no path.
    cli::Load(path_);
}

void LoadUserRules() {
    cli::Load({});
}

} // namespace kavrel::cli
