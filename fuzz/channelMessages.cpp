// The Remote Desktop channel's byte stream cut into messages by each framing in turn, as the wizard
// and the speed test read it: the first byte chooses the framings (two bits each, shifted by the step)
// and how the bytes came (its top bit: a pause followed them; the next: the reader watched them come),
// the rest is the stream. Each message goes to the check or parser that reads it.
#include "channelMessages.h"
#include "fuzzCommon.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const channelFraming framings[] = {wizardRequestEnd, wizardSettingsEnd,   logHelloEnd,
                                              logLineEnd,       speedTestMessageEnd, oneByteEnd};
    uint32_t choice = data[0];
    std::vector<uint8_t> stream(data + 1, data + size);
    size_t at = 0;
    for (int step = 0; at < stream.size() && step < 256; ++step) {
        channelFraming framing = framings[((choice >> (2 * (step % 4))) + uint32_t(step)) % 6];
        size_t left = stream.size() - at;
        std::unique_ptr<uint8_t[]> copy(new uint8_t[left]);
        memcpy(copy.get(), stream.data() + at, left);
        size_t n = framing(copy.get(), left, {(choice & 0x40) != 0, (choice & 0x80) != 0});
        if (n > left) __builtin_trap(); // a framing may never claim more than it was given
        if (n == 0) n = left < channelMessageMax ? left : channelMessageMax;
        wizardRequest request;
        parseWizardRequest(copy.get(), n, request);
        speedTestMessage message{};
        memcpy(&message, copy.get(), n < sizeof message ? n : sizeof message);
        checkSpeedTestMessage(message, int(n));
        at += n;
    }
    return 0;
}
