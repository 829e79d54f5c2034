// The configuration text readers over bytes: the line reader with and without continuation, the
// key/value split, a whole config.fdk through the loader base into a configuration, and the 8-bit
// line reader of the one-value files.
#include "configFile.h"
#include "fuzzCommon.h"
#include "textConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const uint32_t n = uint32_t(size);

    for (bool continuation : {false, true}) {
        configTextReader reader;
        if (!reader.openConfigBytes(data, n)) continue;
        while (reader.nextLine(continuation)) {
            strokaA key;
            strokaW value;
            reader.splitKeyValue(key, value);
        }
    }

    {
        configTextReader reader;
        configFile config;
        if (reader.openConfigBytes(data, n)) config.readLines(reader, nullptr);
    }

    {
        byteLineReader reader;
        if (reader.openBytes(data, n)) {
            while (reader.nextLine() || reader.lineFailed()) {
                if (reader.lineFailed()) break;
            }
            reader.reset();
            while (reader.nextLine()) {}
        }
    }
    return 0;
}
