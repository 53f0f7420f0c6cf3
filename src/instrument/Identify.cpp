#include "instrument/Identify.h"

#include "midi/Receiver.h"
#include "midi/Sender.h"

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

namespace kavrel::instrument {

namespace {

using Clock = std::chrono::steady_clock;

// The ports of `direction` that are not ours, or the one `wanted` names.
midi::Result<std::vector<midi::PortInfo>> Targets(midi::Backend& backend, midi::Direction direction,
                                                  const std::optional<std::string>& wanted) {
    auto listed = backend.Ports(direction);
    if (!listed)
        return listed.error();
    std::vector<midi::PortInfo> ports;
    for (const midi::PortInfo& p : listed.value()) {
        if (!p.own)
            ports.push_back(p);
    }
    if (!wanted)
        return ports;
    auto one = midi::MatchPort(ports, *wanted, direction);
    if (!one)
        return one.error();
    return std::vector<midi::PortInfo>{one.value()};
}

void Tell(const IdentifyEvents& events, const std::string& line) {
    if (events.problem)
        events.problem(line);
}

// Keeps a message that came on `input` when it is an identity reply or an echo, once per
// input and bytes.
void Keep(const midi::PortInfo& input, const std::vector<midi::PortInfo>& asked,
          const midi::Received& m, const IdentifyEvents& events, std::vector<Answer>& answers) {
    if (!m.terminated)
        return;
    Answer a;
    a.input = input.name;
    a.bytes = m.bytes;
    if (!IsIdentityRequest(m.bytes.data(), m.bytes.size())) {
        a.reply = DecodeIdentityReply(m.bytes.data(), m.bytes.size());
        if (!a.reply)
            return; // some other message that happened to come
    }
    for (const Answer& seen : answers) {
        if (seen.input == a.input && seen.bytes == a.bytes)
            return;
    }
    if (auto paired = PairedOutput(input, asked))
        a.output = asked[*paired].name;
    answers.push_back(std::move(a));
    if (events.found)
        events.found(answers.back());
}

} // namespace

bool IdentifyOutcome::AnyInstrument() const {
    return std::any_of(answers.begin(), answers.end(),
                       [](const Answer& a) { return a.reply.has_value(); });
}

midi::Result<IdentifyOutcome> Identify(midi::Backend& midi, const IdentifyOptions& options,
                                       const IdentifyEvents& events,
                                       const std::atomic<bool>* stop) {
    const auto began = options.began.value_or(Clock::now());
    auto inputs = Targets(midi, midi::Direction::In, options.from);
    if (!inputs)
        return inputs.error();
    auto outputs = Targets(midi, midi::Direction::Out, options.to);
    if (!outputs)
        return outputs.error();

    // Every port opens on a thread of its own: a MIDI system may take a good part of a
    // second for each, and the search should cost one time-out, not one per port. A reply
    // is small: a small ring per input keeps many ports cheap.
    midi::Receiver::Options small;
    small.limit = 4096;
    small.ring = 64 * 1024;
    std::vector<std::future<midi::Result<std::unique_ptr<midi::Receiver>>>> opening;
    for (const midi::PortInfo& port : inputs.value())
        opening.push_back(std::async(std::launch::async, [&midi, &small, name = port.name] {
            return midi::Receiver::Open(midi, name, false, small);
        }));
    std::vector<std::future<midi::Result<std::unique_ptr<midi::Output>>>> openingOut;
    for (const midi::PortInfo& port : outputs.value())
        openingOut.push_back(std::async(
            std::launch::async, [&midi, name = port.name] { return midi.OpenOutput(name); }));
    std::vector<std::unique_ptr<midi::Receiver>> receivers;
    std::vector<midi::PortInfo> listening;
    for (std::size_t i = 0; i < opening.size(); ++i) {
        auto r = opening[i].get();
        if (!r) {
            Tell(events, r.error().text + "; not listened to");
            continue;
        }
        receivers.push_back(std::move(r.value()));
        listening.push_back(inputs.value()[i]);
    }
    std::vector<std::unique_ptr<midi::Output>> senders;
    std::vector<midi::PortInfo> asked;
    for (std::size_t i = 0; i < openingOut.size(); ++i) {
        auto out = openingOut[i].get();
        if (!out) {
            Tell(events, out.error().text + "; not asked");
            continue;
        }
        senders.push_back(std::move(out.value()));
        asked.push_back(outputs.value()[i]);
    }

    // Every input is open: the request goes to every output at once (a send returns only
    // once the system passed it on). Each output closes on its own thread as soon as its
    // request is out: closing waits for the system to deliver the last bytes, and one
    // after the other that would cost a moment per port.
    const std::vector<std::uint8_t> request = IdentityRequest(options.device);
    midi::SendOptions send;
    send.delay = std::chrono::milliseconds(0);
    std::vector<std::future<midi::SendResult>> sending;
    for (auto& out : senders)
        sending.push_back(std::async(std::launch::async, [&out, &request, &send] {
            auto sent =
                midi::SendMessages(*out, {midi::OutMessage{request.data(), request.size()}}, send);
            out.reset();
            return sent;
        }));
    const auto sentAt = Clock::now();
    for (std::size_t i = 0; i < sending.size(); ++i) {
        if (const auto error = sending[i].get().error)
            Tell(events, error->text + "; not asked");
    }

    IdentifyOutcome outcome;
    outcome.asked = asked.size();
    outcome.listened = receivers.size();
    // The whole search, opening the ports included, takes the time-out; but however long
    // the ports took to open, a tenth of it is left for the replies once the requests went.
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeout));
    const auto deadline = std::max(began + timeout, sentAt + timeout / 10);
    auto take = [&](std::size_t i, midi::Receiver& r) {
        while (auto m = r.Next(Clock::now()))
            Keep(listening[i], asked, *m, events, outcome.answers);
    };
    auto stopped = [stop] { return stop && stop->load(); };
    while (Clock::now() < deadline && !stopped()) {
        for (std::size_t i = 0; i < receivers.size(); ++i)
            take(i, *receivers[i]);
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(10), deadline - Clock::now()));
    }
    outcome.stopped = stopped();
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        receivers[i]->Close();
        take(i, *receivers[i]);
    }
    return outcome;
}

} // namespace kavrel::instrument
