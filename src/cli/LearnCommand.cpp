/*
 * Derives checksum rules from dumps and prints them as rules-file lines or JSON records. Execute
 * drives two passes over the files: Read parses one file and hands its messages to a callback,
 * which calls Learner::Count in the first pass and Learner::Add in the second. Finish may follow
 * only when both passes are complete. Inputs that cannot be read twice stay in inputs_ between the
 * passes, under the same index as their name in files_. The results then go to PrintPlain and
 * PrintTotals, or to PrintJson.
 */
#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Streams.h"
#include "cli/UserRules.h"
#include "dump/Learn.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <vector>

namespace kavrel::cli {

namespace {

// The bad messages named under a rule; the rest are counted.
constexpr std::size_t kBadShown = 20;

// learn [--all] [--rules FILE] FILE...: the checksum rule of the messages no rule knows,
// worked out from the files, printed as lines of a rules file.
class LearnCommand : public Command {
public:
    void Declare(CLI::App& app, Context&) override {
        app.add_flag("--all", all_,
                     "Learn from every message, also those a built-in rule checks, and compare");
        rules_.Declare(app);
        app.add_option("FILE", files_, "Dumps to learn from; none or - reads standard input")
            ->type_name("");
    }

    int Execute(Context& ctx) override {
        rules_.Load();
        if (files_.empty())
            files_.emplace_back("-");
        dump::Learner learner(all_);
        // The search needs two passes: what cannot be read twice is read into memory once.
        inputs_.resize(files_.size());
        // The pass loop is the outer one: messages of all files are counted before the first is
        // added.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < files_.size(); ++i) {
                // The index given to Add comes back as MessageRef::source, which Where and
                // PrintJson use to look up the file name. The order of files_ must therefore not
                // change after this.
                const auto each = [&](const dump::Message& m, const dump::Recognition& r) {
                    if (pass == 0)
                        learner.Count(m, r);
                    else
                        learner.Add(m, r, static_cast<std::uint32_t>(i));
                };
                // A fault in one file ends the command before Finish, so no rule is printed from
                // part of the input.
                if (!Read(ctx, i, each))
                    return kExitError;
            }
        }
        const dump::LearnResult result = learner.Finish();
        bool found = false;
        for (const dump::LearnedRule& rule : result.rules) {
            // A tie is printed but does not count as found: a run that yields nothing but ties
            // ends with kExitFailed.
            found = found || !rule.Tie();
            if (ctx.json)
                PrintJson(ctx.out, rule);
            else
                PrintPlain(ctx.out, rule);
        }
        // Left out of JSON, where the output stays one record per line.
        if (!ctx.json)
            PrintTotals(ctx.out, result);
        return found ? kExitOk : kExitFailed;
    }

private:
    // One input kept for the second pass. The flag is needed beside the bytes: an empty pipe
    // leaves bytes empty and still must not be read again.
    struct Input {
        bool inMemory = false;
        std::vector<std::uint8_t> bytes;
    };

    // Reads file i once, every message to `each`; false after reporting a fault.
    bool Read(Context& ctx, std::size_t i, const dump::InspectSink& each) {
        const std::string& file = files_[i];
        const std::string source = file == "-" ? "standard input" : file;
        dump::InspectOptions options;
        // Narrows the report to messages that no rule recognises; with --all the default report
        // stands.
        if (!all_)
            options.report = {dump::Status::Unknown};
        Input& input = inputs_[i];
        dump::InspectResult result;
        std::string failure = ReadFailure(source, [&] {
            // The second pass comes here for whatever the first one stored.
            if (input.inMemory) {
                result = dump::Inspect(input.bytes.data(), input.bytes.size(), each, options);
            } else if (file == "-") {
                // If "-" is named twice, the second finds the stream at its end and stores no
                // bytes.
                ReadAll(ctx.in, input);
                result = dump::Inspect(input.bytes.data(), input.bytes.size(), each, options);
            } else if (InputFile in(file); in.regular()) {
                // Captures the descriptor, not its owner. That is enough because the InputFile
                // stays open until the whole if statement ends, after Inspect has returned.
                const dump::OffsetSource at = [fd = in.fd()](std::uint64_t offset,
                                                             std::uint8_t* buffer,
                                                             std::size_t capacity) {
                    return ReadAt(fd, offset, buffer, capacity);
                };
                // The search runs on this thread: a few readers keep up with it, and fewer
                // units wait in memory.
                dump::ParallelOptions parallel;
                // At most four threads: two processors give 2, sixteen give 4.
                parallel.threads = std::min(4u, dump::UsableProcessors());
                result = dump::Inspect(at, each, options, parallel);
            } else {
                // The InputFile declared in the condition above is still in scope here. It is not
                // a regular file, so its content is taken in once and kept.
                FdReadBuf buffer(in.fd());
                std::istream stream(&buffer);
                ReadAll(stream, input);
                result = dump::Inspect(input.bytes.data(), input.bytes.size(), each, options);
            }
        });
        // A fault can also be recorded in the result while ReadFailure returns no text, so both
        // places are looked at.
        if (failure.empty() && result.read.error)
            failure = ReadFailureText(source, result.read);
        if (failure.empty())
            return true;
        ctx.out.flush();
        ctx.err << "kavrel-cli: " << TerminalSafe(failure) << '\n';
        ctx.err.flush();
        return false;
    }

