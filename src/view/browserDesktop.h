// The desktop of the browser view: message boxes and file dialogs wait for the person's answer in the
// page; http and https links open in the person's browser. The rest (other documents, programs, the
// cursor, and the notices, which go to standard error, the terminal the console was started from) is
// the headless default's. The program's thread pumps its messages meanwhile, as with any
// desktop; the view's server hands the requests to the page and the answers back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop.h"

namespace view {

class browserDesktop : public platform::desktop {
  public:
    // `changed` is called (from the asking thread, without locks held) whenever there is something new
    // for the page.
    explicit browserDesktop(std::function<void()> changed);

    struct openBox {
        uint64_t id;
        std::shared_ptr<platform::messageBoxRequest> request;
    };
    struct openFileDialog {
        uint64_t id;
        std::shared_ptr<platform::fileDialogRequest> request;
    };
    // What is open now, in the order it was asked.
    std::vector<openBox> boxes() const;
    std::vector<openFileDialog> fileDialogs() const;
    // URLs handed over since the last call.
    std::vector<std::u16string> takeOpenedUrls();

    // The page's answers; false when no such box or dialog is open (any more).
    bool answerBox(uint64_t id, int button);
    // A path chosen in a file dialog: an open dialog that wants an existing file refuses one that is
    // not there (the dialog stays open); a save dialog adds its default extension to a name without
    // one, and one that asks before overwriting takes an existing file only once the person confirmed.
    // `chosen` gets the path taken, or the one to confirm.
    enum class fileAnswer { taken, refused, confirm };
    fileAnswer acceptFile(uint64_t id, const std::u16string& path, bool overwriteConfirmed = false,
                          std::u16string* chosen = nullptr);
    bool cancelFile(uint64_t id);
    bool isFileDialogOpen(uint64_t id) const;

    void showMessageBox(std::shared_ptr<platform::messageBoxRequest> box) override;
    void showFileDialog(std::shared_ptr<platform::fileDialogRequest> dialog) override;
    bool setClipboardText(std::string_view text) override;
    bool clipboardText(std::string& out) override;
    bool openDocument(std::u16string_view target, int showCommand) override;
    std::u16string documentHandler(std::u16string_view document) override;
    bool startProgram(std::u16string_view program, std::u16string_view parameters, int showCommand) override;
    void cursorChanged(platform::cursorKind cursor) override;
    void exitRequested(int code) override;
    void requestEnded(const platform::modalRequest& request) override;
    void notice(std::string_view line) override;

  private:
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    uint64_t next_ = 1;
    std::vector<openBox> boxes_;
    std::vector<openFileDialog> dialogs_;
    std::vector<std::u16string> urls_;
    std::string clipboard_;
};

} // namespace view
