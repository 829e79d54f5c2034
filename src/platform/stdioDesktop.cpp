#include "stdioDesktop.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "utf.h"
#include "workerThreads.h"

namespace platform {

namespace {

using boxPtr = std::shared_ptr<messageBoxRequest>;

// "answer with 1 (ОК) or 2 (Отмена)": the numbers that answer a box with these flags.
std::string choices(UINT flags) {
    std::vector<int> ids = buttonsOf(flags);
    std::string out = "answer with";
    for (size_t i = 0; i < ids.size(); ++i) {
        out += i == 0 ? " " : i + 1 == ids.size() ? " or " : ", ";
        out += std::to_string(ids[i]) + " (" + buttonCaption(ids[i]) + ")";
    }
    return out;
}

// The number a line gives, blanks around it passed over; 0 (no button) for anything else.
int numberOf(const std::string& line) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    while (begin < end && std::strchr(" \t\r", *begin))
        ++begin;
    while (end > begin && std::strchr(" \t\r", end[-1]))
        --end;
    int id = 0;
    auto [stop, error] = std::from_chars(begin, end, id);
    return error == std::errc() && stop == end && begin < end ? id : 0;
}

class stdioDesktop : public desktop {
  public:
    stdioDesktop(int input, FILE* output)
        : in_(input), out_(output), screen_(fileno(output) >= 0 && isatty(fileno(output))) {}
    ~stdioDesktop() override { endReader(); }

    void showMessageBox(std::shared_ptr<messageBoxRequest> box) override {
        std::string text = utf16ToUtf8(box->text),
                    line = "box " + std::to_string(box->flags) + " " + utf16ToUtf8(box->caption) + "\t";
        for (char c : text)
            line += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::lock_guard<std::mutex> g(mutex_);
        dropAnswered();
        // Lines typed while no box was open answer nothing: they go before this box's line is written, so
        // that whatever comes after it may answer it.
        if (waiting_.empty()) discardTyped();
        // On a screen the keys of a line begun before the box stay where they were echoed, dropped or not,
        // and nothing tells whether there are any (a terminal counts whole lines only): the box's line
        // starts on a line of its own, after an empty one where nothing was typed.
        if (screen_) line.insert(0, "\n");
        print(line);
        print("note " + choices(box->flags));
        if (inputEnded_) {
            if (!box->closesAtTimeLimit) box->decline();
            return;
        }
        waiting_.push_back(box);
        // The reader starts with the first box, so that a console run as a background job of a shell does
        // not stop for reading its terminal before it has something to ask.
        if (!readerStarted_) {
            readerStarted_ = true;
            if (!reader_.start([this] { readAnswers(); })) {
                inputEnded_ = true;
                answerRest();
            }
        }
    }
    void showFileDialog(std::shared_ptr<fileDialogRequest> dialog) override { dialog->cancel(); }
    bool setClipboardText(std::string_view text) override {
        std::lock_guard<std::mutex> g(mutex_);
        clipboard_ = text;
        return true;
    }
    bool clipboardText(std::string& out) override {
        std::lock_guard<std::mutex> g(mutex_);
        out = clipboard_;
        return true;
    }
    bool openDocument(std::u16string_view target, int) override {
        say("open " + utf16ToUtf8(target));
        return true;
    }
    std::u16string documentHandler(std::u16string_view) override { return {}; }
    bool startProgram(std::u16string_view program, std::u16string_view parameters, int) override {
        say("start " + utf16ToUtf8(program) + " " + utf16ToUtf8(parameters));
        return true;
    }
    void cursorChanged(cursorKind) override {}
    void exitRequested(int code) override {
        say("exit " + std::to_string(code));
        std::exit(code);
    }
    void notice(std::string_view line) override { say("note " + std::string(line)); }
    // A box the program answered itself (closed it as its asker went, or as the program ends) takes no
    // line: the next line answers the oldest box still open.
    void requestEnded(const modalRequest& request) override {
        std::lock_guard<std::mutex> g(mutex_);
        std::erase_if(waiting_, [&](const boxPtr& box) { return box.get() == &request; });
    }
    // The reader of answers ends as if the input had; boxes still open and later ones are declined.
    void endReader() {
        reader_.requestStop();
        reader_.joinAll();
        std::lock_guard<std::mutex> g(mutex_);
        inputEnded_ = true;
        answerRest();
    }

  private:
    // A line read, and the boxes open when it was read: only those may take it.
    struct answerLine {
        std::string text;
        std::vector<boxPtr> open;
    };

