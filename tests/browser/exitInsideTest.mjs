// Loaded into the process of each test file (run.mjs): a process that ends before the file's tests have
// all ended (process.exit in a test or a hook, say) fails the file. The runner would otherwise take the
// file's exit with 0 for a passing test. Nor may it run on once they have: a pipe it reads from a
// process the file left behind would hold it, and the runner with it, as long as that process runs. It
// fails the file and ends, saying what holds it; the test's leftover check (tests/leftovers) names the
// process left behind.
import { after } from 'node:test';

// How long the process may take to end once its tests have (as tests/support/waitUntil.h's arrival).
const ending = 30000;

let ended = false;
after(() => {
  ended = true;
  setTimeout(() => {
    console.error(`the file's tests ended ${ending / 1000} s ago, but its process is held by: ` +
                  process.getActiveResourcesInfo().join(', '));
    process.exit(1);
  }, ending).unref();
});
process.on('exit', () => {
  if (ended) return;
  console.error('the process ended before its tests did');
  process.exitCode = 1;
});
