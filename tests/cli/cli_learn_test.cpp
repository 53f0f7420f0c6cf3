// kavrel-cli learn, and the user's rules in inspect and fix, run in-process on files made here.
#include "cli/Cli.h"
#include "cli_in_process.h"
#include "dump/RuleFile.h"
#include "dump_fixtures.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace dumptest;
using Result = kavrel::testing::CliResult;
using kavrel::testing::ReadFile;
using kavrel::testing::TempDir;

// The command runs inside the test process, so it sees the environment that UserFolder has set.
Result Cli(const std::vector<std::string>& args) {
    return kavrel::testing::RunCli(args);
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The bank of a maker the table does not know, message 10 bad.
Bytes Bank() {
    return dumptest::UnknownMakerBank();
}

// Points the user's configuration folder at a folder of the test's own, and back.
class UserFolder : public ::testing::Test {
protected:
    // Sends the look-up of the user's own rules to an empty folder, so that rules on the machine
    // running the tests can't change a result. A failed ASSERT here keeps the test body from
    // running, but TearDown still puts the environment back.
    void SetUp() override {
#if defined(_WIN32)
        Set("LOCALAPPDATA", dir_.path());
        rules_ = dir_ / "Kavrel";
#else
        Set("XDG_CONFIG_HOME", dir_.path());
        rules_ = dir_ / "kavrel";
#endif
        ASSERT_TRUE(kavrel::testing::MakeDir(rules_));
        // Up to here rules_ is the folder, which had to be made first; from here on it is the path
        // of the file. The file itself is not written, so each test starts without rules of the
        // user's own.
        rules_ += kavrel::testing::kSeparator + std::string("rules.txt");
        ASSERT_TRUE(kavrel::testing::WriteFile(bank_, Text(Bank())));
    }
    void TearDown() override {
        // Every name here is already in saved_, so Set neither changes the map during the loop nor
        // saves the test's value over the old one. A null takes away a variable that did not exist
        // before.
        for (const auto& [name, value] : saved_)
            Set(name, value.first ? value.second.c_str() : nullptr);
        // Commands ran in this same process, so the rules in use are reset as well as the
        // environment.
        kavrel::dump::UseUserRules(nullptr);
    }

    void Set(const std::string& name, const std::string& value) {
        Set(name, value.c_str());
    }
    // A null value removes the variable. The first call for a name keeps what was there before;
    // later calls leave that alone, so the value put back is the one from before the test.
    void Set(const std::string& name, const char* value) {
        if (saved_.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            // The flag tells a variable that was not set from one that was set but empty. The text
            // is copied, because the pointer from getenv may not outlive the change below.
            saved_[name] = {old != nullptr, old != nullptr ? old : ""};
        }
#if defined(_WIN32)
        // On Windows an empty value removes the variable, so null and empty come to the same.
        _putenv_s(name.c_str(), value != nullptr ? value : "");
#else
        if (value != nullptr)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
#endif
    }

    TempDir dir_;
    std::string rules_;
    // Built from dir_, so dir_ has to be declared before it: members are initialised in the order
    // of their declaration.
    const std::string bank_ = dir_ / "bank.syx";
    // For each name, whether it was set and its old value.
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// The learned rule up to its formula; in the output " min " and more follow, so tests search for
// this part.
const char* const kRule = "61 05 10 c:02 00 minus 6";

TEST_F(UserFolder, LearnPrintsARuleThatInspectAndFixUseOnceItIsInARulesFile) {
    const Result learned = Cli({"learn", bank_});
    ASSERT_EQ(learned.status, 0) << learned.err;
    // Message 10 is the one that does not fit, and a rule is still offered, with that message
    // named as bad under it.
    EXPECT_TRUE(Has(learned.out, "# 61, header 05 10 c:02 00: 35 of 36 different messages fit, "
                                 "chance by accident "))
        << learned.out;
    EXPECT_TRUE(Has(learned.out, "#   bad under this rule: " + bank_ + " message 10\n"));
    EXPECT_TRUE(Has(learned.out, std::string("\n") + kRule + " min "));
    // learn writes no dump, and without the rule in a file nothing is checked.
    const Result before = Cli({"inspect", bank_});
    // Unknown messages are not an error: without a rule nothing can be called bad, so the status
    // is 0.
    EXPECT_EQ(before.status, 0);
    EXPECT_TRUE(Has(before.out, "36 unknown"));

    // Its output is a rules file as it stands.
    const std::string file = dir_ / "learned.txt";
    // The remarks that learn prints start with "#", so the file can be read back without being
    // edited.
    ASSERT_TRUE(kavrel::testing::WriteFile(file, learned.out));
    const Result inspect = Cli({"inspect", "--only-bad", "--rules", file, bank_});
    // The same bank now fails: 35 of the 36 fit the rule and one is bad.
    EXPECT_EQ(inspect.status, 1) << inspect.err;
    EXPECT_TRUE(Has(inspect.out, "convention: maker-61-05-10-02-00 (user)")) << inspect.out;
    EXPECT_TRUE(Has(inspect.out, "36 messages, 35 ok, 1 bad, 0 none, 0 unknown"));
    const std::string fixed = dir_ / "fixed.syx";
    const Result fix = Cli({"fix", "--rules", file, "-o", fixed, bank_});
    EXPECT_EQ(fix.status, 0) << fix.err;
    // Under the same rule the fixed copy has nothing bad left.
    EXPECT_EQ(Cli({"inspect", "--rules", file, fixed}).status, 0);
    // In the user's own rules file it applies without --rules.
    ASSERT_TRUE(kavrel::testing::WriteFile(rules_, learned.out));
    EXPECT_TRUE(Has(Cli({"inspect", bank_}).out, "35 ok, 1 bad"));
    // And learn finds nothing more to learn.
    const Result again = Cli({"learn", bank_});
    // The rule now covers all 36 messages, so none is unknown. Finding no rule gives status 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(Has(again.out, "# 0 rules from 0 unknown messages")) << again.out;
}

#if KAVREL_PORT_COMMANDS
TEST_F(UserFolder, SendRefusesAMessageThatAUserRuleFindsBad) {
    const std::string file = dir_ / "learned.txt";
    ASSERT_TRUE(kavrel::testing::WriteFile(file, Cli({"learn", bank_}).out));
    // Refused before any MIDI system is opened.
    const Result r = Cli({"send", "--to", "nowhere", "--rules", file, bank_});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "kavrel-cli: " + bank_ +
                               " message 10 at offset 678 is bad (stored 15, computed 16)\n"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "kavrel-cli: nothing sent; use --force to send it anyway\n"));
}
#endif

