#pragma once

#include <CLI/CLI.hpp>

#include <string>

// The checksum rules of the user: --rules FILE on the commands that check messages, and the
// rules file in the user's configuration folder, which every such command reads.
namespace kavrel::cli {

// --rules FILE on one command.
class RulesOption {
public:
    void Declare(CLI::App& app);
    // Reads --rules FILE (its rules first) and the user's rules file, where there is one, and
    // hands them to the recogniser. Throws RuleError for a line that does not parse, ReadError
    // for a file that cannot be read (a missing rules file in the configuration folder is
    // none).
    void Load() const;

private:
    std::string path_;
};

// Reads the rules of the user's configuration folder alone, as Load does.
void LoadUserRules();

} // namespace kavrel::cli
