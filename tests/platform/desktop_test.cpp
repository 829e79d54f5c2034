#include "childProcess.h"
#include "fileSystem.h"
#include "helperProcess.h"
#include "stdioDesktop.h"
#include "utf.h"
#include "waitUntil.h"
#include "windowTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace wintest;

TEST_F(WindowTest, ScriptedDesktopRecordsEveryBox) {
    recorder r;
    HWND mainWnd = makeWindow(r, u"Norvex Center", nullptr, WS_OVERLAPPEDWINDOW);
    desk.queueAnswers({IDNO, scriptedDesktop::CLOSE, IDOK});
    EXPECT_EQ(messageBox(mainWnd, u"Вы действительно хотите удалить терминал?", u"Внимание", MB_YESNO), IDNO);
    EXPECT_EQ(messageBox(nullptr, u"Получен запрос закрыть конфигуратор.", u"Norvex", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(messageBox(mainWnd, u"Error text", u"Error", MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(messageBox(mainWnd, u"unplanned", u"Norvex", MB_YESNO), IDNO);

    auto boxes = desk.boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text, u"Вы действительно хотите удалить терминал?");
    EXPECT_EQ(boxes[0].caption, u"Внимание");
    EXPECT_EQ(boxes[0].flags, MB_YESNO);
    EXPECT_EQ(boxes[0].owner, mainWnd);
    EXPECT_EQ(boxes[0].result, IDNO);
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_EQ(boxes[2].flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(desk.unexpectedBoxes(), 1);
    EXPECT_TRUE(isWindowEnabled(mainWnd));
}

TEST_F(WindowTest, ABoxKeepsAnOwnerThatWasDisabledDisabled) {
    recorder r;
    HWND mainWnd = makeWindow(r);
    enableWindow(mainWnd, false); // a modal dialog is open
    desk.queueAnswer(IDOK);
    messageBox(mainWnd, u"t", u"c", MB_OK);
    EXPECT_FALSE(isWindowEnabled(mainWnd));
}

TEST(Desktop, AnswersAreButtonsOfTheBox) {
    struct {
        UINT flags;
        int closed;
        int declined;
        int valid;
        int invalid;
    } cases[] = {
        {MB_OK, IDOK, IDOK, IDOK, IDCANCEL},
        {MB_OKCANCEL, IDCANCEL, IDCANCEL, IDOK, IDYES},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL, IDCANCEL, IDNO, IDOK},
        {MB_YESNO, 0, IDNO, IDYES, IDCANCEL},
        {MB_RETRYCANCEL | MB_ICONERROR, IDCANCEL, IDCANCEL, IDRETRY, IDOK},
        {MB_ABORTRETRYIGNORE, 0, IDABORT, IDIGNORE, IDCANCEL},
    };
    for (auto& t : cases) {
        EXPECT_EQ(closedAnswer(t.flags), t.closed) << t.flags;
        EXPECT_EQ(declinedAnswer(t.flags), t.declined) << t.flags;
        EXPECT_TRUE(isButtonOf(t.flags, t.valid)) << t.flags;
        EXPECT_FALSE(isButtonOf(t.flags, t.invalid)) << t.flags;
    }
}

TEST_F(WindowTest, AnAnswerThatIsNoButtonClosesTheBoxOrIsIgnored) {
    desk.queueAnswers({IDYES, scriptedDesktop::HOLD});
    EXPECT_EQ(messageBox(nullptr, u"t", u"c", MB_OKCANCEL), IDCANCEL); // Yes is no button here
    std::thread user([&] {
        auto box = desk.waitForHeldBox(fdktest::arrival);
        ASSERT_NE(box, nullptr);
        box->answer(IDCANCEL); // a Yes/No box cannot be cancelled
        EXPECT_FALSE(box->answered());
        box->answer(IDYES);
        box->answer(IDNO); // the first answer counts
    });
    EXPECT_EQ(messageBox(nullptr, u"t", u"c", MB_YESNO), IDYES);
    user.join();
}

namespace {

// The standard input of a stdio desktop under test, and the end the test types into: a pipe, a
// terminal (canonical, as a shell leaves it) or a regular file.
enum class inputKind { pipe, terminal, file };
struct typedInput {
    explicit typedInput(inputKind k) : kind(k) {
        int fds[2];
        if (kind == inputKind::pipe) {
            EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
            in = fds[0];
            writer = fds[1];
        } else if (kind == inputKind::terminal) {
            EXPECT_EQ(0, openpty(&writer, &in, nullptr, nullptr, nullptr));
        } else {
            in = memfd_create("answers", MFD_CLOEXEC);
            writer = dup(in);
        }
    }
    ~typedInput() {
        close(in);
        close(writer);
    }
    // Returns once the keys are in the input: a terminal has them once it echoes them (a begun line
    // counts nowhere else). A file is read from its start.
    void type(std::string_view keys) {
        ASSERT_EQ(ssize_t(keys.size()), write(writer, keys.data(), keys.size()));
        if (kind == inputKind::file) lseek(in, 0, SEEK_SET);
        if (kind != inputKind::terminal) return;
        for (char c : keys)
            expectedEcho += c == '\n' ? "\r\n" : std::string(1, c);
        ASSERT_TRUE(fdktest::waitUntil([&] {
            char chunk[256];
            pollfd p{writer, POLLIN, 0};
            ssize_t n = poll(&p, 1, 0) == 1 ? read(writer, chunk, sizeof chunk) : 0;
            if (n > 0) echo.append(chunk, size_t(n));
            return echo.size() >= expectedEcho.size();
        }));
        EXPECT_EQ(expectedEcho, echo);
    }
    const inputKind kind;
    int in = -1, writer = -1;
    std::string echo, expectedEcho;
};

// Where a stdio desktop writes: each line it writes is handed to `onLine` as it comes.
struct linesOut {
    explicit linesOut(std::function<void(std::string_view)> hook = {}) : onLine(std::move(hook)) {
        cookie_io_functions_t io{};
        io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
            auto* self = static_cast<linesOut*>(cookie);
            self->partial.append(data, size);
            for (size_t end; (end = self->partial.find('\n')) != std::string::npos;) {
                std::string line = self->partial.substr(0, end);
                self->partial.erase(0, end + 1);
                if (self->onLine) self->onLine(line);
            }
            return ssize_t(size);
        };
        file = fopencookie(this, "w", io);
        EXPECT_NE(nullptr, file);
    }
    ~linesOut() { std::fclose(file); }
    std::function<void(std::string_view)> onLine;
    std::string partial;
    FILE* file = nullptr;
};

std::shared_ptr<messageBoxRequest> okCancelBox() {
    return std::make_shared<messageBoxRequest>(nullptr, u"t", u"c", MB_OKCANCEL);
}

} // namespace

// What waits in the input when a box shows with none open was typed before it and answers nothing: a
// line in a pipe, one typed at a terminal, and a line begun before the box, whole; the line written after
// the box line answers it. A regular file is no typed input: its lines are answers written ahead.
TEST_F(WindowTest, TheStdioDesktopDropsWhatWasTypedBeforeABox) {
    const struct {
        const char* what;
        inputKind kind;
        std::string before, after; // typed before the box shows, and after its line
        int answer;
    } rows[] = {
        {"a line in a pipe", inputKind::pipe, "1\n", "2\n", IDCANCEL},
        {"a line begun in a pipe", inputKind::pipe, "1", "2\n1\n", IDOK},
        {"a line typed at a terminal", inputKind::terminal, "1\n", "2\n", IDCANCEL},
        {"a line begun at a terminal, its Enter after the box", inputKind::terminal, "1", "\n2\n", IDCANCEL},
        {"a line in a regular file", inputKind::file, "1\n", "", IDOK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        typedInput input(row.kind);
        linesOut out;
        std::unique_ptr<desktop> d = makeStdioDesktop(input.in, out.file);
        input.type(row.before);
        auto box = okCancelBox();
        d->showMessageBox(box);
        input.type(row.after);
        EXPECT_TRUE(fdktest::waitUntil([&] { return box->answered(); }));
        EXPECT_EQ(row.answer, box->result());
        d->requestEnded(*box);
    }
}

// At a terminal the keys of a line begun before a box stay on its screen when the line is dropped: the
// box's line starts on a line of its own, after an empty one where nothing was typed. Written to a pipe,
// the box's line is the first line, as programs that drive the console read it.
TEST_F(WindowTest, TheStdioDesktopStartsItsBoxOnALineOfItsOwnAtATerminal) {
    const struct {
        const char* what;
        const char* typed;
        const char* screen; // from the typed keys on, up to the box's note
    } rows[] = {
        {"a line begun", "1", "1\r\nbox 1 c\tt\r\nnote answer with 1 "},
        {"nothing typed", "", "\r\nbox 1 c\tt\r\nnote answer with 1 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        typedInput input(inputKind::terminal);
        FILE* out = fdopen(dup(input.in), "w");
        ASSERT_NE(nullptr, out);
        {
            std::unique_ptr<desktop> d = makeStdioDesktop(input.in, out);
            input.type(row.typed);
            d->showMessageBox(okCancelBox());
            std::string screen = input.echo;
            EXPECT_TRUE(fdktest::waitUntil([&] {
                char chunk[256];
                pollfd p{input.writer, POLLIN, 0};
                ssize_t n = poll(&p, 1, 0) == 1 ? read(input.writer, chunk, sizeof chunk) : 0;
                if (n > 0) screen.append(chunk, size_t(n));
                return screen.ends_with(")\r\n");
            })) << screen;
            EXPECT_TRUE(screen.starts_with(row.screen)) << screen;
        }
        std::fclose(out);
    }
    typedInput input(inputKind::terminal);
    std::vector<std::string> lines;
    linesOut out([&](std::string_view line) { lines.emplace_back(line); });
    std::unique_ptr<desktop> d = makeStdioDesktop(input.in, out.file);
    input.type("1");
    d->showMessageBox(okCancelBox());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("box 1 c\tt", lines[0]);
}

// A program that drives the console answers the instant it reads a box's line: that answer is the box's,
// for the first box and for each one shown once the earlier were answered, while the reader runs.
TEST_F(WindowTest, TheStdioDesktopTakesAnAnswerWrittenAsItsBoxLineIsOut) {
    for (inputKind kind : {inputKind::pipe, inputKind::terminal}) {
        SCOPED_TRACE(kind == inputKind::pipe ? "pipe" : "terminal");
        typedInput input(kind);
        linesOut out([&](std::string_view line) {
            if (line.starts_with("box ")) input.type("1\n");
        });
        std::unique_ptr<desktop> d = makeStdioDesktop(input.in, out.file);
        for (int i = 0; i < 20; ++i) {
            auto box = okCancelBox();
            d->showMessageBox(box);
            EXPECT_TRUE(fdktest::waitUntil([&] { return box->answered(); })) << "box " << i;
            EXPECT_EQ(IDOK, box->result());
            d->requestEnded(*box);
            if (!box->answered()) break;
        }
    }
}

// Lines that are no button keep coming (typed ahead, or another program's output sent to the console's
// input): each box, shown while the reader reads them, drops what came before its line and is answered by
// the line written after it. Under ThreadSanitizer (the test command runs it so) this shows a box's
// discard of what came before that does not hold the reader's lock.
TEST_F(WindowTest, TheStdioDesktopAnswersItsBoxesWhileOtherLinesKeepComing) {
    typedInput input(inputKind::pipe);
    linesOut out([&](std::string_view line) {
        if (!line.starts_with("box ")) return;
        EXPECT_EQ(2, write(input.writer, "2\n", 2));
    });
    std::unique_ptr<desktop> d = makeStdioDesktop(input.in, out.file);
    // Never more than a few lines wait, so that no write blocks (the answers are written under the
    // desktop's lock).
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop) {
            int waiting = 0;
            if (ioctl(input.in, FIONREAD, &waiting) != 0 || waiting >= 64) {
                std::this_thread::yield();
                continue;
            }
            EXPECT_EQ(2, write(input.writer, "9\n", 2));
        }
    });
    for (int i = 0; i < 40; ++i) {
        auto box = okCancelBox();
        d->showMessageBox(box);
        bool answered = fdktest::waitUntil([&] { return box->answered(); });
        EXPECT_TRUE(answered) << "box " << i;
        EXPECT_EQ(IDCANCEL, box->result()) << "box " << i;
        d->requestEnded(*box);
        if (!answered) break;
    }
    stop = true;
    other.join();
}

// A box shown while another is open drops nothing: a line begun for the first answers it, and the next
// line the second.
TEST_F(WindowTest, TheStdioDesktopKeepsWhatWasTypedForAnOpenBox) {
    for (inputKind kind : {inputKind::pipe, inputKind::terminal}) {
        SCOPED_TRACE(kind == inputKind::pipe ? "pipe" : "terminal");
        typedInput input(kind);
        linesOut out;
        std::unique_ptr<desktop> d = makeStdioDesktop(input.in, out.file);
        auto first = okCancelBox(), second = okCancelBox();
        d->showMessageBox(first);
        input.type("1");
        d->showMessageBox(second);
        input.type("\n2\n");
        EXPECT_TRUE(fdktest::waitUntil([&] { return first->answered() && second->answered(); }));
        EXPECT_EQ(IDOK, first->result());
        EXPECT_EQ(IDCANCEL, second->result());
        d->requestEnded(*first);
        d->requestEnded(*second);
    }
}

// Run as a background job of a shell, the console leaves what is typed at its terminal to the foreground
// job, and its box is out without stopping it: with the signal of a background job's terminal change taken
// as a shell's job takes it (it would stop the console before its box), and ignored (the foreground's
// begun line would go).
TEST(StdioDesktop, ABackgroundJobLeavesItsTerminalsInput) {
    for (const char* ttou : {"default", "ignored"})
        EXPECT_EQ(0, fdktest::helperExitCode("stdioBoxInTheBackground", {{"FDK_TTOU", ttou}})) << ttou;
}

// The helper of ABackgroundJobLeavesItsTerminalsInput: a session on a terminal of its own, as a shell
// makes one, with a line begun in its foreground, and a child as its background job that shows a box. 0
// when the job showed its box and ended and the line is whole, else the number of the check that failed.
FDK_TEST_HELPER(stdioBoxInTheBackground) {
    int master = -1, slave = -1;
    if (setsid() < 0 || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 1;
    if (ioctl(slave, TIOCSCTTY, 0) != 0) return 2;
    char echo;
    if (write(master, "1", 1) != 1 || read(master, &echo, 1) != 1) return 3;
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, std::strcmp(std::getenv("FDK_TTOU"), "ignored") == 0 ? SIG_IGN : SIG_DFL);
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
        linesOut out;
        makeStdioDesktop(slave, out.file)->showMessageBox(okCancelBox());
        _exit(0);
    }
    if (job < 0) return 4;
    setpgid(job, job);
    int status = 0;
    if (waitpid(job, &status, WUNTRACED) != job) return 5;
    if (WIFSTOPPED(status)) {
        kill(job, SIGKILL);
        waitpid(job, &status, 0);
        return 6;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 7;
    char line[8];
    if (write(master, "\n", 1) != 1) return 8;
    return read(slave, line, sizeof line) == 2 && std::memcmp(line, "1\n", 2) == 0 ? 0 : 9;
}

// Where nobody can answer, at the end of the standard input or on the headless default, every box is
// declined but one that the program closes itself once its time is up: that one stays open until then.
TEST_F(WindowTest, ABoxWithATimeLimitStaysOpenWhereNobodyCanAnswer) {
    auto box = [](bool timed) {
        return std::make_shared<messageBoxRequest>(nullptr, u"t", u"c", MB_OKCANCEL, timed);
    };
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    close(fds[1]);
    FILE* out = std::fopen("/dev/null", "w");
    ASSERT_NE(nullptr, out);
    {
        std::unique_ptr<desktop> d = makeStdioDesktop(fds[0], out);
        auto timed = box(true), plain = box(false);
        d->showMessageBox(timed);
        d->showMessageBox(plain);
        ASSERT_TRUE(fdktest::waitUntil([&] { return plain->answered(); })) << "the input's end was not seen";
        EXPECT_EQ(IDCANCEL, plain->result());
        EXPECT_FALSE(timed->answered());
        // Shown after the end was seen.
        auto laterTimed = box(true), laterPlain = box(false);
        d->showMessageBox(laterTimed);
        d->showMessageBox(laterPlain);
        EXPECT_FALSE(laterTimed->answered());
        EXPECT_EQ(IDCANCEL, laterPlain->result());
    }
    std::fclose(out);
    close(fds[0]);
    auto timed = box(true), plain = box(false);
    headlessDesktop().showMessageBox(timed);
    headlessDesktop().showMessageBox(plain);
    EXPECT_FALSE(timed->answered());
    EXPECT_EQ(IDCANCEL, plain->result());
}

TEST_F(WindowTest, FileDialogsClipboardDocumentsCursorAndExit) {
    recorder r;
    HWND mainWnd = makeWindow(r);
    fileDialogParams p;
    p.owner = mainWnd;
    p.title = u"Сохранить лог терминала как...";
    p.filters = {{u"Text file (*.txt)", u"*.txt"}, {u"All files (*.*)", u"*.*"}};
    p.fileName = u"/var/log/Norvex_DHCP_2024-01-02_03-04-05.txt";
    p.flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    desk.queueFileAnswer(u"/tmp/chosen");
    desk.queueFileAnswer(std::nullopt);
    std::u16string chosen;
    EXPECT_TRUE(saveFileDialog(p, chosen));
    EXPECT_EQ(chosen, u"/tmp/chosen");
    chosen.clear();
    EXPECT_FALSE(openFileDialog(p, chosen));
    EXPECT_TRUE(chosen.empty());
    auto dialogs = desk.fileDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[0].save);
    EXPECT_EQ(dialogs[0].params.title, p.title);
    EXPECT_EQ(dialogs[0].params.filters, p.filters);
    EXPECT_FALSE(dialogs[1].accepted);
    EXPECT_TRUE(isWindowEnabled(mainWnd));

    std::string clip;
    EXPECT_TRUE(setClipboardText("00:11:22:33:44:55"));
    EXPECT_TRUE(clipboardText(clip));
    EXPECT_EQ(clip, "00:11:22:33:44:55");

    EXPECT_TRUE(shellOpen(u"http://10.0.0.5", SW_SHOWDEFAULT));
    EXPECT_EQ(desk.openedDocuments(), (std::vector<std::u16string>{u"http://10.0.0.5"}));

    EXPECT_EQ(setCursor(cursorKind::wait), cursorKind::arrow);
    EXPECT_EQ(setCursor(cursorKind::arrow), cursorKind::wait);
    EXPECT_EQ(desk.cursorChanges(), (std::vector<cursorKind>{cursorKind::wait, cursorKind::arrow}));

    requestExit(4);
    EXPECT_EQ(desk.exitRequests(), (std::vector<int>{4}));
}

