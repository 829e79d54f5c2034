// The desktop: message boxes, open and save file dialogs, the clipboard, opening a document or URL,
// the wait cursor and exit requests. The program calls the free functions below; what a person sees
// is up to the installed desktop (a front-end, the scripted one of the tests, or the headless default).
//
// A message box or file dialog is modal on the calling thread: it disables its owner, takes the
// activation from the thread's active window (window.h), and pumps that
// thread's messages (sent ones included) until the desktop answers, from any thread.
#pragma once

#include "handles.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class modalWait;

// Buttons.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// File dialog flags.
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x00000002;
constexpr uint32_t OFN_NOCHANGEDIR = 0x00000008;
constexpr uint32_t OFN_PATHMUSTEXIST = 0x00000800;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x00001000;
constexpr uint32_t OFN_EXPLORER = 0x00080000;

// The answer of a box that the user closes (Esc or its close box): Cancel where there is a Cancel
// button, OK for a lone OK button; 0 for the boxes that cannot be closed (Yes/No, Abort/Retry/Ignore).
int closedAnswer(UINT flags);
// The answer of a box that nobody can answer: as closed, No for Yes/No, Abort for Abort/Retry/Ignore.
int declinedAnswer(UINT flags);
// Whether `id` is one of the buttons the box's flags give.
bool isButtonOf(UINT flags, int id);
// The buttons the box's flags give, in the order the desktops show them.
std::vector<int> buttonsOf(UINT flags);
// A button's caption as the desktops show it (UTF-8): the browser's page and the terminal's notes.
std::string buttonCaption(int id);

// Something the desktop answers while the asking thread pumps its messages.
class modalRequest {
  public:
    virtual ~modalRequest();
    bool answered() const;
    uint32_t threadId() const { return threadId_; }
    // Pumps the asking thread's messages until the answer is there (asking thread only), or until the
    // program ends (programEnd.h): the request is then declined.
    void waitForAnswer();
    // The answer of a request nobody can answer any more: a box's declinedAnswer, a file dialog cancelled.
    virtual void decline() = 0;

  protected:
    modalRequest(); // on the asking thread
    // Records the answer once; later answers are ignored. False when already answered.
    bool complete(const std::function<void()>& store);

  private:
    std::shared_ptr<modalWait> wait_;
    uint32_t threadId_;
    mutable std::mutex mutex_;
    bool answered_ = false;
};

class messageBoxRequest : public modalRequest {
  public:
    messageBoxRequest(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags,
                      bool closesAtTimeLimit = false);
    const HWND owner;
    const std::u16string text;
    const std::u16string caption;
    const UINT flags;
    // The program closes the box itself once its time is up, as its text says: a desktop where nobody can
    // answer leaves it open until then rather than declining it.
    const bool closesAtTimeLimit;
    // Any thread; the first answer counts: true when this one did. An id that is not a button of the box
    // is taken as closing it.
    bool answer(int id);
    void close() { answer(closedAnswer(flags)); }
    void decline() override { answer(declinedAnswer(flags)); }
    int result() const; // 0 until answered

  private:
    int result_ = 0;
};

struct fileDialogParams {
    HWND owner = nullptr;
    std::u16string title;
    std::vector<std::pair<std::u16string, std::u16string>> filters; // (description, pattern)
    int filterIndex = 0;
    std::u16string initialFolder;
    std::u16string fileName; // the proposal
    std::u16string defaultExtension;
    uint32_t flags = 0;
};

class fileDialogRequest : public modalRequest {
  public:
    fileDialogRequest(bool save, fileDialogParams params);
    const bool save;
    const fileDialogParams params;
    void accept(std::u16string_view path);
    void cancel();
    void decline() override { cancel(); }
    bool accepted() const;
    std::u16string path() const;

  private:
    bool accepted_ = false;
    std::u16string path_;
};

enum class cursorKind { arrow, wait };

class desktop {
  public:
    virtual ~desktop() = default;
    // Show the box and answer it, now or later, from any thread.
    virtual void showMessageBox(std::shared_ptr<messageBoxRequest> box) = 0;
    virtual void showFileDialog(std::shared_ptr<fileDialogRequest> dialog) = 0;
    // The clipboard's plain text: 8-bit, UTF-8 on this desktop. The program's own copies and the text
    // fields' edit keys share it.
    virtual bool setClipboardText(std::string_view text) = 0;
    virtual bool clipboardText(std::string& out) = 0;
    // Opens a document, folder or URL with the program the desktop has for it.
    virtual bool openDocument(std::u16string_view target, int showCommand) = 0;
    // The program the desktop opens an existing document with (its absolute path), empty for none.
    virtual std::u16string documentHandler(std::u16string_view document) = 0;
    // Starts a program (an absolute path) with its parameters, given as one command-line text.
    virtual bool startProgram(std::u16string_view program, std::u16string_view parameters,
                              int showCommand) = 0;
    virtual void cursorChanged(cursorKind cursor) = 0;
    // The program ends with this code. A test desktop records it and returns; the caller returns at
    // once after asking.
    virtual void exitRequested(int code) = 0;
    // A box or file dialog it was shown has its answer, whoever gave it (the program may close one that
    // nobody answered): a desktop that still shows it takes it away. On the asking thread.
    virtual void requestEnded(const modalRequest&) {}
    // A line for the person about what the program does that no window of it shows (a copy waiting to
    // take over, taking over or giving way): a desktop that shows no windows writes it out.
    virtual void notice(std::string_view line) { (void)line; }
};

// The installed desktop (null restores the headless default, which writes boxes and notices to standard
// error and answers boxes as closed, cancels file dialogs, keeps the clipboard in memory, opens documents
// with xdg-open and ends the process on an exit request). The caller keeps `d` alive.
void setDesktop(desktop* d);
desktop& activeDesktop();
// The headless default itself, for a desktop that shows boxes its own way and leaves the rest to it.
desktop& headlessDesktop();

// Returns the box's answer.
int messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags);
// Shows a box made on this thread and waits for its answer, as above; meanwhile another thread may
// answer or close it (box->close()), which a thread does that must end.
int messageBox(const std::shared_ptr<messageBoxRequest>& box);
// True with the chosen path when the user confirmed.
bool openFileDialog(const fileDialogParams& params, std::u16string& chosen);
bool saveFileDialog(const fileDialogParams& params, std::u16string& chosen);
bool setClipboardText(std::string_view text);
bool clipboardText(std::string& out);
bool shellOpen(std::u16string_view target, int showCommand);
// The program registered for an existing document; false when there is none.
bool findExecutable(std::u16string_view document, std::u16string& program);
// Starts a program with a command-line text of parameters, split by commandLineArguments: blanks
// separate them, double quotes group blanks into one and are removed, a backslash before a double quote
// makes it part of the text.
bool shellExecute(std::u16string_view program, std::u16string_view parameters, int showCommand);
std::vector<std::u16string> commandLineArguments(std::u16string_view parameters);
// Returns the cursor shown before.
cursorKind setCursor(cursorKind cursor);
// Ends the threads of the desktop the environment chose (the program's end): boxes still open, and
// later ones, are declined.
void endDesktopThreads();
// Ends the program with `code` (in tests: records it and returns).
void requestExit(int code);
// Tells the person a line about the program's state (desktop::notice).
void notice(std::string_view line);

} // namespace platform
