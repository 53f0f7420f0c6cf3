#pragma once

#include "dumpwin/Document.h"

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
// batch of an earlier load arrives. OnFinished comes exactly once per Start, also after a
// cancel; the destructor stops and joins a running load without calling it.
class Loader : public QObject {
    Q_OBJECT
public:
    explicit Loader(QObject* parent = nullptr);
    ~Loader() override;

    // Stops any load in progress, then starts reading `path` (UTF-8).
    void Start(const std::string& path);
    // Asks the running load to stop after the current chunk; it still ends with OnFinished.
    void Cancel();
    bool Running() const { return running_; }

    std::function<void(Batch&&)> OnBatch;
    std::function<void(const LoadEnd&)> OnFinished;

    // Test seam: called on the loading thread after every chunk with the bytes read so far.
    static void SetChunkHook(std::function<void(std::uint64_t bytesRead)> hook);

private:
    void Stop();
    void Run(std::string path, std::uint64_t generation, std::shared_ptr<std::atomic<bool>> cancel,
             std::function<void(std::uint64_t)> hook);

    std::thread thread_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    std::uint64_t generation_ = 0;
    bool running_ = false;
};

} // namespace kavrel::dumpwin
