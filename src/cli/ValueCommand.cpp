/*
 * Prints one integer in several notations as a record of named fields. Declare binds the words of
 * the command line, Execute checks and parses them, then fills the record in the order the fields
 * are added and prints it to the context's output.
 */
#include "cli/Command.h"
#include "cli/Output.h"
#include "notation/Notation.h"
#include "text/IntText.h"

#include <vector>

namespace kavrel::cli {

namespace {

// value TEXT: one integer in every notation.
class ValueCommand : public Command {
public:
    void Declare(CLI::App& app, Context&) override {
        // A name without dashes makes the option positional. Binding it to a vector lets several
        // words through the parser, so the count is judged in Execute.
        app.add_option("TEXT", words_, "The integer to show")->type_name("");
    }

    int Execute(Context& ctx) override {
        // Must precede the access to words_[0], which needs at least one word.
        if (words_.size() != 1)
            throw UsageError{"value takes exactly one TEXT"};
        const std::int32_t v = text::StrToInt(words_[0]);
        namespace n = notation;
        Record r;
        r.Number("decimal", v);
        r.Text("hex", n::HexText(v));
        r.Number("msb", n::Msb(v));
        r.Number("lsb", n::Lsb(v));
        r.Text("hex-msb", n::HexMsbText(v));
        r.Text("hex-lsb", n::HexLsbText(v));
        r.Number("character-code", n::CharacterCode(v));
        r.Text("binary-16", n::Binary16Text(v));
        r.Text("binary-14", n::Binary14Text(v));
        r.Text("note", n::NoteName(v));
        r.Number("note-number", n::NoteNumber(v));
        // The three tests are independent, so the list can hold from zero to three names.
        std::vector<std::string> red;
        if (n::Midi14Red(v))
            red.emplace_back("midi14");
        if (n::CharacterRed(v))
            red.emplace_back("character");
        if (n::NoteRed(v))
            red.emplace_back("note");
        r.List("red", std::move(red));
        r.Print(ctx.out, ctx.json);
        return kExitOk;
    }

private:
    std::vector<std::string> words_;
};

} // namespace

std::unique_ptr<Command> MakeValueCommand() {
    return std::make_unique<ValueCommand>();
}

} // namespace kavrel::cli