namespace {

// Help documents open in the program the desktop has for them, with a command line of parameters.
TEST(DesktopPrograms, CommandLineArguments) {
    struct row {
        const char16_t* text;
        std::vector<std::u16string> args;
    } rows[] = {
        {u"\"file:///usr/share/doc/norvex/dhcp.html#nvpassword\"",
         {u"file:///usr/share/doc/norvex/dhcp.html#nvpassword"}},
        {u"  a  b\tc ", {u"a", u"b", u"c"}},
        {u"\"with blank\" plain", {u"with blank", u"plain"}},
        {u"x\"y z\"w", {u"xy zw"}},
        {u"say \\\"hi\\\"", {u"say", u"\"hi\""}},
        {u"\"\"", {u""}},
        {u"", {}},
        {u"\"open", {u"open"}},
    };
    for (auto& r : rows)
        EXPECT_EQ(commandLineArguments(r.text), r.args) << platform::utf16ToUtf8(r.text);
}

TEST(DesktopPrograms, ScriptedAndHeadless) {
    {
        scriptedDesktop desk;
        std::u16string program;
        EXPECT_FALSE(findExecutable(u"/docs/dhcp.html", program));
        desk.setDocumentHandler(u"/usr/bin/browser");
        EXPECT_TRUE(findExecutable(u"/docs/dhcp.html", program));
        EXPECT_EQ(program, u"/usr/bin/browser");
        EXPECT_TRUE(shellExecute(program, u"\"file:///docs/dhcp.html#nvpassword\"", SW_SHOW));
        auto started = desk.startedPrograms();
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0].program, u"/usr/bin/browser");
        EXPECT_EQ(started[0].parameters, u"\"file:///docs/dhcp.html#nvpassword\"");
    }
    // Without a front-end: a program by its absolute path, its parameters split as a command line.
    char name[] = "/tmp/fdk-programs-XXXXXX";
    std::string dir = mkdtemp(name);
    std::u16string wdir = platform::utf8ToUtf16(dir);
    EXPECT_FALSE(shellExecute(u"touch", u"x", SW_SHOW)); // no search along a path
    ASSERT_TRUE(shellExecute(u"/usr/bin/touch", u"\"" + wdir + u"/a b\" " + wdir + u"/c", SW_SHOW));
    fdktest::waitUntil([&] { return pathExists(dir + "/a b") && pathExists(dir + "/c"); });
    EXPECT_TRUE(pathExists(dir + "/a b"));
    EXPECT_TRUE(pathExists(dir + "/c"));
    std::u16string program;
    EXPECT_FALSE(findExecutable(wdir + u"/missing.html", program));
    std::system(("rm -rf '" + dir + "'").c_str());
    endChildReapers(); // the thread that collects the started program
}

} // namespace
