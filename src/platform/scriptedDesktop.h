// A desktop for tests: answers boxes and file dialogs from queues, and records every box, file dialog,
// clipboard text, opened document, cursor change, exit request and notice.
#pragma once

#include "desktop.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>

namespace platform {

struct boxRecord {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT flags;
    int result; // 0 while the box is open
    uint32_t threadId;
};

struct startedProgram {
    std::u16string program;
    std::u16string parameters;
};

struct fileDialogRecord {
    bool save;
    fileDialogParams params;
    bool accepted;
    std::u16string path;
};

class scriptedDesktop : public desktop {
  public:
    // Queued answers besides the button ids.
    static constexpr int CLOSE = -1; // the user closes the box (declinedAnswer where it cannot be closed)
    static constexpr int HOLD = -2;  // the box stays open until the test answers it

    // Installs itself for its lifetime.
    scriptedDesktop();
    ~scriptedDesktop() override;

    void queueAnswer(int answer);
    void queueAnswers(std::initializer_list<int> answers);
    // A path accepts the next file dialog, nullopt cancels it.
    void queueFileAnswer(std::optional<std::u16string> path);

    // Waits up to `timeout` of real time for a held box; null when none came.
    std::shared_ptr<messageBoxRequest> waitForHeldBox(std::chrono::milliseconds timeout);

    std::vector<boxRecord> boxes() const;
    // Boxes shown with no queued answer; they got declinedAnswer.
    int unexpectedBoxes() const;
    std::vector<fileDialogRecord> fileDialogs() const;
    std::vector<std::u16string> openedDocuments() const;
    // The program documentHandler answers for every document (empty: none).
    void setDocumentHandler(std::u16string program);
    std::vector<startedProgram> startedPrograms() const;
    std::vector<int> exitRequests() const;
    std::vector<cursorKind> cursorChanges() const;

    void showMessageBox(std::shared_ptr<messageBoxRequest> box) override;
    void showFileDialog(std::shared_ptr<fileDialogRequest> dialog) override;
    bool setClipboardText(std::string_view text) override;
    bool clipboardText(std::string& out) override;
    bool openDocument(std::u16string_view target, int showCommand) override;
    std::u16string documentHandler(std::u16string_view document) override;
    bool startProgram(std::u16string_view program, std::u16string_view parameters, int showCommand) override;
    void cursorChanged(cursorKind cursor) override;
    void exitRequested(int code) override;
    void notice(std::string_view line) override;
    std::vector<std::string> notices() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable heldChanged_;
    std::deque<int> answers_;
    std::deque<std::optional<std::u16string>> fileAnswers_;
    std::vector<std::shared_ptr<messageBoxRequest>> boxes_;
    std::deque<std::shared_ptr<messageBoxRequest>> held_;
    std::vector<std::shared_ptr<fileDialogRequest>> dialogs_;
    int unexpected_ = 0;
    std::string clipboard_;
    std::vector<std::u16string> opened_;
    std::u16string handler_;
    std::vector<startedProgram> started_;
    std::vector<int> exits_;
    std::vector<std::string> notices_;
    std::vector<cursorKind> cursors_;
};

} // namespace platform
