#include "dumpwin/Loader.h"

#include "dumpwin/DeviceStreams.h"

#include <QFile>
#include <chrono>
#include <exception>
#include <istream>
#include <new>

namespace kavrel::dumpwin {

namespace {

std::function<void(std::uint64_t)>& ChunkHook() {
    static std::function<void(std::uint64_t)> hook;
    return hook;
}

using Clock = std::chrono::steady_clock;
constexpr auto kBatchInterval = std::chrono::milliseconds(100);
// A batch's room, reserved up front: pages are only touched as records arrive, and a full
// batch goes out (or waits for the one queued) instead of growing by copying itself.
constexpr std::size_t kBatchRecords = std::size_t{1} << 17;
constexpr std::size_t kBatchBytes = std::size_t{16} << 20;

} // namespace

void Loader::SetChunkHook(std::function<void(std::uint64_t)> hook) {
    ChunkHook() = std::move(hook);
}

Loader::Loader(QObject* parent) : QObject(parent) {}

Loader::~Loader() {
    Stop();
}

void Loader::Stop() {
    ++generation_; // whatever the old thread already posted is dropped on arrival
    if (cancel_)
        cancel_->store(true);
    if (thread_.joinable())
        thread_.join();
    cancel_.reset();
    running_ = false;
    handedOver_ = 0;
}

void Loader::Start(const std::string& path) {
    Stop();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    queued_ = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread(&Loader::Run, this, path, generation_, cancel_, queued_, ChunkHook());
}

void Loader::Abandon() {
    if (cancel_)
        cancel_->store(true);
    ++generation_;
    running_ = false;
}

void Loader::Cancel() {
    if (!running_ || !cancel_)
        return;
    cancel_->store(true);
    // The batches already queued are dropped, and the load ends at once with what was handed
    // over; the thread stops after its current chunk and is joined by the next Start.
    const std::uint64_t generation = ++generation_;
    auto end = std::make_shared<LoadEnd>();
    end->cancelled = true;
    end->result.read.cancelled = true;
    end->result.read.bytesRead = handedOver_;
    posted_.Post([this, generation, end] {
        if (generation != generation_)
            return;
        running_ = false;
        if (OnFinished)
            OnFinished(*end);
    });
}

void Loader::Run(std::string path, std::uint64_t generation,
                 std::shared_ptr<std::atomic<bool>> cancel,
                 std::shared_ptr<std::atomic<bool>> queued,
                 std::function<void(std::uint64_t)> hook) {
    // Posts to the GUI thread; a call that arrives after a newer Start is dropped there.
    auto post = [this, generation](auto&& call) {
        posted_.Post([this, generation, call = std::forward<decltype(call)>(call)]() mutable {
            if (generation == generation_)
                call();
        });
    };

    auto end = std::make_shared<LoadEnd>();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        end->error = file.errorString().toStdString();
        post([this, end] {
            running_ = false;
            if (OnFinished)
                OnFinished(*end);
        });
        return;
    }

    DeviceReadBuf buffer(&file);
    std::istream in(&buffer);
    NameTable names;
    Batch batch;
    auto fresh = [&batch] {
        batch = Batch{};
        batch.records.reserve(kBatchRecords);
        batch.bytes.reserve(kBatchBytes);
    };
    fresh();
    bool postedAny = false;
    Clock::time_point last = Clock::now();
    std::uint64_t bytesRead = 0;
    // At most one batch waits for the GUI thread: while one does, the next one grows, so a
    // busy window gets fewer, larger batches instead of a queue that outlives a cancel.
    auto flush = [&](bool force) {
        const bool full =
            batch.records.size() >= kBatchRecords || batch.bytes.size() >= kBatchBytes;
        if (full) {
            // The window is behind: wait for it rather than pile up memory.
            while (queued->load() && !cancel->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point now = Clock::now();
        const bool due = force || full || (!postedAny && !batch.records.empty()) ||
                         (now - last >= kBatchInterval && !queued->load());
        if (!due)
            return;
        batch.names = names.names();
        batch.bytesRead = bytesRead;
        // The block is kept as long as the document: no large unused room in it.
        if (batch.bytes.capacity() > 2 * batch.bytes.size() + (std::size_t{1} << 20))
            batch.bytes.shrink_to_fit();
        auto shared = std::make_shared<Batch>(std::move(batch));
        fresh();
        postedAny = postedAny || !shared->records.empty();
        last = now;
        queued->store(true);
        post([this, shared, queued] {
            queued->store(false);
            handedOver_ = shared->bytesRead;
            if (OnBatch)
                OnBatch(std::move(*shared));
        });
    };

    dump::InspectOptions options;
    options.read.cancel = cancel.get();
    options.read.progress = [&](std::uint64_t n) {
        bytesRead = n;
        if (hook)
            hook(n);
        flush(false);
    };
    std::size_t sinceCheck = 0;
    // Nothing thrown here may end the program: it ends the load with an error instead.
    try {
        end->result = dump::Inspect(
            in,
            [&](const dump::Message& m, const dump::Recognition& r) {
                batch.records.push_back(MakeRecord(m, r, names, batch.bytes));
                // The clock is asked now and then, not for every small message.
                if (!postedAny || ++sinceCheck >= 256 || batch.records.size() >= kBatchRecords) {
                    sinceCheck = 0;
                    flush(false);
                }
            },
            options);
        if (in.bad() || buffer.failed())
            end->error = "the file could not be read to its end";
        else if (end->result.read.error)
            end->error = end->result.read.error->text;
        end->cancelled = end->result.read.cancelled;
        bytesRead = end->result.read.bytesRead;
        flush(true);
    } catch (const std::bad_alloc&) {
        batch = Batch{};
        end->error = "there is not enough memory to read it";
    } catch (const std::exception& e) {
        batch = Batch{};
        end->error = e.what();
    } catch (...) {
        batch = Batch{};
        end->error = "reading it failed";
    }
    post([this, end] {
        running_ = false;
        if (OnFinished)
            OnFinished(*end);
    });
}

} // namespace kavrel::dumpwin
