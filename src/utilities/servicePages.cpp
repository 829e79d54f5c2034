/*
 * Builds the service page and runs the start, stop and restart of the service that the page shown
 * selects, through mainState.utilityID and currentServiceName. Each control call opens the manager
 * and the service, acts, closes both handles and sets the buttons through setServiceButtons. After
 * a start, a worker from connectThreads asks the service through its mailslot to connect its log;
 * the worker owns a heap serviceLogTarget. endServiceConnectThreads stops and joins those workers.
 * restartRunningServices switches utilityID page by page so that the same calls act on each
 * service, then restores it.
 */
#include "servicePages.h"

#include <cerrno>
#include <cstring>

#include "bootServices.h"
#include "clock.h"
#include "httpsPassword.h"
#include "logPipe.h"
#include "logWindow.h"
#include "programEnd.h"
#include "mainWindowState.h"
#include "programLog.h"
#include "systemHandles.h"
#include "utf.h"
#include "utilityPages.h"
#include "workerThreads.h"

namespace {

constexpr const char* fdkModule = "utilities";

// The pause between the stop and the start of a restart; the program's end cuts it short.
constexpr uint32_t restartPauseMs = 500;

// The pool that the connect threads run in: endServiceConnectThreads stops and joins it, and each
// thread polls its stopping().
platform::workerThreads& connectThreads = *new platform::workerThreads(platform::workerThreads::withProgram);

// The button's state: `set` added, `clear` taken away; a missing button is left alone.
void setButton(HELEMENT root, const char* selector, uint32_t set, uint32_t clear) {
    if (HELEMENT button = findElement(selector, root)) HTMLayoutSetElementState(button, set, clear, true);
}

// Opens the manager with the administrator's rights and the service of the page shown. A manager
// that cannot be opened is reported; for a missing service `reportMissing` says.
bool openCurrentService(serviceHandle& manager, serviceHandle& service, bool reportMissing) {
    manager.set(platform::openServiceManager(platform::SC_MANAGER_QUERY_LOCK_STATUS |
                                             platform::SC_MANAGER_MODIFY_BOOT_CONFIG));
    if (!manager.get()) {
        FDK_INTERNAL_ERROR();
        return false;
    }
    service.set(platform::openService(manager.get(), currentServiceName(), platform::SERVICE_ALL_ACCESS));
    if (!service.get()) {
        // While the program ends, a missing service goes unreported even when reportMissing asks
        // for it.
        if (reportMissing && !platform::programEnding()) FDK_INTERNAL_ERROR();
        // The manager is closed here, so a false return leaves neither handle open.
        manager.close();
        return false;
    }
    return true;
}

void startConnectThread() {
    // The target lives on the heap because the thread outlives this call; the thread frees it, and
    // only a target whose thread never started is deleted here.
    auto* target = new serviceLogTarget;
    serviceLogTarget_init(target);
    if (!connectThreads.start([target] { serviceLogConnectThread(target); })) {
        delete target;
        FDK_INTERNAL_ERROR();
    }
}

// After a failed start: the line in the service's log and in the program log.
void reportStartFailure() {
    // A start whose wait the program's end cut short failed nowhere: the end is the console's own.
    if (platform::programEnding()) return;
    // errno is read first, before the logging calls below can change it.
    int error = errno;
    serviceLogTarget target;
    serviceLogTarget_init(&target);
    postServiceStartFailed(&target);
    printMessage("Start service failed. Error %d(0x%08x).", error, unsigned(error));
    FDK_INTERNAL_ERROR();
}

} // namespace

pageText utility_servicePage() {
    const bootService* s = bootServiceByUtility(mainState.utilityID);
    if (!s) {
        FDK_INTERNAL_ERROR();
        return u"Error";
    }
    bool stopped = false, running = false;
    // The buttons' first states come from this query: start is enabled only when the service is
    // stopped, and stop and restart only when it is running.
    queryService(s->serviceName, &stopped, &running);
    logging_setLogSelector(s->selector);
    pageText out;
    appendUtilityHeader(out, s->caption);
    out += u"<div .utility_contents style=\"height:100%%;\">"
           u"<div .div_h style=\"height:1.5em;\">"
           u"<div .div_h style=\"height:1.5em;width:max-intrinsic\"><b>Лог:</b>"
           u"<button class=\"command savebutton\" id=\"service_logSave\" title=\"Сохранить лог\">Сохранить "
           u"лог</button>"
           u"<button class=\"command deletebutton\" id=\"service_logClear\" "
           u"title=\"Очистить\">Очистить</button></div>";
    if (isAdministrator()) {
        out += u"<div .div_h style=\"height:1.5em;width:max-intrinsic\"><b>&nbsp;Сервис:</b>";
        out += u"<button ";
        if (!stopped) out += u"disabled ";
        out += u"class=\"command startbutton\" id=\"service_start\">start</button>";
        out += u"<button ";
        if (!running) out += u"disabled ";
        out += u"class=\"command stopbutton\" id=\"service_stop\">stop</button>";
        out += u"<button ";
        if (!running) out += u"disabled ";
        out += u"class=\"command restartbutton\" id=\"service_restart\">restart</button></div></div>";
        if (s == bootServiceByLabel("HTTPS")) out += httpsPasswordBlockHtml(stopped || running);
    } else {
        out += u"<br>";
        out += runAsAdministratorToControlText;
        out += u"</div>";
    }
    out += u"<div .with-scrollbars style=\"flow:horizontal;height:100%%;\">"
           u"<div .content><WIDGET type=\"logview\" id=\"service_log\" style=\"height:100%%; "
           u"width:100%%\"></div>"
           u"<div .with-scrollbars style=\"flow:vertical; height:100%%; width:1px\">"
           u"<widget id=\"log_scrollbar\" type=\"vscrollbar\" at=\"div#content\"/>"
           u"<button id=\"service_logEnd\" title=\"К последней строке\">_</button></div>"
           u"</div>";
    return out;
}

