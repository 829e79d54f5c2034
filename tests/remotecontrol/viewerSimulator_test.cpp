// The viewer simulator that the session tests use as the viewer: however it ends, its transcript says
// so, since the tests wait for that line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "childProcess.h"
#include "testsupport.h"
#include "waitUntil.h"

namespace {

// The console lets a viewer go and its reader closes its end of the viewer's output; the viewer, still
// going on with its script, writes once more. The write fails and the viewer ends with "exit 3" in
// its transcript, as a console that has gone ends it.
TEST(ViewerSimulator, AWriteAfterTheConsoleStoppedReadingEndsInItsTranscript) {
    for (const char* step : {"accept", "reject", "log late"}) {
        SCOPED_TRACE(step);
        fdktest::TempDir dir;
        fdktest::writeFile(dir.file("10.0.0.9.1.script"), std::string("request\n") + step + "\n");
        int input[2], output[2];
        ASSERT_EQ(0, pipe2(input, O_CLOEXEC));
        ASSERT_EQ(0, pipe2(output, O_CLOEXEC));
        // Started as the console starts it: default signal handling.
        platform::childSpec spec;
        spec.program = FDK_TOOLS_DIR "fdk_viewer_sim";
        spec.args = {"-w", "1", "10.0.0.9"};
        spec.environment = {"FDK_VIEWER_SCRIPT=" + dir.path(), "ASAN_OPTIONS=detect_leaks=0"};
        spec.stdinFd = input[0];
        spec.stdoutFd = spec.stderrFd = output[1];
        pid_t viewer = platform::startChild(spec);
        close(input[0]);
        close(output[1]);
        ASSERT_GT(viewer, 0);

        // The password request; the reader goes before the answer lets the viewer write again.
        uint8_t request = 0;
        EXPECT_EQ(1, read(output[0], &request, 1));
        EXPECT_EQ(2, request);
        close(output[0]);
        std::string answer = "*" + std::string(33, 'a');
        EXPECT_EQ(ssize_t(answer.size()), write(input[1], answer.data(), answer.size()));

        int code = -1;
        EXPECT_TRUE(platform::waitChild(viewer, int(fdktest::arrival.count()), code));
        close(input[1]);
        EXPECT_EQ(3, code);
        std::string transcript = fdktest::readFile(dir.file("10.0.0.9.1.transcript"));
        EXPECT_TRUE(transcript.ends_with("exit 3\n")) << transcript;
    }
}

} // namespace
