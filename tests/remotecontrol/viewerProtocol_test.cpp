// The viewer's byte stream cut into commands however the pipe delivers it, and the console's answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewerProtocol.h"

namespace {

// Every command of a stream fed in pieces of `piece` bytes, as "<command>" or "1:<text>".
std::vector<std::string> commandsOf(const std::string& stream, size_t piece) {
    // Bytes from earlier pieces that have not yet formed a whole command stay in `held` and are
    // joined with the next piece.
    std::vector<std::string> out;
    std::string held;
    for (size_t at = 0; at < stream.size(); at += piece) {
        held += stream.substr(at, piece);
        size_t used;
        viewerMessage m;
        // The parser returns how many bytes one command used, or 0 when `held` does not yet hold a
        // whole command, so this loop takes every complete command before the next piece arrives.
        while ((used = parseViewerMessage(reinterpret_cast<const uint8_t*>(held.data()), held.size(), m)) >
               0) {
            if (m.command == viewerLogLine)
                out.push_back("1:" + std::string(reinterpret_cast<const char*>(m.text), m.length));
            else
                out.push_back(std::to_string(m.command));
            // The text is copied into `out` before this erase, because `m.text` points into
            // `held`.
            held.erase(0, used);
        }
    }
    // Bytes left after the last piece show up as "incomplete N", so a test can see a partial
    // command.
    if (!held.empty()) out.push_back("incomplete " + std::to_string(held.size()));
    return out;
}

} // namespace

TEST(ViewerProtocol, CommandsAreCutTheSameWhateverThePipeDelivers) {
    std::string longText(255, 'x');
    // Explicit lengths keep the NUL bytes. `\x01` takes a length byte and then that many text
    // bytes. Any other byte is a command on its own, so `\x00`, `\x05` and `\xff` give 0, 5 and
    // 255.
    std::string stream = std::string("\x01\x05hello\x02\x03\x04", 10) + std::string("\x00\x05\xff", 3) +
                         std::string("\x01\x00", 2) + "\x01\xff" + longText + "\x01\x03" + "\x02\x03\x04";
    std::vector<std::string> expected = {"1:hello",
                                         "2",
                                         "3",
                                         "4",
                                         "0",
                                         "5",
                                         "255",
                                         "1:",
                                         "1:" + longText,
                                         std::string("1:\x02\x03\x04")}; // a log line's text is text
    // Pieces of 1, 2 and 7 bytes split commands and lengths in every place, and the whole stream
    // arrives as one piece.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), stream.size()})
        EXPECT_EQ(commandsOf(stream, piece), expected) << piece;

    // A line whose text has not all come yet is not taken.
    EXPECT_EQ(commandsOf(std::string("\x02\x01\x04"
                                     "abc",
                                     6),
                         1),
              (std::vector<std::string>{"2", "incomplete 5"}));
    // A lone `\x01` is incomplete without its length byte.
    EXPECT_EQ(commandsOf("\x01", 1), std::vector<std::string>{"incomplete 1"});
    viewerMessage m;
    // An empty buffer gives 0 used even with a null pointer.
    EXPECT_EQ(parseViewerMessage(nullptr, 0, m), 0u);
}

TEST(ViewerProtocol, TheAnswerIsAStarAndTheThirtyThreePasswordBytes) {
    // Thirty-two characters plus the terminator fill all 33 bytes.
    const char password[33] = "0123456789abcdef0123456789abcdef";
    uint8_t answer[passwordAnswerSize];
    buildPasswordAnswer(password, answer);
    // The expected 34 bytes are '*', the 32 characters and the NUL, so passwordAnswerSize must be
    // 34.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(answer), sizeof answer),
              std::string("*0123456789abcdef0123456789abcdef") + '\0');
}
