#include "stdioDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "utf.h"
#include "workerThreads.h"

namespace platform {

namespace {

class stdioDesktop : public desktop {
  public:
    void showMessageBox(std::shared_ptr<messageBoxRequest> box) override {
        std::string text = utf16ToUtf8(box->text),
                    line = "box " + std::to_string(box->flags) + " " + utf16ToUtf8(box->caption) + "\t";
        for (char c : text)
            line += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::lock_guard<std::mutex> g(mutex_);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
        waiting_.push_back(box);
        if (!readerStarted_) {
            readerStarted_ = true;
            if (!reader_.start([this] { readAnswers(); })) {
                inputEnded_ = true;
                answerRest();
            }
        } else if (inputEnded_) {
            answerRest();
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
        std::erase_if(waiting_, [&](const std::shared_ptr<messageBoxRequest>& box) { return box.get() == &request; });
    }
    // The reader of answers ends as if the input had; boxes still open and later ones are declined.
    void endReader() {
        reader_.requestStop();
        reader_.joinAll();
    }

  private:
    void say(const std::string& line) {
        std::lock_guard<std::mutex> g(mutex_);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
    // One line of input answers the oldest box still open. Read below the C library's streams, whose
    // lock a blocked read would hold against a flush on another thread.
    void readAnswers() {
        std::string line;
        while (readLine(line))
            answerOldest(std::atoi(line.c_str()));
        std::lock_guard<std::mutex> g(mutex_);
        inputEnded_ = true;
        answerRest();
    }
    // A box stays listed until its asking thread takes it away (requestEnded); one answered meanwhile,
    // by the program too, is passed over. A number that is no button of a box that cannot be closed
    // leaves it open and first in turn.
    void answerOldest(int id) {
        for (;;) {
            std::shared_ptr<messageBoxRequest> box;
            {
                std::lock_guard<std::mutex> g(mutex_);
                std::erase_if(waiting_, [](const std::shared_ptr<messageBoxRequest>& b) { return b->answered(); });
                if (waiting_.empty()) return;
                box = waiting_.front();
            }
            if (box->answer(id) || !box->answered()) return;
        }
    }
    bool readLine(std::string& line) {
        line.clear();
        for (;;) {
            size_t end = input_.find('\n');
            if (end != std::string::npos) {
                line = input_.substr(0, end);
                input_.erase(0, end + 1);
                return true;
            }
            char chunk[256];
            if (!reader_.waitReadable(0)) return false;
            ssize_t n = read(0, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            input_.append(chunk, size_t(n));
        }
    }
    void answerRest() {
        for (const std::shared_ptr<messageBoxRequest>& box : waiting_)
            box->decline();
        waiting_.clear();
    }

    std::mutex mutex_;
    std::deque<std::shared_ptr<messageBoxRequest>> waiting_;
    bool readerStarted_ = false;
    bool inputEnded_ = false;
    std::string clipboard_;
    std::string input_; // read, not yet taken
    workerThreads reader_;
};

} // namespace

namespace {

stdioDesktop* fromEnvironment() {
    const char* choice = std::getenv("FDK_DESKTOP");
    if (!choice || std::strcmp(choice, "stdio") != 0) return nullptr;
    static stdioDesktop* d =
        new stdioDesktop; // never destroyed: other threads may ask while the process ends
    return d;
}

} // namespace

desktop* desktopFromEnvironment() {
    return fromEnvironment();
}

void endDesktopFromEnvironment() {
    if (stdioDesktop* d = fromEnvironment()) d->endReader();
}

} // namespace platform
