/*
 * Routes dialogs, the clipboard, document opening, program starts and cursor changes to the active
 * desktop front-end. That is the installed one, otherwise one built from the environment,
 * otherwise a headless fallback that prints to standard error and declines. Every modal request
 * follows the same path: runModal disables the owner, shows the request, and waits for it. A
 * front-end answers it through answer, accept or cancel, and a request still unanswered after the
 * wait is declined. Only the first completion counts. Helpers map a message box's type flags to
 * the button ids it may return.
 */
#include "desktop.h"

#include "childProcess.h"
#include "programEnd.h"
#include "stdioDesktop.h"
#include "utf.h"

#include "window.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {

std::string toUtf8(std::u16string_view s) {
    return utf16ToUtf8(s);
}

// A fixed absolute path, because startChild takes only absolute paths and never goes through a
// shell.
constexpr const char* kOpener = "/usr/bin/xdg-open";

// Starts a program by its path with its arguments and lets it run on its own, as the user's own.
bool spawnDetached(const std::string& path, std::vector<std::string> args) {
    childSpec spec;
    spec.program = path;
    spec.args = std::move(args);
    // The child gets this process's whole environment, so the opened program sees what the console
    // sees.
    spec.environment = inheritedEnvironment();
    pid_t pid = startChild(spec);
    if (pid < 0) return false;
    // Handing the pid to releaseChild lets a reaper thread collect it, so it leaves no zombie.
    releaseChild(pid);
    return true;
}

// Until a front-end is installed nobody can answer, so every question is declined, but for one that the
// program closes itself once its time is up: that one runs its time as an unanswered one does.
class headlessDesktop : public desktop {
  public:
    void showMessageBox(std::shared_ptr<messageBoxRequest> box) override {
        std::fprintf(stderr, "[%s] %s\n", toUtf8(box->caption).c_str(), toUtf8(box->text).c_str());
        if (!box->closesAtTimeLimit) box->decline();
    }
    void showFileDialog(std::shared_ptr<fileDialogRequest> dialog) override { dialog->cancel(); }
    // The clipboard lives only in this object. The mutex is there because any thread may read or
    // set it.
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
        std::string arg = toUtf8(target);
        // A leading '-' would be read as an option of the opener.
        if (arg.empty() || arg[0] == '-') return false;
        return spawnDetached(kOpener, {arg});
    }
    std::u16string documentHandler(std::u16string_view document) override {
        // The opener counts as the handler only when the document exists and the opener is
        // executable; an empty result means there is no handler.
        if (access(toUtf8(document).c_str(), F_OK) != 0 || access(kOpener, X_OK) != 0) return {};
        return utf8ToUtf16(kOpener);
    }
    bool startProgram(std::u16string_view program, std::u16string_view parameters, int) override {
        std::string path = toUtf8(program);
        // Relative paths are refused, because startChild runs programs only by absolute path.
        if (path.empty() || path[0] != '/') return false;
        std::vector<std::string> args;
        for (auto& a : commandLineArguments(parameters))
            args.push_back(toUtf8(a));
        return spawnDetached(path, args);
    }
    void cursorChanged(cursorKind) override {}
    void exitRequested(int code) override {
        std::fflush(nullptr);
        std::exit(code);
    }
    void notice(std::string_view line) override {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
    }

  private:
    std::mutex mutex_;
    std::string clipboard_;
};

headlessDesktop& headless() {
    // The object is deliberately never destroyed, so it stays usable by threads still running
    // during static destruction.
    static headlessDesktop* d = new headlessDesktop;
    return *d;
}

std::atomic<desktop*> installed{nullptr};
std::atomic<cursorKind> cursorNow{cursorKind::arrow};

} // namespace

// Gives the answer of a box closed without pressing a button: OK for an OK-only box, Cancel when
// the box has a Cancel button, and 0 for abort/retry/ignore or yes/no boxes, which cannot simply
// be closed.
int closedAnswer(UINT flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    default:
        return 0;
    }
}

