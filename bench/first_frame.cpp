// Preloaded into a Qt program by bench/first_frame.sh: at the first flush of a backing store
// to the screen (the first painted frame) it writes the wall-clock time to the file named by
// KAVREL_FIRST_FRAME and ends the program. Loaded alike into every program compared.
#include <QBackingStore>

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using Flush = void (*)(QBackingStore*, const QRegion&, QWindow*, const QPoint&);

Flush RealFlush() {
    static const Flush real = reinterpret_cast<Flush>(
        dlsym(RTLD_NEXT, "_ZN13QBackingStore5flushERK7QRegionP7QWindowRK6QPoint"));
    return real;
}

} // namespace

void QBackingStore::flush(const QRegion& region, QWindow* window, const QPoint& offset) {
    RealFlush()(this, region, window, offset);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (const char* path = std::getenv("KAVREL_FIRST_FRAME")) {
        if (FILE* out = std::fopen(path, "w")) {
            std::fprintf(out, "%lld%06ld\n", static_cast<long long>(now.tv_sec),
                         now.tv_nsec / 1000);
            std::fclose(out);
        }
    }
    _exit(0);
}
