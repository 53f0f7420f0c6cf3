#include "midi/AlsaPorts.h"

#include "midi/AlsaEvent.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace kavrel::midi::alsa {

namespace {

using Clock = std::chrono::steady_clock;

// Room for the largest SysEx event the kernel can hand over in one read: an event that does
// not fit the library's input buffer would stay in the sequencer and stop the input.
constexpr std::size_t kInputBuffer = 256 * 1024;
// Events the kernel keeps for us while our thread is away; more than its default of 200.
constexpr std::size_t kInputPool = 2000;

// "Client:Port 20:0", the name RtMidi lists an ALSA port by; empty when the port is gone.
std::string ListedName(snd_seq_t* seq, int client, int port) {
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    snd_seq_client_info_alloca(&cinfo);
    snd_seq_port_info_alloca(&pinfo);
    if (snd_seq_get_any_client_info(seq, client, cinfo) < 0 ||
        snd_seq_get_any_port_info(seq, client, port, pinfo) < 0)
        return {};
    return std::string(snd_seq_client_info_get_name(cinfo)) + ":" +
           snd_seq_port_info_get_name(pinfo) + " " + std::to_string(client) + ":" +
           std::to_string(port);
}

class AlsaInput : public Input {
public:
    explicit AlsaInput(EventSink sink) : sink_(std::move(sink)), start_(Clock::now()) {}

    // The thread is joined before the sequencer closes and before the sink goes.
    ~AlsaInput() override {
        if (thread_.joinable()) {
            stop_.store(true, std::memory_order_release);
            const char wake = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], &wake, 1);
            thread_.join();
        }
        if (seq_)
            snd_seq_close(seq_);
        for (const int fd : wake_) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    AlsaInput(const AlsaInput&) = delete;
    AlsaInput& operator=(const AlsaInput&) = delete;

    // Opens our client and its input port `portName`.
    std::optional<Error> Open(const std::string& client, const std::string& portName) {
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return NoSequencer();
        }
        snd_seq_set_client_name(seq_, client.c_str());
        snd_seq_set_client_pool_input(seq_, kInputPool); // a smaller pool still works
        if (snd_seq_set_input_buffer_size(seq_, kInputBuffer) < 0)
            return Error{ErrorKind::Failed, "cannot make room for the ALSA sequencer's events"};
        port_ = snd_seq_create_simple_port(
            seq_, portName.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0)
            return Error{ErrorKind::Failed, "cannot make the ALSA port '" + portName + "'"};
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            return Error{ErrorKind::Failed,
                         "cannot start the ALSA input: " + std::system_category().message(errno)};
        return std::nullopt;
    }

    // Receives from the port at `address`, listed as `name`.
    std::optional<Error> Connect(const std::string& address, const std::string& name) {
        const std::string what = "cannot open '" + name + "'";
        snd_seq_addr_t from;
        if (address.empty() || snd_seq_parse_address(seq_, &from, address.c_str()) < 0)
            return Error{ErrorKind::Failed, what + ": it has no ALSA address"};
        if (const int e = snd_seq_connect_from(seq_, port_, from.client, from.port); e < 0)
            return Error{ErrorKind::Failed, what + ": " + snd_strerror(e)};
        peer_ = from;
        name_ = name;
        return std::nullopt;
    }

    // Our own port as others list it.
    void NameOwnPort() { name_ = ListedName(seq_, snd_seq_client_id(seq_), port_); }

    // Starts the reading thread; everything it needs is made here, on the caller's thread.
    std::optional<Error> Start() {
        const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
        fds_.resize(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
        fds_[0] = pollfd{wake_[0], POLLIN, 0};
        snd_seq_poll_descriptors(seq_, fds_.data() + 1, static_cast<unsigned>(fds_.size() - 1),
                                 POLLIN);
        try {
            thread_ = std::thread(&AlsaInput::Run, this);
        } catch (const std::system_error& e) {
            return Error{ErrorKind::Failed,
                         std::string("cannot start the ALSA input: ") + e.what()};
        }
        return std::nullopt;
    }

    const std::string& name() const override { return name_; }

    bool Alive() override {
        if (failed_.load(std::memory_order_acquire))
            return false;
        if (!peer_)
            return true; // a port of our own lives as long as we do
        // The name too: a new client may take the address of one that went.
        return ListedName(seq_, peer_->client, peer_->port) == name_;
    }

private:
    // The reading thread: waits for the sequencer or the stop, and hands every event over.
    void Run() {
        while (!stop_.load(std::memory_order_acquire)) {
            if (!ReadPending())
                return;
            if (::poll(fds_.data(), fds_.size(), -1) < 0 && errno != EINTR) {
                failed_.store(true, std::memory_order_release);
                return;
            }
            if (fds_[0].revents & POLLIN) {
                char drain[16];
                while (::read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
        }
        ReadPending(); // what reached the sequencer before the stop still counts
    }

    // Hands over every event waiting; false when the sequencer failed for good.
    bool ReadPending() {
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int got = snd_seq_event_input(seq_, &event);
            if (got == -EAGAIN)
                return true;
            if (got == -EINTR)
                continue;
            if (got == -ENOSPC) { // the kernel dropped events while its pool was full
                sink_(nullptr, 0, Seconds());
                continue;
            }
            if (got < 0 || !event) {
                failed_.store(true, std::memory_order_release);
                return false;
            }
            const EventBytes bytes = DecodeEvent(*event, scratch_);
            if (bytes.size > 0)
                sink_(bytes.data, bytes.size, Seconds());
        }
    }

    double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    EventSink sink_;
    Clock::time_point start_;
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    int wake_[2] = {-1, -1};
    std::vector<pollfd> fds_;
    std::array<std::uint8_t, kMaxShortEvent> scratch_{};
    std::optional<snd_seq_addr_t> peer_;
    std::string name_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> failed_{false};
    std::thread thread_; // last: joined by the destructor before anything above goes
};

} // namespace

Error NoSequencer() {
    return Error{ErrorKind::NoSystem,
                 "no MIDI system: the ALSA sequencer is not available (is the snd-seq kernel "
                 "module loaded, and may this user open /dev/snd/seq?); or start a JACK server"};
}

Result<std::unique_ptr<Input>> OpenInput(const std::string& client, const PortInfo& port,
                                         EventSink sink) {
    auto input = std::make_unique<AlsaInput>(std::move(sink));
    if (auto error = input->Open(client, "in"))
        return *error;
    if (auto error = input->Start()) // listening before the connection, so nothing is missed
        return *error;
    if (auto error = input->Connect(port.address, port.name))
        return *error;
    return std::unique_ptr<Input>(std::move(input));
}

Result<std::unique_ptr<Input>> OpenVirtualInput(const std::string& client, const std::string& name,
                                                EventSink sink) {
    auto input = std::make_unique<AlsaInput>(std::move(sink));
    if (auto error = input->Open(client, name))
        return *error;
    input->NameOwnPort();
    if (auto error = input->Start())
        return *error;
    return std::unique_ptr<Input>(std::move(input));
}

} // namespace kavrel::midi::alsa
