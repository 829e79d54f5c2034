/*
 * A desktop for a program shown in a browser page. Message boxes and file dialogs the program
 * opens are queued under ids for the page to show, and the page answers them through answerBox,
 * acceptFile and cancelFile. Each change to the queues, and each web link opened, calls the
 * changed callback after the mutex is released, so the callback may read the queues back.
 * Clipboard text is held in memory only. Other documents, program starts and notices go to the
 * headless desktop, and an exit request ends the process.
 */
#include "browserDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "utf.h"

namespace view {

// changed may be empty; every call of it here is checked first.
browserDesktop::browserDesktop(std::function<void()> changed) : changed_(std::move(changed)) {}

// A copy is returned, so the caller can read it without the lock while the queues change.
std::vector<browserDesktop::openBox> browserDesktop::boxes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return boxes_;
}

std::vector<browserDesktop::openFileDialog> browserDesktop::fileDialogs() const {
    std::lock_guard<std::mutex> g(mutex_);
    return dialogs_;
}

// The swap empties the list, so each link is handed out once.
std::vector<std::u16string> browserDesktop::takeOpenedUrls() {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<std::u16string> out;
    out.swap(urls_);
    return out;
}

// The box's entry is removed under the lock and the box is answered after the lock is released. An
// unknown id, or a box already answered, gives false.
bool browserDesktop::answerBox(uint64_t id, int button) {
    std::shared_ptr<platform::messageBoxRequest> box;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (size_t i = 0; i < boxes_.size(); ++i)
            if (boxes_[i].id == id) {
                box = boxes_[i].request;
                // A box that cannot be closed stays until one of its buttons answers it.
                if (!platform::isButtonOf(box->flags, button) && platform::closedAnswer(box->flags) == 0)
                    return false;
                // Removing the entry before answering means a second answer for the same id finds
                // nothing.
                boxes_.erase(boxes_.begin() + long(i));
                break;
            }
    }
    if (!box) return false;
    box->answer(button);
    if (changed_) changed_();
    return true;
}

namespace {

// A directory or another non-regular path does not count as an existing file.
bool existingFile(const std::u16string& path) {
    struct stat st;
    return ::stat(platform::utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Only the part after the last slash is checked for a dot. Example: "/tmp/x.d/report" with "txt"
// gives "/tmp/x.d/report.txt", while "report.csv" is kept as it is.
std::u16string withExtension(const std::u16string& path, const std::u16string& extension) {
    if (extension.empty()) return path;
    size_t slash = path.rfind(u'/');
    std::u16string name = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
    if (name.find(u'.') != std::u16string::npos) return path;
    return path + u"." + extension;
}

} // namespace

// A save dialog gets its default extension added first, and chosen receives that path even when it
// is refused. A path not starting with '/' is refused, and so is a missing file in an open dialog
// with OFN_FILEMUSTEXIST. An existing file in a save dialog with OFN_OVERWRITEPROMPT returns
// confirm and keeps the dialog until a call with overwriteConfirmed. Unlike answerBox, the dialog
// is accepted while the mutex is held.
browserDesktop::fileAnswer browserDesktop::acceptFile(uint64_t id, const std::u16string& path,
                                                      bool overwriteConfirmed, std::u16string* chosen) {
    std::shared_ptr<platform::fileDialogRequest> dialog;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (size_t i = 0; i < dialogs_.size(); ++i)
            if (dialogs_[i].id == id) {
                dialog = dialogs_[i].request;
                std::u16string taken =
                    dialog->save ? withExtension(path, dialog->params.defaultExtension) : path;
                if (chosen) *chosen = taken;
                if (taken.empty() || taken[0] != u'/') return fileAnswer::refused;
                bool exists = existingFile(taken);
                if (!dialog->save && (dialog->params.flags & platform::OFN_FILEMUSTEXIST) && !exists)
                    return fileAnswer::refused;
                if (dialog->save && (dialog->params.flags & platform::OFN_OVERWRITEPROMPT) && exists &&
                    !overwriteConfirmed)
                    return fileAnswer::confirm;
                dialogs_.erase(dialogs_.begin() + long(i));
                dialog->accept(taken);
                break;
            }
    }
    // An id not in the queue is refused too.
    if (!dialog) return fileAnswer::refused;
    if (changed_) changed_();
    return fileAnswer::taken;
}

bool browserDesktop::cancelFile(uint64_t id) {
    std::shared_ptr<platform::fileDialogRequest> dialog;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (size_t i = 0; i < dialogs_.size(); ++i)
            if (dialogs_[i].id == id) {
                dialog = dialogs_[i].request;
                dialogs_.erase(dialogs_.begin() + long(i));
                break;
            }
    }
    if (!dialog) return false;
    dialog->cancel();
    if (changed_) changed_();
    return true;
}

bool browserDesktop::isFileDialogOpen(uint64_t id) const {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& d : dialogs_)
        if (d.id == id) return true;
    return false;
}

// Boxes and dialogs draw ids from one counter, so no id appears in both lists.
void browserDesktop::showMessageBox(std::shared_ptr<platform::messageBoxRequest> box) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        boxes_.push_back({next_++, std::move(box)});
    }
    if (changed_) changed_();
}

// Entries are matched by the request's address, whatever their id, and the changed callback runs
// only when something was removed.
void browserDesktop::requestEnded(const platform::modalRequest& request) {
    bool removed = false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto same = [&](const auto& open) { return open.request.get() == &request; };
        removed = std::erase_if(boxes_, same) + std::erase_if(dialogs_, same) > 0;
    }
    // Answered by the program, not in the page: the page stops showing it.
    if (removed && changed_) changed_();
}

void browserDesktop::showFileDialog(std::shared_ptr<platform::fileDialogRequest> dialog) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        dialogs_.push_back({next_++, std::move(dialog)});
    }
    if (changed_) changed_();
}

// Always succeeds; the text is kept only in this object.
bool browserDesktop::setClipboardText(std::string_view text) {
    std::lock_guard<std::mutex> g(mutex_);
    clipboard_ = text;
    return true;
}

bool browserDesktop::clipboardText(std::string& out) {
    std::lock_guard<std::mutex> g(mutex_);
    out = clipboard_;
    return true;
}

bool browserDesktop::openDocument(std::u16string_view target, int showCommand) {
    std::u16string t(target);
    if (t.compare(0, 7, u"http://") == 0 || t.compare(0, 8, u"https://") == 0) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            urls_.push_back(t);
        }
        if (changed_) changed_();
        return true;
    }
    return platform::headlessDesktop().openDocument(target, showCommand);
}

std::u16string browserDesktop::documentHandler(std::u16string_view document) {
    return platform::headlessDesktop().documentHandler(document);
}

bool browserDesktop::startProgram(std::u16string_view program, std::u16string_view parameters,
                                  int showCommand) {
    return platform::headlessDesktop().startProgram(program, parameters, showCommand);
}

void browserDesktop::cursorChanged(platform::cursorKind) {}

// What the page shows nothing of (taking over, giving way) is said where the console was started.
void browserDesktop::notice(std::string_view line) {
    platform::headlessDesktop().notice(line);
}

// Every C output stream is flushed before the process ends, so buffered output is written out.
void browserDesktop::exitRequested(int code) {
    std::fflush(nullptr);
    std::exit(code);
}

} // namespace view