void setServiceButtons(uint32_t onStart, uint32_t onStop) {
    HELEMENT root = mainRoot();
    if (!root) {
        FDK_INTERNAL_ERROR();
        return;
    }
    // Restart shares stop's state, because both act on a running service.
    setButton(root, "button#service_start", onStart, onStop);
    setButton(root, "button#service_stop", onStop, onStart);
    setButton(root, "button#service_restart", onStop, onStart);
}

bool startCurrentService() {
    serviceHandle manager, service;
    // Every control call returns true, including when the service could not be opened or started;
    // failures go to the logs instead.
    if (!openCurrentService(manager, service, true)) return true;
    if (!startService(service.get())) {
        reportStartFailure();
    } else {
        // After a start: start is disabled, and stop and restart are enabled.
        setServiceButtons(STATE_DISABLED, 0);
        startConnectThread();
    }
    service.close();
    manager.close();
    return true;
}

bool stopCurrentService() {
    serviceHandle manager, service;
    if (!openCurrentService(manager, service, true)) return true;
    // Only a stop that succeeded flips the buttons: stop and restart are disabled and start is
    // enabled.
    if (stopService(service.get())) setServiceButtons(0, STATE_DISABLED);
    service.close();
    manager.close();
    return true;
}

bool restartCurrentService() {
    serviceHandle manager, service;
    // Unlike start and stop, a restart does not report a missing service.
    if (!openCurrentService(manager, service, false)) return true;
    // A program that ends during the pause leaves the service stopped.
    if (stopService(service.get()) && platform::pauseUntilEnd(restartPauseMs)) {
        if (!startService(service.get()))
            reportStartFailure();
        else
            startConnectThread();
    }
    service.close();
    manager.close();
    return true;
}

void serviceLogTarget_init(serviceLogTarget* target) {
    const bootService* s = bootServiceByUtility(mainState.utilityID);
    if (!s) {
        FDK_INTERNAL_ERROR();
        // The first service's mailslot and source keep the target usable after the error.
        s = &bootServices[0];
    }
    target->mailslot = s->mailslot;
    target->source = s->source;
}

void postServiceStartFailed(const serviceLogTarget* target) {
    std::string text = platform::utf16ToUtf8(serviceStartFailedText);
    postServiceLine(uint8_t(target->source), text.c_str(), ptrdiff_t(text.size()));
}

void serviceLogConnectThread(serviceLogTarget* target) {
    // The copy is taken before the delete, so the heap target is freed before the attempts begin.
    serviceLogTarget copy = *target;
    delete target;
    bool written = false;
    // Cut short, the program ends: nobody reads the record any more.
    if (!askServicesToConnect(&copy.mailslot, &written, 1, [] { return connectThreads.stopping(); })) return;
    // askServicesToConnect returned without being cut short, so written false means no attempt got
    // through.
    if (!written) postServiceStartFailed(&copy);
}

void endServiceConnectThreads() {
    // The stop is requested before the join, so a thread in its pause returns instead of being
    // waited out.
    connectThreads.requestStop();
    connectThreads.joinAll();
}

void restartRunningServices(const int* pages, int count, int returnTo) {
    for (int i = 0; i < count; ++i) {
        // utilityID is switched because queryService's name and restartCurrentService both follow
        // the page shown: with pages {3, 4} and returnTo 7, the services of pages 3 and 4 are
        // checked in turn, then page 7 is restored.
        mainState.utilityID = pages[i];
        bool stopped = false, running = false;
        queryService(currentServiceName(), &stopped, &running);
        if (!stopped) restartCurrentService();
    }
    mainState.utilityID = returnTo;
}
