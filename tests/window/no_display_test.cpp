// Runs the real kavrel executable where no window can open: it says why and exits 1.
#include "shell_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Run {
    std::string err;
    int status = -1; // -1 when the program did not exit normally (a signal, an abort)
};

// env is a list of `env` arguments; the program's standard error is captured.
Run Kavrel(const std::string& env) {
    const auto r = kavrel::testing::Shell("env " + env + " timeout 30 '" +
                                          std::string(KAVREL_PATH) + "' 2>&1 >/dev/null");
    return {r.out, r.status};
}

TEST(NoDisplay, UnsetDisplayIsNamed) {
    const auto r = Kavrel("-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavrel: cannot open a window: no display found (DISPLAY is not set)\n");
}

// The reason is Qt's own wording, so only its gist is checked: one line, naming the platform.
bool SaysWhy(const Run& r, const std::string& gist) {
    const std::string prefix = "kavrel: cannot open a window: ";
    return r.err.rfind(prefix, 0) == 0 && r.err.find(gist) != std::string::npos &&
           r.err.find('\n') == r.err.size() - 1;
}

TEST(NoDisplay, UnknownPlatformGivesThePlatformsOwnReason) {
    const auto r = Kavrel("QT_QPA_PLATFORM=nonsense");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(SaysWhy(r, "\"nonsense\"")) << r.err;
}

TEST(NoDisplay, DisplayThatRefusesTheConnection) {
    const auto r = Kavrel("DISPLAY=:97 QT_QPA_PLATFORM=xcb");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(SaysWhy(r, ":97")) << r.err;
}

} // namespace
