/*
 * Hands both password windows to the functions given to setPasswordWindowAnswers, which may be
 * replaced at any time. With none set, each answers false; otherwise the password window must also
 * leave a non-zero first byte, and the master window a known master key.
 */
#include "passwordWindows.h"

#include <cstring>

#include "masterPassword.h"

namespace {

std::function<bool(char*)> passwordAnswer;
std::function<bool(bool)> masterAnswer;

} // namespace

void setPasswordWindowAnswers(std::function<bool(char* inOut33)> passwordWindow,
                              std::function<bool(bool reading)> masterWindow) {
    passwordAnswer = std::move(passwordWindow);
    masterAnswer = std::move(masterWindow);
}

bool DexlinkPasswordDialog(char* inOut33) {
    memset(inOut33, 0, 33);
    return passwordAnswer && passwordAnswer(inOut33) && inOut33[0] != 0;
}

bool NVMasterDialog(bool reading) {
    return masterAnswer && masterAnswer(reading) && dexlinkMasterKeyKnown();
}
