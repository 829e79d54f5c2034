// Tools page 12: the data rate of the Remote Desktop connection between the server and the terminal
// whose session the console runs in, both ways, measured through the session's virtual channel: 20 s
// of the console's data and the terminal's report of what arrived, then the terminal's data.
#pragma once

#include <cstdint>

#include "pageElements.h"

pageText utility_speedPage();
// Runs the test on the UI thread (up to about 80 s) and shows its result; true when one was shown.
bool measureRdpSpeed();

// Kilobytes per second, rounded down, for `count` kilobytes in `ms` milliseconds.
uint32_t speedTestRate(uint32_t count, uint32_t ms);
// "20.005" for 20005 ms.
pageText speedTestSeconds(uint32_t ms);

// A test build may wait another time for the report (FDK_TEST_SPEED_REPORT_WAIT_MS).
constexpr uint32_t speedTestReportWaitMs = 5000;
constexpr uint32_t speedTestUploadMs = 40000;
