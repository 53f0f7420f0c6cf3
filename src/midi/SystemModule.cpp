/*
 * Finds the MIDI module on disk, loads it at run time and forwards calls to the function table it
 * hands out. The public functions all go through Module(), which runs Load() once and keeps its
 * outcome. Without a table, opening returns an Error with the recorded reason, while the two text
 * functions return fixed words.
 */
#include "midi/SystemModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace kavrel::midi {

namespace {

constexpr const char* kModule = "libkavrel-midi.so";

// The directory of the running program, with its trailing slash; empty when unknown.
std::string ProgramDirectory() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return {};
    // readlink adds no terminating zero, so the length has to come from n.
    const std::string exe(path.data(), static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    // "/opt/k/bin/app" gives "/opt/k/bin/", to which Load can append a name directly.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

struct Loaded {
    const SystemEntry* entry = nullptr;
    std::string problem; // why there is no entry
};

// Loads the module once; it stays loaded, since the backends it made live in its code.
Loaded Load() {
    const std::string dir = ProgramDirectory();
    std::string problem = "no directory for the program";
    for (const std::string& path : {dir + kModule, dir + "../lib/kavrel/" + kModule}) {
        // Only an absent file leads on to the next path; one that exists but fails ends the search
        // with its own reason.
        if (dir.empty() || ::access(path.c_str(), F_OK) != 0)
            continue;
        // RTLD_NOW makes unresolved functions fail here, with a message, not at a later call.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            return Loaded{nullptr, why ? why : path};
        }
        using Entry = const SystemEntry* (*)();
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kSystemEntryName));
        const SystemEntry* system = entry ? entry() : nullptr;
        // The version is compared first, so the pointers of a table with another version are never
        // read.
        if (!system || system->version != kSystemEntryVersion || !system->open ||
            !system->rtMidiVersion || !system->compiledApiNames)
            return Loaded{nullptr, path + " is of another build"};
        return Loaded{system, {}};
    }
    if (!dir.empty())
        problem = kModule + std::string(" is in neither ") + dir + " nor " + dir + "../lib/kavrel/";
    return Loaded{nullptr, problem};
}

const Loaded& Module() {
    static std::once_flag once;
    static Loaded loaded;
    // Concurrent first callers wait here until Load is done; a failure is kept too, with no second
    // try.
    std::call_once(once, [] { loaded = Load(); });
    return loaded;
}

} // namespace

Result<std::unique_ptr<Backend>> OpenSystemModule(Api api, const std::string& client) {
    const Loaded& loaded = Module();
    if (!loaded.entry)
        return Error{ErrorKind::Failed, "the MIDI part of Kavrel cannot be loaded (" +
                                            loaded.problem +
                                            "); reinstalling Kavrel brings it back"};
    return loaded.entry->open(api, client);
}

std::string RtMidiVersion() {
    const Loaded& loaded = Module();
    return loaded.entry ? loaded.entry->rtMidiVersion() : std::string("not loaded");
}

std::string CompiledApiNames() {
    const Loaded& loaded = Module();
    return loaded.entry ? loaded.entry->compiledApiNames() : std::string("none");
}

} // namespace kavrel::midi
