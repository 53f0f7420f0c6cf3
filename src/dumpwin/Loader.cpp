#include "dumpwin/Loader.h"

#include <QFile>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace kavrel::dumpwin {

namespace {

std::function<void(std::uint64_t)>& ChunkHook() {
    static std::function<void(std::uint64_t)> hook;
    return hook;
}

using Clock = std::chrono::steady_clock;
constexpr auto kBatchInterval = std::chrono::milliseconds(100);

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
}

void Loader::Start(const std::string& path) {
    Stop();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    thread_ = std::thread(&Loader::Run, this, path, generation_, cancel_, ChunkHook());
}

void Loader::Cancel() {
    if (cancel_)
        cancel_->store(true);
}

void Loader::Run(std::string path, std::uint64_t generation,
                 std::shared_ptr<std::atomic<bool>> cancel,
                 std::function<void(std::uint64_t)> hook) {
    // Posts to the GUI thread; a call that arrives after a newer Start is dropped there.
    auto post = [this, generation](auto&& call) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, call = std::forward<decltype(call)>(call)]() mutable {
                if (generation == generation_)
                    call();
            },
            Qt::QueuedConnection);
    };

    auto end = std::make_shared<LoadEnd>();
    std::ifstream in(QFile::encodeName(QString::fromStdString(path)).toStdString(),
                     std::ios::binary);
    if (!in) {
        end->error = std::strerror(errno);
        post([this, end] {
            running_ = false;
            if (OnFinished)
                OnFinished(*end);
        });
        return;
    }

    NameTable names;
    Batch batch;
    bool postedAny = false;
    Clock::time_point last = Clock::now();
    std::uint64_t bytesRead = 0;
    auto flush = [&](bool force) {
        const Clock::time_point now = Clock::now();
        const bool due =
            force || (!postedAny && !batch.records.empty()) || now - last >= kBatchInterval;
        if (!due)
            return;
        batch.names = names.names();
        batch.bytesRead = bytesRead;
        auto shared = std::make_shared<Batch>(std::move(batch));
        batch = Batch{};
        postedAny = postedAny || !shared->records.empty();
        last = now;
        post([this, shared] {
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
    end->result = dump::Inspect(
        in,
        [&](const dump::Message& m, const dump::Recognition& r) {
            batch.records.push_back(MakeRecord(m, r, names, batch.bytes));
            // The clock is asked now and then, not for every small message.
            if (!postedAny || ++sinceCheck >= 256) {
                sinceCheck = 0;
                flush(false);
            }
        },
        options);
    if (in.bad())
        end->error = "the file could not be read to its end";
    else if (end->result.read.error)
        end->error = end->result.read.error->text;
    end->cancelled = end->result.read.cancelled;
    bytesRead = end->result.read.bytesRead;
    flush(true);
    post([this, end] {
        running_ = false;
        if (OnFinished)
            OnFinished(*end);
    });
}

} // namespace kavrel::dumpwin