    static void ReadAll(std::istream& in, Input& input) {
        // Adds badbit to the mask already set, so that a failed read throws and is not taken for
        // the end of the data.
        in.exceptions(in.exceptions() | std::ios::badbit);
        char buffer[1 << 16];
        // The last piece is usually short: read then fails, but gcount still tells how many bytes
        // arrived. 70000 bytes come as 65536 and 4464, and the next attempt gives 0 and ends the
        // loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(buffer);
            input.bytes.insert(input.bytes.end(), p, p + in.gcount());
        }
        // Set last, so input cut short by an exception is not marked as complete.
        input.inMemory = true;
    }

    std::string Where(const dump::MessageRef& ref) const {
        const std::string& file = files_[ref.source];
        return (file == "-" ? std::string("standard input") : file) + " message " +
               std::to_string(ref.number);
    }

    // Explanations and the candidates of a tie stand behind '#'. A rule's line is written without
    // it when that rule was chosen.
    void PrintPlain(std::ostream& out, const dump::LearnedRule& rule) const {
        const std::string header =
            rule.makerText + (rule.header.empty() ? "" : ", header " + rule.header);
        const std::string fit = std::to_string(rule.fits) + " of " +
                                Counted(rule.tried, "different message", "different messages");
        if (rule.Tie()) {
            out << "# " << TerminalSafe(header) << ": " << rule.ranges.size() << " rules fit "
                << fit
                << " equally well and none is chosen; messages that differ more tell them "
                   "apart:\n";
            for (std::size_t i = 0; i < rule.ranges.size(); ++i)
                out << "#   " << rule.Line(i) << '\n';
            out << '\n';
            return;
        }
        out << "# " << TerminalSafe(header) << ": " << fit << " fit, chance by accident "
            << dump::ChanceText(rule.chanceLog10) << '\n';
        if (!rule.bad.empty()) {
            out << "#   bad under this rule:";
            // Names the first kBadShown messages and counts the others: 25 bad ones give 20 names
            // and "and 5 more".
            for (std::size_t i = 0; i < rule.bad.size() && i < kBadShown; ++i)
                out << (i == 0 ? " " : ", ") << TerminalSafe(Where(rule.bad[i]));
            if (rule.bad.size() > kBadShown)
                out << " and " << rule.bad.size() - kBadShown << " more";
            out << '\n';
        }
        // The comparison needs messages that a built-in rule checks as well, which are learned
        // from with --all.
        if (all_ && rule.tableChecked > 0) {
            std::string names;
            for (const std::string& c : rule.tableConventions)
                names += (names.empty() ? "" : ", ") + c;
            out << "#   built-in rule (" << names << ") judges " << rule.tableAgrees << " of "
                << rule.tableChecked << " of them alike\n";
        }
        out << rule.Line() << "\n\n";
    }

    void PrintJson(std::ostream& out, const dump::LearnedRule& rule) const {
        // Writes a record for each range, so a tie of three rules gives three records with the
        // same counts and "tie" true.
        for (std::size_t i = 0; i < rule.ranges.size(); ++i) {
            Record r;
            r.Text("rule", rule.Line(i));
            r.Text("maker", rule.makerText);
            r.Text("header", rule.header);
            r.Number("fits", static_cast<std::int64_t>(rule.fits));
            r.Number("tried", static_cast<std::int64_t>(rule.tried));
            const std::string chance = dump::ChanceText(rule.chanceLog10);
            // Literal copies the text without quotes or escapes, so ChanceText must give something
            // that is valid JSON as it stands.
            r.Literal("chance", chance, chance);
            r.Flag("tie", rule.Tie());
            std::string bad = "[";
            for (const dump::MessageRef& ref : rule.bad) {
                // A size above 1 means an entry follows the opening bracket and a comma is due.
                // Unlike the plain form, this list is not cut at kBadShown.
                bad += (bad.size() > 1 ? "," : "") + std::string("{\"file\":") +
                       JsonString(files_[ref.source]) +
                       ",\"message\":" + std::to_string(ref.number) + "}";
            }
            // The plain text can stay empty, as this record is printed as JSON.
            r.Literal("bad", {}, bad + "]");
            if (all_) {
                r.Number("tableChecked", static_cast<std::int64_t>(rule.tableChecked));
                r.Number("tableAgrees", static_cast<std::int64_t>(rule.tableAgrees));
                r.List("tableConventions", rule.tableConventions);
            }
            r.Print(out, true);
        }
    }

    void PrintTotals(std::ostream& out, const dump::LearnResult& result) const {
        const char* what = all_ ? "message" : "unknown message";
        const char* whats = all_ ? "messages" : "unknown messages";
        std::size_t rules = 0;
        // Ties add nothing, so this number can be lower than the number of entries printed above.
        for (const dump::LearnedRule& r : result.rules)
            rules += r.Tie() ? 0 : 1;
        out << "# " << Counted(rules, "rule", "rules") << " from "
            << Counted(result.considered, what, whats) << ", " << result.grouped << " of them in "
            << Counted(result.groups, "group", "groups") << " of " << dump::kMinGroup << " or more";
        if (rules == 0)
            out << ": no rule fits every message of a group (or all but 1 in 32 of 32 or more)";
        out << '\n';
    }

    bool all_ = false;
    RulesOption rules_;
    std::vector<std::string> files_;
    std::vector<Input> inputs_;
};

} // namespace

std::unique_ptr<Command> MakeLearnCommand() {
    return std::make_unique<LearnCommand>();
}

} // namespace kavrel::cli
