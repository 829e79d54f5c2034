// Under ctest each test is a process of its own, so a process that ends with status 0 while a test runs
// (the product calling exit) would pass that test. Once installed, an exit or quick_exit of the process
// that runs the tests, from the start of the run to its end, names the test it ended in and ends the
// process with a failing status instead. A forked child's exit and a death test's child are not counted.
// An _exit, _Exit or exec skips every hook of the process and is not seen: the program calls them only in
// a child it forked to start another program, and a signal that ends the process fails the test anyway.
#pragma once

namespace fdktest {

// Installs the guard; called by the suites' main after InitGoogleTest.
void failExitsInsideTests();

} // namespace fdktest