TEST_F(UserFolder, LearnJsonHasOneObjectPerRule) {
    const Result r = Cli({"--json", "learn", bank_});
    ASSERT_EQ(r.status, 0) << r.err;
    // One rule, so one line: each object ends with a newline and holds none inside.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_TRUE(Has(r.out, std::string("{\"rule\":\"") + kRule + " min ")) << r.out;
    EXPECT_TRUE(Has(r.out, "\"maker\":\"61\""));
    // The numbers of the text form, 35 of 36, as two fields.
    EXPECT_TRUE(Has(r.out, "\"fits\":35,\"tried\":36,\"chance\":"));
    EXPECT_TRUE(Has(r.out, "\"tie\":false"));
    EXPECT_TRUE(Has(r.out, "\"message\":10}]"));
}

TEST_F(UserFolder, ARulesLineThatDoesNotParseStopsTheCommand) {
    const std::string file = dir_ / "mine.txt";
    ASSERT_TRUE(kavrel::testing::WriteFile(file, "# mine\n21 05 summ 5 any x\n"));
    for (const char* command : {"inspect", "learn"}) {
        const Result r = Cli({command, "--rules", file, bank_});
        EXPECT_EQ(r.status, 2) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err,
                  "kavrel-cli: " + file + ":2:7: 'summ' is neither a header word nor a formula\n")
            << command;
    }
    const Result fix = Cli({"fix", "--rules", file, "-o", dir_ / "out.syx", bank_});
    EXPECT_EQ(fix.status, 2);
    // The rules are read before the output is made, so a failed fix leaves no file.
    EXPECT_FALSE(kavrel::testing::Exists(dir_ / "out.syx"));
    // The same from the user's own rules file; a --rules file that is missing is an error.
    ASSERT_TRUE(kavrel::testing::WriteFile(rules_, "61 05 sum 5 any\n"));
    const Result own = Cli({"inspect", bank_});
    EXPECT_EQ(own.status, 2);
    // "61 05 sum 5 any" is 15 characters long, and column 16 is the place just after it, where the
    // name should stand.
    EXPECT_EQ(own.err, "kavrel-cli: " + rules_ +
                           ":1:16: a name (letters, digits, '-', '_' or "
                           "'.') is missing\n");
    EXPECT_EQ(Cli({"inspect", "--rules", dir_ / "none.txt", bank_}).status, 2);
}

} // namespace