int declinedAnswer(UINT flags) {
    if (int id = closedAnswer(flags)) return id;
    // When closing is not possible, a yes/no box declines with No; every other such type declines
    // with Abort.
    return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDABORT;
}

bool isButtonOf(UINT flags, int id) {
    switch (flags & MB_TYPEMASK) {
    case MB_OK:
        return id == IDOK;
    case MB_OKCANCEL:
        return id == IDOK || id == IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return id == IDABORT || id == IDRETRY || id == IDIGNORE;
    case MB_YESNOCANCEL:
        return id == IDYES || id == IDNO || id == IDCANCEL;
    case MB_YESNO:
        return id == IDYES || id == IDNO;
    case MB_RETRYCANCEL:
        return id == IDRETRY || id == IDCANCEL;
    default:
        return false;
    }
}

std::vector<int> buttonsOf(UINT flags) {
    std::vector<int> out;
    // Ids are listed in this fixed order whatever the flags; MB_YESNOCANCEL gives IDYES, IDNO,
    // IDCANCEL.
    for (int id : {IDOK, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE, IDCANCEL})
        if (isButtonOf(flags, id)) out.push_back(id);
    return out;
}

std::string buttonCaption(int id) {
    switch (id) {
    case IDOK:
        return "ОК";
    case IDCANCEL:
        return "Отмена";
    case IDABORT:
        return "Прервать";
    case IDRETRY:
        return "Повторить";
    case IDIGNORE:
        return "Пропустить";
    case IDYES:
        return "Да";
    case IDNO:
        return "Нет";
    default:
        // An id without a caption of its own shows as its number.
        return std::to_string(id);
    }
}

modalRequest::modalRequest() : wait_(std::make_shared<modalWait>(true)), threadId_(currentThreadId()) {}

modalRequest::~modalRequest() = default;

bool modalRequest::answered() const {
    std::lock_guard<std::mutex> g(mutex_);
    return answered_;
}

// The store runs under the mutex before answered_ is set, so any caller that sees answered() true
// also sees the stored values. The first completion wins, and later ones return false without
// touching them.
bool modalRequest::complete(const std::function<void()>& store) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (answered_) return false;
        store();
        answered_ = true;
    }
    // The waiter is woken only after the lock is released.
    wait_->finish();
    return true;
}

void modalRequest::waitForAnswer() {
    wait_->pump();
    if (!answered()) decline();
}

messageBoxRequest::messageBoxRequest(HWND owner, std::u16string_view text, std::u16string_view caption,
                                     UINT flags, bool closesAtTimeLimit)
    : owner(owner), text(text), caption(caption), flags(flags), closesAtTimeLimit(closesAtTimeLimit) {}

bool messageBoxRequest::answer(int id) {
    // An id that is not one of the box's buttons is treated as closing it; IDYES sent to an MB_OK
    // box becomes IDOK.
    if (!isButtonOf(flags, id)) id = closedAnswer(flags);
    // A box without a way to close it keeps waiting for one of its buttons.
    if (id == 0) return false;
    return complete([&] { result_ = id; });
}

int messageBoxRequest::result() const {
    // An unanswered box reads 0, which no button id uses.
    if (!answered()) return 0;
    return result_;
}

fileDialogRequest::fileDialogRequest(bool save, fileDialogParams params)
    : save(save), params(std::move(params)) {}

void fileDialogRequest::accept(std::u16string_view path) {
    complete([&] {
        accepted_ = true;
        path_ = path;
    });
}

void fileDialogRequest::cancel() {
    complete([] {});
}

bool fileDialogRequest::accepted() const {
    return answered() && accepted_;
}

std::u16string fileDialogRequest::path() const {
    return accepted() ? path_ : std::u16string();
}

desktop& headlessDesktop() {
    return headless();
}

void setDesktop(desktop* d) {
    // Passing null falls back to the environment front-end or the headless one.
    installed = d;
}

