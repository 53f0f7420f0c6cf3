/*
 * Receives on a worker thread and hands the results to the GUI thread as posted calls. Start opens
 * the receiver and launches Run, which drains it in batches until stop_ is set, the port goes away
 * or an exception is caught. Run's last posted call joins the thread and reports the end, so the
 * callbacks run only from posted calls. The threads share the stop_ and abandoned_ flags and the
 * members set before the launch.
 */
#include "dumpwin/PortSource.h"

#include "midi/Receiver.h"

#include <chrono>

namespace kavrel::dumpwin {

namespace {

using Clock = std::chrono::steady_clock;
// How long the thread waits for a message before it looks at the stop flag again, and how
// often it asks whether the port is still there.
constexpr auto kWait = std::chrono::milliseconds(40);
constexpr auto kAliveCheck = std::chrono::milliseconds(200);

} // namespace

PortSource::PortSource(QObject* parent) : QObject(parent) {}

PortSource::~PortSource() {
    // Set before the join, so that a posted call that runs from here on skips its callback.
    abandoned_ = true;
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::optional<midi::Error> PortSource::Start(std::unique_ptr<midi::Backend> backend,
                                             const std::string& wanted,
                                             midi::Receiver::Options options) {
    if (running_ || thread_.joinable())
        return midi::Error{midi::ErrorKind::Failed, "already receiving"};
    // A failed open returns before any member is touched.
    auto receiver = midi::Receiver::Open(*backend, wanted, false, options);
    if (!receiver)
        return receiver.error();
    // The receiver was opened on this backend object; moving the pointer leaves the object where
    // it is. The thread starts last because Run reads receiver_ and portName_ without a lock.
    backend_ = std::move(backend);
    receiver_ = std::move(receiver.value());
    portName_ = receiver_->name();
    running_ = true;
    thread_ = std::thread(&PortSource::Run, this);
    return std::nullopt;
}

void PortSource::Stop() {
    stop_ = true;
}

void PortSource::Run() {
    // Posts to the GUI thread; nothing arrives once the source is being destroyed.
    auto post = [this](auto&& call) {
        posted_.Post([this, call = std::forward<decltype(call)>(call)]() mutable {
            if (!abandoned_)
                call();
        });
    };
    NameTable names;
    dump::Recognition recognition;
    auto add = [&](Batch& batch, const midi::Received& r) {
        dump::Message m;
        m.number = r.number;
        // Seconds to whole microseconds: 1.5 becomes 1500000.
        m.offset = static_cast<std::uint64_t>(r.seconds * 1e6);
        m.data = r.bytes.data();
        m.size = r.bytes.size();
        m.terminated = r.terminated;
        dump::Recognise(m.data, m.size, m.terminated, recognition);
        Record record = MakeRecord(m, recognition, names, batch.bytes);
        record.truncated = r.truncated ? 1 : 0;
        record.lost = r.lost ? 1 : 0;
        batch.records.push_back(record);
    };
    // Everything waiting in the queue now, as one batch; and the bytes lost, once grown.
    std::uint64_t lost = 0;
    auto drain = [&](std::optional<midi::Received> first) {
        Batch batch;
        for (auto m = std::move(first); m; m = receiver_->Next(Clock::now()))
            add(batch, *m);
        // The running total is posted, not the growth: 10 and then 25 lost bytes report 10 and 25.
        // This comes before the empty check, so a loss is told even when no message arrived.
        if (const std::uint64_t now = receiver_->counts().lost; now > lost) {
            lost = now;
            post([this, now] {
                if (OnLost)
                    OnLost(now);
            });
        }
        if (batch.records.empty())
            return;
        batch.names = names.names();
        auto shared = std::make_shared<Batch>(std::move(batch));
        post([this, shared] {
            if (OnBatch)
                OnBatch(std::move(*shared));
        });
    };

    std::optional<std::string> error;
    Clock::time_point checked = Clock::now();
    try {
        while (!stop_) {
            drain(receiver_->Next(Clock::now() + kWait));
            if (Clock::now() - checked < kAliveCheck)
                continue;
            checked = Clock::now();
            // Leaving the loop here still reaches the Close and the last drain below.
            if (!receiver_->Alive()) {
                error = "the port \"" + portName_ + "\" went away";
                break;
            }
        }
        // An unfinished message ends unterminated and joins the others.
        receiver_->Close();
        drain(receiver_->Next(Clock::now()));
    } catch (const std::exception& e) {
        error = e.what();
    }
    post([this, error] {
        // Cleared before OnFinished, which therefore sees Running() as false and the thread
        // already joined.
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        if (OnFinished)
            OnFinished(error);
    });
}

} // namespace kavrel::dumpwin
