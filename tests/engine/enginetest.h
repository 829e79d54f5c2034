// Helpers of the engine tests: a window with a document, a recorder of what its handler and callback
// receive, and a compact dump of trees.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "behaviors.h"
#include "engineInput.h"
#include "engineView.h"
#include "htmlayout.h"

namespace enginetest {

std::string utf8(const char16_t* s);
std::string attr(HELEMENT he, const char* name);
std::string text(HELEMENT he);
std::string idOf(HELEMENT he);
UINT state(HELEMENT he);

// A tree as "tag[a=1 b=2](child child \"text\")"; blank-only text is left out.
std::string dump(HELEMENT he);
// The parsed fragment's top nodes, dumped.
std::string parseDump(const std::string& html);

const char* behaviorEventName(UINT code);

// A shown window of its own whose procedure gives every message to the engine first: the handler
// records behaviour events (bubbling phase) as "NAME target/source", and the callback records
// notifications and attaches named behaviours.
class page : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void load(const std::string& html);
    HELEMENT root();
    HELEMENT find(const std::string& css); // first match under the root
    std::vector<HELEMENT> findAll(const std::string& css);
    // The recorded events since the last call, joined with "; ".
    std::string events();
    std::string notifications();

    static bool handler(void* tag, HELEMENT he, UINT evtg, void* prms);
    static LRESULT callback(NMHL_HDR* nm, void* param);

    HWND hwnd() const { return window_; }

    std::vector<std::string> events_;
    std::vector<std::string> notes_;
    bool recordMouse_ = false;
    bool recordKeys_ = false;
    bool recordSinking_ = false;
    // Events the handler reports handled, by name ("BUTTON_CLICK").
    std::vector<std::string> handles_;
    // Resources the callback answers, by URL.
    std::vector<std::pair<std::u16string, std::string>> resources_;

  private:
    HWND window_ = nullptr;
};

} // namespace enginetest