desktop& activeDesktop() {
    desktop* d = installed.load();
    if (d) return *d;
    // desktopFromEnvironment runs once, on the first call without an installed front-end; the
    // function-local static makes that first call thread-safe.
    static desktop* fromEnvironment = desktopFromEnvironment();
    return fromEnvironment ? *fromEnvironment : headless();
}

// While a box or file dialog is open its owner is disabled and the thread's active window is not
// active; both come back when it is answered.
static void runModal(HWND owner, const std::function<void()>& show, modalRequest& request) {
    // The owner is re-enabled afterwards only if it was enabled before, so nested dialogs leave an
    // already disabled owner as they found it.
    bool ownerWasDisabled = owner && enableWindow(owner, false);
    HWND wasActive = setActiveWindow(nullptr);
    // Once the program ends nobody is asked: the request is declined unseen.
    if (!programEnding()) show();
    request.waitForAnswer();
    activeDesktop().requestEnded(request);
    if (owner && !ownerWasDisabled) enableWindow(owner, true);
    // Focus returns to the previously active window only if that window still exists.
    if (wasActive && isWindow(wasActive)) setActiveWindow(wasActive);
}

int messageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
    return messageBox(std::make_shared<messageBoxRequest>(owner, text, caption, flags));
}

int messageBox(const std::shared_ptr<messageBoxRequest>& box) {
    runModal(
        box->owner, [&] { activeDesktop().showMessageBox(box); }, *box);
    return box->result();
}

static bool fileDialog(bool save, const fileDialogParams& params, std::u16string& chosen) {
    auto dialog = std::make_shared<fileDialogRequest>(save, params);
    runModal(
        params.owner, [&] { activeDesktop().showFileDialog(dialog); }, *dialog);
    if (!dialog->accepted()) return false;
    chosen = dialog->path();
    return true;
}

bool openFileDialog(const fileDialogParams& params, std::u16string& chosen) {
    return fileDialog(false, params, chosen);
}

bool saveFileDialog(const fileDialogParams& params, std::u16string& chosen) {
    return fileDialog(true, params, chosen);
}

bool setClipboardText(std::string_view text) {
    return activeDesktop().setClipboardText(text);
}

bool clipboardText(std::string& out) {
    return activeDesktop().clipboardText(out);
}

bool shellOpen(std::u16string_view target, int showCommand) {
    return activeDesktop().openDocument(target, showCommand);
}

bool findExecutable(std::u16string_view document, std::u16string& program) {
    program = activeDesktop().documentHandler(document);
    return !program.empty();
}

bool shellExecute(std::u16string_view program, std::u16string_view parameters, int showCommand) {
    return activeDesktop().startProgram(program, parameters, showCommand);
}

// Splits on spaces and tabs. Double quotes toggle quoting and are dropped, and \" yields a literal
// quote. For example, a "b c" d\"e gives a, b c and d"e, and "" alone gives one empty argument.
std::vector<std::u16string> commandLineArguments(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
        if (i >= text.size()) break;
        std::u16string arg;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            char16_t c = text[i];
            // A backslash is special only before a quote; a\b stays a\b.
            if (c == u'\\' && i + 1 < text.size() && text[i + 1] == u'"') {
                arg += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = !quoted;
            } else if (!quoted && (c == u' ' || c == u'\t')) {
                break;
            } else {
                arg += c;
            }
        }
        out.push_back(std::move(arg));
    }
    return out;
}

cursorKind setCursor(cursorKind cursor) {
    // The exchange makes reading and replacing the cursor one step, so only a call that actually
    // changes it notifies the front-end.
    cursorKind old = cursorNow.exchange(cursor);
    if (old != cursor) activeDesktop().cursorChanged(cursor);
    return old;
}

void endDesktopThreads() {
    endDesktopFromEnvironment();
}

void requestExit(int code) {
    activeDesktop().exitRequested(code);
}

void notice(std::string_view line) {
    activeDesktop().notice(line);
}

} // namespace platform
