#include "toolkit/GuiQueue.h"
#include "toolkit_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kavrel::tk {
namespace {

using testing::ErrorLog;

// Delivers the wake-ups posted so far, and those their calls post, until `done` holds; bounded
// by rounds, not by time.
template <typename Done> bool DeliverUntil(Done done) {
    for (int round = 0; round < 1000 && !done(); ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return done();
}

void DeliverAll() {
    for (int round = 0; round < 10; ++round)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

TEST(GuiQueue, RunsInTheOrderPostedFromTheEventLoopNeverInsidePost) {
    GuiQueue queue;
    std::vector<std::string> log;
    queue.Post([&] { log.push_back("a"); });
    queue.Post([&] {
        log.push_back("b");
        // Posted by a call: after the calls already waiting, not inside this one.
        queue.Post([&] { log.push_back("b's own"); });
        log.push_back("b done");
    });
    queue.Post([&] { log.push_back("c"); });
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(DeliverUntil([&] { return log.size() == 5; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b done", "c", "b's own"}));
}

// A call that runs an event loop of its own (a modal box) sees the later calls run inside it,
// in order, and none of them twice.
TEST(GuiQueue, ANestedEventLoopRunsTheLaterCallsInOrder) {
    GuiQueue queue;
    std::vector<std::string> log;
    queue.Post([&] {
        log.push_back("box opens");
        QEventLoop loop;
        queue.Post([&] { loop.quit(); });
        loop.exec();
        log.push_back("box closed");
    });
    queue.Post([&] { log.push_back("second"); });
    queue.Post([&] { log.push_back("third"); });
    ASSERT_TRUE(DeliverUntil([&] { return log.size() == 4; }));
    DeliverAll();
    EXPECT_EQ(log, (std::vector<std::string>{"box opens", "second", "third", "box closed"}));
}

TEST(GuiQueue, AnErrorEndsItsCallThroughDispatchAndTheNextCallsStillRun) {
    ErrorLog errors;
    GuiQueue queue;
    std::vector<int> ran;
    queue.Post([&] { ran.push_back(1); });
    queue.Post([&] {
        throw std::runtime_error("the port went away");
        ran.push_back(2);
    });
    queue.Post([&] { ran.push_back(3); });
    ASSERT_TRUE(DeliverUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    EXPECT_EQ(errors.messages, std::vector<std::string>{"the port went away."});
}

// Each thread hands over data it wrote; the calls run on the GUI thread, each thread's in the
// order it posted them. Built with ThreadSanitizer, this also shows the hand-off ordered.
TEST(GuiQueue, CallsFromSeveralThreadsRunOnTheGuiThreadInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kCalls = 500;
    GuiQueue queue;
    struct Ran {
        int thread;
        int index;
        std::vector<int> payload;
        bool onGuiThread;
    };
    std::vector<Ran> ran;
    QThread* const gui = QThread::currentThread();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                auto payload = std::make_shared<std::vector<int>>(std::vector<int>{t, i, t * i});
                queue.Post([&ran, gui, t, i, payload] {
                    ran.push_back({t, i, std::move(*payload), QThread::currentThread() == gui});
                });
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(DeliverUntil([&] { return ran.size() == kThreads * kCalls; }));
    std::vector<int> next(kThreads, 0);
    for (const Ran& r : ran) {
        ASSERT_GE(r.thread, 0);
        ASSERT_LT(r.thread, kThreads);
        EXPECT_EQ(r.index, next[r.thread]++) << "thread " << r.thread;
        EXPECT_EQ(r.payload, (std::vector<int>{r.thread, r.index, r.thread * r.index}));
        EXPECT_TRUE(r.onGuiThread);
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kCalls));
}

// The calls still waiting when the queue goes are dropped with what they hold, and never run:
// whether they were posted by the GUI thread or a worker, and also when a call of the queue
// destroys it.
TEST(GuiQueue, NoCallRunsAfterTheQueueIsDestroyed) {
    enum class Poster { GuiThread, Worker, GuiThreadDestroyedByItsFirstCall };
    for (const Poster poster :
         {Poster::GuiThread, Poster::Worker, Poster::GuiThreadDestroyedByItsFirstCall}) {
        SCOPED_TRACE(static_cast<int>(poster));
        auto queue = std::make_unique<GuiQueue>();
        auto held = std::make_shared<int>(7);
        const std::weak_ptr<int> watch = held;
        int ran = 0;
        auto post = [&] {
            for (int i = 0; i < 3; ++i)
                queue->Post([&ran, held] { ran += *held; });
        };
        if (poster == Poster::GuiThreadDestroyedByItsFirstCall)
            queue->Post([&] { queue.reset(); });
        if (poster == Poster::Worker)
            std::thread(post).join();
        else
            post();
        held.reset();
        EXPECT_FALSE(watch.expired());
        if (poster != Poster::GuiThreadDestroyedByItsFirstCall)
            queue.reset();
        DeliverAll();
        EXPECT_EQ(queue, nullptr);
        EXPECT_EQ(ran, 0);
        EXPECT_TRUE(watch.expired());
    }
}

} // namespace
} // namespace kavrel::tk
