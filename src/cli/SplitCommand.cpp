/*
 * Splits a dump into one file per message by reading it two or three times. The first pass
 * collects the file names, another one redoes them when there are 1000 or more, and the last
 * writes each message under the name at its position. The passes rely on meeting the same messages
 * in the same order, and Changed stops one that runs past the names. Between naming and writing,
 * Execute prepares the folder and, without --force, looks for files in the way.
 */
#include "cli/Command.h"
#include "cli/DumpFiles.h"
#include "cli/Output.h"
#include "cli/Platform.h"
#include "cli/Streams.h"
#include "dump/Writer.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>
#include <system_error>
#include <vector>

namespace kavrel::cli {

namespace {

// split [--dir DIR] [--force] FILE: one .syx file per message of the dump.
class SplitCommand : public Command {
public:
    void Declare(CLI::App& app, Context&) override {
        // When --dir is given more than once, the last one counts.
        app.add_option("--dir", dir_, "Write the files into DIR (made when missing); default .")
            ->type_name("DIR")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        app.add_flag("--force", force_, "Replace files that exist already");
        // Taken as a list so that Execute can answer none or several with its own usage error.
        app.add_option("FILE", files_, "The dump to split; - reads standard input")->type_name("");
    }

    int Execute(Context& ctx) override {
        if (files_.size() != 1)
            throw UsageError{"split takes exactly one FILE"};
        const std::string& file = files_[0];
        source_ = file == "-" ? "standard input" : file;
        // Standard input can be read once: it is held for the two passes.
        if (file == "-")
            held_ = ReadAll(ctx.in);

        // First the names, so that a name taken already stops the split before any file is
        // written.
        std::vector<std::string> names;
        const auto name = [&](const dump::Message& m, const dump::Recognition& r) {
            names.push_back(dump::MessageFileName(m.number, 0, r));
        };
        const std::optional<dump::InspectResult> first = Read(ctx, file, name);
        if (!first)
            return kExitError;
        // Checked before PrepareFolder, so a dump without messages does not leave a new folder
        // behind.
        if (names.empty()) {
            ctx.err << "kavrel-cli: " << TerminalSafe(source_ + " holds no SysEx message") << '\n';
            return kExitFailed;
        }
        // From the thousandth message on the numbers need more digits than three, all of them.
        if (names.size() >= 1000) {
            // The total was not known during the first pass, which passed 0 for it. With 999
            // messages those names stay; with 1000 this pass replaces them one by one.
            std::size_t index = 0;
            const auto numbered = [&](const dump::Message& m, const dump::Recognition& r) {
                Changed(index, names.size());
                names[index++] = dump::MessageFileName(m.number, names.size(), r);
            };
            if (!Read(ctx, file, numbered))
                return kExitError;
        }

        PrepareFolder();
        if (!force_) {
            // Looks at all names before the first write, so a single existing file leaves the
            // folder as it was. A missing file is a successful Describe with kind Missing; false
            // means that the lookup itself failed.
            for (const std::string& n : names) {
                const std::string path = platform::InFolder(dir_, n);
                platform::FileInfo info;
                if (!platform::Describe(path, info))
                    throw WriteError{path, std::strerror(errno)};
                if (info.kind != platform::Kind::Missing)
                    throw WriteError{path, "it exists (--force replaces it); nothing was written"};
            }
        }

        std::size_t index = 0;
        // Each file is committed before its path is printed, so a listed path stands for a
        // finished file. When a later message fails, the files committed before it remain.
        const auto write = [&](const dump::Message& m, const dump::Recognition&) {
            Changed(index, names.size());
            const std::string path = platform::InFolder(dir_, names[index++]);
            ReplacementFile out(path);
            out.stream().write(reinterpret_cast<const char*>(m.data),
                               static_cast<std::streamsize>(m.size));
            out.Commit();
            if (ctx.json) {
                Record r;
                r.Text("file", path);
                r.Number("message", static_cast<std::int64_t>(m.number));
                r.Number("length", static_cast<std::int64_t>(m.size));
                r.Print(ctx.out, true);
            } else {
                ctx.out << TerminalSafe(path) << '\n';
            }
        };
        const std::optional<dump::InspectResult> written = Read(ctx, file, write);
        if (!written)
            return kExitError;
        return kExitOk;
    }

private:
    // A pass found more messages than the first: the file changed while it was read.
    void Changed(std::size_t index, std::size_t count) const {
        // Keeps names[index] in range: with 1200 names, positions 0 to 1199 pass, and a 1201st
        // message, at position 1200, throws.
        if (index >= count)
            throw ReadError{source_, "it changed while it was split"};
    }

    static std::vector<std::uint8_t> ReadAll(std::istream& in) {
        in.exceptions(in.exceptions() | std::ios::badbit);
        try {
            // The iterators take raw bytes from the stream buffer, so white space and zero bytes
            // are kept.
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                             std::istreambuf_iterator<char>());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::system_error& e) {
            throw ReadError{"standard input", e.code().message()};
        }
    }

    // DIR, made when it is not there yet (its parent must be).
    void PrepareFolder() const {
        platform::FileInfo info;
        if (!platform::Describe(dir_, info))
            throw WriteError{dir_, std::strerror(errno)};
        if (info.kind == platform::Kind::Missing) {
            if (platform::MakeFolder(dir_) != 0)
                throw WriteError{dir_, std::strerror(errno)};
        } else if (info.kind != platform::Kind::Directory) {
            // No call has failed at this point, so errno says nothing useful; ENOTDIR supplies the
            // reason.
            throw WriteError{dir_, std::strerror(ENOTDIR)};
        }
    }

    // One pass over the dump; nothing when it could not be read (said on ctx.err).
    std::optional<dump::InspectResult> Read(Context& ctx, const std::string& file,
                                            const dump::InspectSink& sink) {
        dump::InspectResult result;
        try {
            // Standard input comes from held_, which Execute filled once. A named file is opened
            // anew, so that each pass starts at its beginning.
            if (file == "-") {
                result = dump::Inspect(held_.data(), held_.size(), sink);
            } else {
                InputFile input(file);
                FdReadBuf buffer(input.fd());
                std::istream in(&buffer);
                // Lets a read error thrown by the buffer pass through the stream to the handlers
                // below.
                in.exceptions(std::ios::badbit);
                result = dump::Inspect(in, sink);
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::system_error& e) {
            throw ReadError{source_, e.code().message()};
        }
        if (!result.read.error)
            return result;
        // Brings out the paths already listed ahead of the error message.
        ctx.out.flush();
        ctx.err << "kavrel-cli: " << TerminalSafe(ReadFailureText(source_, result.read)) << '\n';
        ctx.err.flush();
        return std::nullopt;
    }

    std::string dir_ = ".";
    bool force_ = false;
    std::vector<std::string> files_;
    std::string source_;
    // The whole of standard input; stays empty for a named file.
    std::vector<std::uint8_t> held_;
};

} // namespace

std::unique_ptr<Command> MakeSplitCommand() {
    return std::make_unique<SplitCommand>();
}

} // namespace kavrel::cli
