#pragma once

#include "dumpwin/Document.h"
#include "toolkit/GuiQueue.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace kavrel::dumpwin {

// How a load ended.
struct LoadEnd {
    dump::InspectResult result;
    std::optional<std::string> error; // why the file could not be read; no message is usable
    bool cancelled = false;
};

// Reads a dump file on a thread of its own and hands the messages to the GUI thread in
// batches: the first as soon as there is a message, then about ten a second.
//
// Event contract: OnBatch and OnFinished run on the loader's thread of affinity (the GUI
// thread) from its event loop, never nested in Start or Cancel. After Start or Cancel no
// batch of an earlier load arrives: a cancelled load ends with the next OnFinished, which
// says how many bytes the batches handed over had read. At most one batch is queued at a
// time. OnFinished comes exactly once per Start, also after a cancel; the destructor stops
// and joins a running load without calling it. Nothing the reading thread throws escapes it:
// it becomes the load's error.
class Loader : public QObject {
    Q_OBJECT
public:
    explicit Loader(QObject* parent = nullptr);
    ~Loader() override;

    // Stops any load in progress, then starts reading `path` (UTF-8).
    void Start(const std::string& path);
    // Ends the running load: no further batch arrives, and OnFinished follows at once with
    // the bytes read by the batches handed over. The thread stops after its current chunk.
    void Cancel();
    // Drops the running load without OnFinished: for a window that is closing.
    void Abandon();
    bool Running() const { return running_; }

    std::function<void(Batch&&)> OnBatch;
    std::function<void(const LoadEnd&)> OnFinished;

    // Test seam: called on the loading thread after every chunk with the bytes read so far.
    static void SetChunkHook(std::function<void(std::uint64_t bytesRead)> hook);

private:
    void Stop();
    void Run(std::string path, std::uint64_t generation, std::shared_ptr<std::atomic<bool>> cancel,
             std::shared_ptr<std::atomic<bool>> queued, std::function<void(std::uint64_t)> hook);

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::shared_ptr<std::atomic<bool>> queued_; // a batch waits for the GUI thread
    std::uint64_t handedOver_ = 0;              // bytes read by the batches handed over
    std::uint64_t generation_ = 0;
    bool running_ = false;
    tk::GuiQueue posted_; // the reading thread's (and Cancel's) calls to the GUI thread
};

} // namespace kavrel::dumpwin
