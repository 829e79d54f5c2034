/*
 * Holds the wizard's one state record and the page sequence derived from it.
 * USBwizard_buildPageSequence rewrites pages and pageCount from mode, media and configSource, and
 * wizardShownPage and wizardPageIndexOf read them back. wizardChosenDisk returns the chosen disk
 * only while its opening number equals the current, nonzero one.
 */
#include "usbWizardState.h"

#include <cstring>

#include "programLog.h"

namespace {

constexpr const char* fdkModule = "USBwizard";

} // namespace

usbWizardRecord usbWizardState;

int wizardShownPage() {
    const usbWizardRecord& s = usbWizardState;
    // Index 9 is the last slot of pages, so this bound keeps the read inside the array even when
    // pageCount is wrong.
    if (s.pageIndex < 0 || s.pageIndex > 9 || s.pageIndex >= s.pageCount) return 0;
    return s.pages[s.pageIndex];
}

int wizardPageIndexOf(int page) {
    const usbWizardRecord& s = usbWizardState;
    for (int i = 0; i < s.pageCount; ++i)
        if (s.pages[i] == page) return i;
    return -1;
}

void USBwizard_buildPageSequence() {
    usbWizardRecord& s = usbWizardState;
    if (s.pageIndex < 0 || s.pageIndex > 9 || s.pageIndex >= s.pageCount) {
        FDK_INTERNAL_ERROR();
        return;
    }
    int shown = s.pages[s.pageIndex];
    // A zero entry is no page; in Pi mode the lookup below then keeps page 1 instead.
    if (s.mode == wizardModePi && shown == 0) shown = 1;
    std::memset(s.pages, 0, sizeof s.pages);
    int n = 0;
    bool local = s.configSource == configSourceLocal;
    if (s.mode == wizardModePi) {
        for (int p : {1, 3, 4})
            s.pages[n++] = uint8_t(p);
        if (local) s.pages[n++] = 5;
        s.pages[n++] = 6;
    } else {
        s.pages[n++] = 2;
        if (s.media == wizardMediaUsb) s.pages[n++] = 1;
        s.pages[n++] = 3;
        s.pages[n++] = 4;
        if (local) s.pages[n++] = 5;
    }
    s.pages[n++] = 7;
    s.pageCount = uint8_t(n);
    // Example: PC mode, USB, TFTP gives 2, 1, 3, 4, 7; if page 5 was shown, it is no longer in the
    // sequence, the lookup gives -1 and index 0 (page 2) is shown.
    int index = wizardPageIndexOf(shown);
    s.pageIndex = index < 0 ? 0 : index;
}

const platform::diskVolume* wizardChosenDisk() {
    const usbWizardRecord& s = usbWizardState;
    if (!s.chosenDisk || s.chosenOpening != s.opening || s.opening == 0) return nullptr;
    return &*s.chosenDisk;
}
