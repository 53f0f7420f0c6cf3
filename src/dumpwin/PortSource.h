#pragma once

#include "dumpwin/Document.h"
#include "midi/Midi.h"
#include "midi/Receiver.h"
#include "toolkit/GuiQueue.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kavrel::dumpwin {

// Receives SysEx messages from a MIDI input port and hands them to the GUI thread in batches,
// each message recognised (with its checksum status) on the way. A message that arrives
// alone is delivered within one turn of the event loop; a burst costs one event. A record's
// offset is its arrival time in microseconds since the port opened.
//
// Event contract: OnBatch and OnFinished run on the GUI thread from its event loop, never
// nested in Start or Stop. OnFinished comes exactly once after a successful Start: after
// Stop (with the messages still on their way delivered first) or when the port went away
// (with `error` set). OnLost comes whenever the count of bytes the input lost has grown. The
// destructor stops and joins without calling any.
class PortSource : public QObject {
    Q_OBJECT
public:
    explicit PortSource(QObject* parent = nullptr);
    ~PortSource() override;

    // Opens the input port `wanted` (see midi::MatchPort) of `backend` and starts receiving.
    std::optional<midi::Error> Start(std::unique_ptr<midi::Backend> backend,
                                     const std::string& wanted,
                                     midi::Receiver::Options options = {});
    // Stops listening; the messages received so far still arrive, then OnFinished.
    void Stop();
    bool Running() const { return running_; }
    // The port's name as the MIDI system lists it.
    const std::string& PortName() const { return portName_; }

    std::function<void(Batch&&)> OnBatch;
    std::function<void(const std::optional<std::string>& error)> OnFinished;
    std::function<void(std::uint64_t lost)> OnLost; // every byte lost since Start

private:
    void Run();

    std::unique_ptr<midi::Backend> backend_;
    std::unique_ptr<midi::Receiver> receiver_; // after backend_: closed first
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> abandoned_{false};
    std::string portName_;
    bool running_ = false;
    tk::GuiQueue posted_; // the thread's calls to the GUI thread
};

} // namespace kavrel::dumpwin
