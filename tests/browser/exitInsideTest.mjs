// Loaded into the process of each test file (run.mjs): a process that ends before the file's tests have
// all ended (process.exit in a test or a hook, say) fails the file. The runner would otherwise take the
// file's exit with 0 for a passing test.
import { after } from 'node:test';

let ended = false;
after(() => { ended = true; });
process.on('exit', () => {
  if (ended) return;
  console.error('the process ended before its tests did');
  process.exitCode = 1;
});
