/*
 * Tells whether the current test already runs inside the private namespace, and otherwise runs
 * only that test there through unshare and checks its result. The FDK_XRDP_NAMESPACE variable, set
 * for the child, marks the inside.
 */
#include "remoteSession.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "toolProcess.h"

namespace fdktest {

sessionPlace sessionNamespace() {
    if (getenv("FDK_XRDP_NAMESPACE")) return sessionPlace::inside;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        ADD_FAILURE() << "no path of the test program";
        return sessionPlace::outside;
    }
    // Mounts a fresh tmpfs on /run, creates the socket folder, then execs the test program ($0)
    // with the filter ($1).
    const char* script = "mount -t tmpfs tmpfs /run && mkdir -p /run/xrdp/sockdir && exec \"$0\" \"$1\"";
    // An unprivileged user namespace where the kernel allows one, else root's mount namespace.
    for (const char* flags : {"-Urm", "-m"}) {
        // Tries each unshare mode with a trivial command and moves on to the next when it fails;
        // the place is unavailable only when both fail.
        if (system((std::string("unshare ") + flags + " true 2>/dev/null").c_str()) != 0) continue;
        // xrdp's channel library keeps a small block of every channel it opened.
        toolProcess run(
            "/usr/bin/unshare", {flags, "sh", "-c", script, self, filter},
            {{"FDK_XRDP_NAMESPACE", "1"},
             {"DISPLAY", ":42"},
             {"LSAN_OPTIONS", std::string("suppressions=") + FDK_TESTS_DIR + "support/xrdpapi.supp"}});
        int code = run.wait();
        std::string output;
        for (const std::string& line : run.lines())
            output += line + "\n";
        EXPECT_EQ(code, 0) << output;
        // Requires both a zero exit and the line for one passed test, so a child that ran no test
        // still fails.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return sessionPlace::outside;
    }
    return sessionPlace::unavailable;
}

} // namespace fdktest
