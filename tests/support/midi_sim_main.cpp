// The simulated instrument as a program, for pictures of the live dump window: prints the
// name of its output port, waits until the file named first exists, then sends a short bank
// (the fifth message with a wrong checksum) and stays until it is killed.
// With --instruments N it is N instruments instead, on port pairs sim-1 ... sim-N, that
// answer identity requests and the requests of examples/: prints "ready" and stays.

#include "midi_instrument.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int Instruments(int count) {
    std::vector<std::unique_ptr<kavrel::testing::MidiInstrument>> sims;
    for (int i = 1; i <= count; ++i) {
        auto sim = std::make_unique<kavrel::testing::MidiInstrument>("sim-" + std::to_string(i));
        if (!sim->ready()) {
            std::cerr << "kavrel_midi_sim: no JACK server\n";
            return 1;
        }
        // A GS module (family 42 00, member 00 0E), version 1.0 and the instrument's number.
        sim->SetIdentity({0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x0E, 0x31, 0x2E,
                          0x30, static_cast<std::uint8_t>(0x30 + i % 10), 0xF7});
        sims.push_back(std::move(sim));
    }
    std::cout << "ready" << std::endl;
    std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--instruments")
        return Instruments(std::max(1, std::atoi(argv[2])));
    if (argc != 2) {
        std::cerr << "usage: kavrel_midi_sim GO_FILE\n";
        return 2;
    }
    kavrel::testing::MidiInstrument sim;
    if (!sim.ready()) {
        std::cerr << "kavrel_midi_sim: no JACK server\n";
        return 1;
    }
    std::cout << sim.outName() << std::endl;
    while (true) {
        std::FILE* go = std::fopen(argv[1], "r");
        if (go) {
            std::fclose(go);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::uint32_t n = 0; n < 9; ++n) {
        // A DT1 to address 20 0n 00 with twelve data bytes.
        kavrel::testing::Bytes m = {
            0xF0, 0x41, 0x10, 0x42, 0x12, 0x20, static_cast<std::uint8_t>(n), 0x00};
        for (std::uint32_t k = 0; k < 12; ++k)
            m.push_back(static_cast<std::uint8_t>((n * 37 + k * 11) & 0x7F));
        m.push_back(kavrel::testing::Complement(m.data() + 5, m.size() - 5));
        m.push_back(0xF7);
        if (n == 4)
            m[m.size() - 2] = static_cast<std::uint8_t>((m[m.size() - 2] + 9) & 0x7F);
        sim.Send(m);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    sim.Send(
        {0xF0, 0x7E, 0x10, 0x06, 0x02, 0x41, 0x42, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7});
    std::this_thread::sleep_for(std::chrono::hours(1));
}
