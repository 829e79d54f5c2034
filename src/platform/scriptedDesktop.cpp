/*
 * A test desktop that is installed by its constructor and removed by its destructor. Each message
 * box takes the next queued answer: CLOSE gives the box's declined answer, and HOLD parks the box
 * until the test takes it with waitForHeldBox and answers it itself. File dialogs take the next
 * queued path or are cancelled. Every request and side effect is recorded under one mutex, and
 * each getter returns a copy of its record.
 */
#include "scriptedDesktop.h"

namespace platform {

scriptedDesktop::scriptedDesktop() {
    setDesktop(this);
}

scriptedDesktop::~scriptedDesktop() {
    setDesktop(nullptr);
    // Nobody will answer what is still open.
    std::lock_guard<std::mutex> g(mutex_);
    // Held boxes the test never took get their declined answer here, so none is left unanswered.
    for (auto& box : held_)
        box->answer(declinedAnswer(box->flags));
}

void scriptedDesktop::queueAnswer(int answer) {
    std::lock_guard<std::mutex> g(mutex_);
    answers_.push_back(answer);
}

void scriptedDesktop::queueAnswers(std::initializer_list<int> answers) {
    for (int a : answers)
        queueAnswer(a);
}

void scriptedDesktop::queueFileAnswer(std::optional<std::u16string> path) {
    std::lock_guard<std::mutex> g(mutex_);
    fileAnswers_.push_back(std::move(path));
}

std::shared_ptr<messageBoxRequest> scriptedDesktop::waitForHeldBox(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(mutex_);
    // The oldest held box comes first, and taking it removes it from held_, so the destructor will
    // no longer answer it and the test must.
    if (!heldChanged_.wait_for(lk, timeout, [&] { return !held_.empty(); })) return nullptr;
    auto box = held_.front();
    held_.pop_front();
    return box;
}

std::vector<boxRecord> scriptedDesktop::boxes() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<boxRecord> out;
    for (auto& b : boxes_)
        out.push_back(boxRecord{b->owner, b->text, b->caption, b->flags, b->result(), b->threadId()});
    return out;
}

int scriptedDesktop::unexpectedBoxes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return unexpected_;
}

std::vector<fileDialogRecord> scriptedDesktop::fileDialogs() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<fileDialogRecord> out;
    for (auto& d : dialogs_)
        out.push_back(fileDialogRecord{d->save, d->params, d->accepted(), d->path()});
    return out;
}

std::vector<std::u16string> scriptedDesktop::openedDocuments() const {
    std::lock_guard<std::mutex> g(mutex_);
    return opened_;
}

std::vector<int> scriptedDesktop::exitRequests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return exits_;
}

std::vector<cursorKind> scriptedDesktop::cursorChanges() const {
    std::lock_guard<std::mutex> g(mutex_);
    return cursors_;
}

void scriptedDesktop::showMessageBox(std::shared_ptr<messageBoxRequest> box) {
    int answer;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Recorded before it is answered, so boxes() lists held boxes and boxes still open as
        // well.
        boxes_.push_back(box);
        if (answers_.empty()) {
            ++unexpected_;
            answer = CLOSE;
        } else {
            // Answers are used in queue order: after queueAnswers({IDYES, CLOSE}) the first box
            // gets IDYES and the second its declined answer.
            answer = answers_.front();
            answers_.pop_front();
        }
        if (answer == HOLD) {
            held_.push_back(box);
            // A held box returns without an answer; the notify wakes a test blocked in
            // waitForHeldBox.
            heldChanged_.notify_all();
            return;
        }
    }
    // Answered after the lock is released, so code woken by answer() may call this desktop again
    // without blocking on mutex_.
    box->answer(answer == CLOSE ? declinedAnswer(box->flags) : answer);
}

void scriptedDesktop::showFileDialog(std::shared_ptr<fileDialogRequest> dialog) {
    std::optional<std::u16string> answer;
    {
        std::lock_guard<std::mutex> g(mutex_);
        dialogs_.push_back(dialog);
        // With no queued path the dialog is cancelled; unlike boxes, this is not counted as
        // unexpected.
        if (!fileAnswers_.empty()) {
            answer = fileAnswers_.front();
            fileAnswers_.pop_front();
        }
    }
    if (answer)
        dialog->accept(*answer);
    else
        dialog->cancel();
}

bool scriptedDesktop::setClipboardText(std::string_view text) {
    std::lock_guard<std::mutex> g(mutex_);
    clipboard_ = text;
    return true;
}

bool scriptedDesktop::clipboardText(std::string& out) {
    std::lock_guard<std::mutex> g(mutex_);
    out = clipboard_;
    return true;
}

// The show command is ignored; only the target is recorded.
bool scriptedDesktop::openDocument(std::u16string_view target, int) {
    std::lock_guard<std::mutex> g(mutex_);
    opened_.emplace_back(target);
    return true;
}

void scriptedDesktop::setDocumentHandler(std::u16string program) {
    std::lock_guard<std::mutex> g(mutex_);
    handler_ = std::move(program);
}

std::u16string scriptedDesktop::documentHandler(std::u16string_view document) {
    std::lock_guard<std::mutex> g(mutex_);
    // An empty document gets no handler even when one is set.
    return document.empty() ? std::u16string() : handler_;
}

bool scriptedDesktop::startProgram(std::u16string_view program, std::u16string_view parameters, int) {
    std::lock_guard<std::mutex> g(mutex_);
    started_.push_back(startedProgram{std::u16string(program), std::u16string(parameters)});
    return true;
}

std::vector<startedProgram> scriptedDesktop::startedPrograms() const {
    std::lock_guard<std::mutex> g(mutex_);
    return started_;
}

void scriptedDesktop::cursorChanged(cursorKind cursor) {
    std::lock_guard<std::mutex> g(mutex_);
    cursors_.push_back(cursor);
}

void scriptedDesktop::exitRequested(int code) {
    std::lock_guard<std::mutex> g(mutex_);
    exits_.push_back(code);
}

void scriptedDesktop::notice(std::string_view line) {
    std::lock_guard<std::mutex> g(mutex_);
    notices_.emplace_back(line);
}

std::vector<std::string> scriptedDesktop::notices() const {
    std::lock_guard<std::mutex> g(mutex_);
    return notices_;
}

} // namespace platform
