#include "cli/Command.h"
#include "cli/Output.h"
#include "cli/Ports.h"

#include <ostream>

namespace kavrel::cli {

namespace {

// ports: every port to receive from ("in") and to send to ("out"), with its address where
// the MIDI system gives one.
class PortsCommand : public Command {
public:
    void Declare(CLI::App& app, Context& ctx) override {
        app.add_option("--api", ctx.api, "MIDI system: " + midi::CompiledApiNames())
            ->type_name("API");
    }

    int Execute(Context& ctx) override {
        auto backend = OpenMidi(ctx);
        if (!backend)
            return ReportMidiError(ctx, backend.error());
        std::size_t listed = 0;
        for (const auto direction : {midi::Direction::In, midi::Direction::Out}) {
            auto ports = backend.value()->Ports(direction);
            if (!ports)
                return ReportMidiError(ctx, ports.error());
            listed += ports.value().size();
            const char* word = direction == midi::Direction::In ? "in" : "out";
            for (const midi::PortInfo& port : ports.value()) {
                // The system's stable address, where it has one (ALSA "20:0").
                if (ctx.json) {
                    ctx.out << "{\"direction\":\"" << word << "\",\"number\":" << port.number
                            << ",\"name\":" << JsonString(port.name);
                    if (!port.address.empty())
                        ctx.out << ",\"address\":" << JsonString(port.address);
                    ctx.out << "}\n";
                } else {
                    ctx.out << word << ' ' << port.number << ' ' << TerminalSafe(port.name);
                    if (!port.address.empty())
                        ctx.out << " [" << TerminalSafe(port.address) << ']';
                    ctx.out << '\n';
                }
            }
        }
        // An empty list is an answer too, but a bare prompt would not tell the user so.
        if (listed == 0) {
            ctx.out.flush();
            ctx.err << "kavrel-cli: the MIDI system has no ports; connect an instrument or start "
                       "a program with MIDI ports";
            if (midi::CompiledApis().size() > 1)
                ctx.err << " (--api chooses another system: this build has "
                        << midi::CompiledApiNames() << ")";
            ctx.err << '\n';
            ctx.err.flush();
        }
        return kExitOk;
    }
};

} // namespace

std::unique_ptr<Command> MakePortsCommand() {
    return std::make_unique<PortsCommand>();
}

} // namespace kavrel::cli