    void say(const std::string& line) {
        std::lock_guard<std::mutex> g(mutex_);
        print(line);
    }
    void print(const std::string& line) {
        std::fprintf(out_, "%s\n", line.c_str());
        std::fflush(out_);
    }
    // Each line answers the oldest box open when it came. The input is read only under the lock that
    // decides what a line typed before a box is (discardTyped): no byte is between the two.
    void readAnswers() {
        bool more = true;
        while (more && reader_.waitReadable(in_)) {
            std::vector<answerLine> lines;
            {
                std::lock_guard<std::mutex> g(mutex_);
                more = readPending();
                takeLines(lines);
            }
            for (const answerLine& line : lines)
                answer(line);
        }
        std::lock_guard<std::mutex> g(mutex_);
        inputEnded_ = true;
        answerRest();
    }
    // Reads what the input holds, without blocking; false at its end. Input made readable and then
    // discarded (discardTyped) is read on the next wait.
    bool readPending() {
        pollfd p{in_, POLLIN, 0};
        int ready = poll(&p, 1, 0);
        if (ready <= 0) return ready == 0 || errno == EINTR;
        // A terminal in canonical mode counts whole lines; a lone end-of-file key counts none and ends.
        // Where the count is not known (a device such as /dev/null), what is readable is read.
        int pending = 0;
        size_t want = ioctl(in_, FIONREAD, &pending) != 0 ? 4096 : std::clamp(pending, 1, 1 << 16);
        size_t had = input_.size();
        input_.resize(had + want);
        ssize_t n = read(in_, input_.data() + had, want);
        input_.resize(had + size_t(std::max<ssize_t>(n, 0)));
        if (n < 0) return errno == EINTR || errno == EAGAIN;
        return n > 0;
    }
    // The complete lines read, each with the boxes open now; a line with none answers nothing.
    void takeLines(std::vector<answerLine>& lines) {
        size_t end;
        while ((end = input_.find('\n')) != std::string::npos) {
            std::string text = input_.substr(0, end);
            input_.erase(0, end + 1);
            if (std::exchange(skipping_, false)) continue;
            dropAnswered();
            if (!waiting_.empty()) lines.push_back({text, {waiting_.begin(), waiting_.end()}});
        }
    }
    // A box stays listed until its asking thread takes it away (requestEnded); one answered meanwhile, by
    // the program too, is passed over. A line that is no button of the box leaves it open and is told so.
    void answer(const answerLine& line) {
        int id = numberOf(line.text);
        for (const boxPtr& box : line.open) {
            if (box->answered()) continue;
            if (!isButtonOf(box->flags, id)) {
                say("note that is no button of this box: " + choices(box->flags));
                return;
            }
            if (box->answer(id)) return;
        }
    }
    // Drops what was typed before the box about to be shown: what was read and not taken, and what the
    // input holds. A terminal drops its input whole, the line being typed too, which no count shows: what
    // is typed after is a line of its own. What is typed at it is its foreground job's: run as a
    // background job, the console leaves it, and does not stop for it before its box is out. Elsewhere
    // the input is read to the count it gives, so that no read blocks, and a line whose start went is
    // dropped whole. A regular file is no typed input: its lines are answers written ahead.
    void discardTyped() {
        struct stat st;
        if (inputEnded_ || (fstat(in_, &st) == 0 && S_ISREG(st.st_mode))) return;
        bool lineOpen = skipping_ || !input_.empty();
        input_.clear();
        if (isatty(in_)) {
            pid_t foreground = tcgetpgrp(in_); // none where it is not the controlling terminal
            if (foreground < 0 || foreground == getpgrp()) tcflush(in_, TCIFLUSH);
            skipping_ = false;
            return;
        }
        int pending = 0;
        if (ioctl(in_, FIONREAD, &pending) != 0) pending = 0;
        char chunk[4096];
        while (pending > 0) {
            ssize_t n = read(in_, chunk, std::min(sizeof chunk, size_t(pending)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending -= int(n);
            lineOpen = chunk[n - 1] != '\n';
        }
        skipping_ = lineOpen;
    }
    void dropAnswered() {
        std::erase_if(waiting_, [](const boxPtr& box) { return box->answered(); });
    }
    // At the input's end nobody can answer: every box is declined but those the program closes itself
    // once their time is up, which run their time.
    void answerRest() {
        for (const boxPtr& box : waiting_)
            if (!box->closesAtTimeLimit) box->decline();
        dropAnswered();
    }

    const int in_;
    FILE* const out_;
    const bool screen_; // the output is a terminal
    std::mutex mutex_;
    std::deque<boxPtr> waiting_;
    bool readerStarted_ = false;
    bool inputEnded_ = false;
    std::string clipboard_;
    std::string input_;     // read, not yet taken: the start of a line
    bool skipping_ = false; // the rest of a line typed before the box that is open goes unread
    workerThreads reader_;
};

stdioDesktop* fromEnvironment() {
    const char* choice = std::getenv("FDK_DESKTOP");
    if (!choice || std::strcmp(choice, "stdio") != 0) return nullptr;
    static stdioDesktop* d =
        new stdioDesktop(0, stdout); // never destroyed: other threads may ask while the process ends
    return d;
}

} // namespace

std::unique_ptr<desktop> makeStdioDesktop(int input, FILE* output) {
    return std::make_unique<stdioDesktop>(input, output);
}

desktop* desktopFromEnvironment() {
    return fromEnvironment();
}

void endDesktopFromEnvironment() {
    if (stdioDesktop* d = fromEnvironment()) d->endReader();
}

} // namespace platform
