// Runs browser test files as ctest runs them: node's test runner with its spec report. The exit code
// is 1 when a test failed, 77 when none failed but some were skipped (this machine lacks what they
// need: a built console, root for namespaces), else 0. ctest shows 77 as a skipped test, and the
// test command counts a skipped test as a failure.
import { subscribe } from 'node:diagnostics_channel';
import { run } from 'node:test';
import { spec } from 'node:test/reporters';

let failed = 0, skipped = 0;
// Each file runs in a process of its own, started with this one's options: one that ends inside its
// tests fails (exitInsideTest.mjs).
process.execArgv.push('--import', new URL('./exitInsideTest.mjs', import.meta.url).href);
// How long a file's output may stay open once its process has ended.
const closing = 2000;
// node's runner ends a file once its process has ended and that process's output has closed, which a
// process the file started with that output (stdio 'inherit') and left running holds open for as long
// as it runs. So the output of a file whose process has ended is closed after `closing` and one more
// turn of the event loop, which reads all the process wrote and the output's end (a process's files
// are closed before its parent learns of its end): the file fails, this process ends, and the leftover
// check (tests/leftovers) names and ends what held it.
subscribe('child_process', ({ process: file }) => {
  file.on('exit', () => {
    const output = file.stdout;
    if (!output || output.readableEnded) return;
    setTimeout(() => setImmediate(() => {
      if (output.readableEnded || output.destroyed) return;
      console.error(`${file.spawnargs.at(-1)}: its process has ended, but a process it started holds its output`);
      output.destroy();
    }), closing);
  });
});
const tests = run({ files: process.argv.slice(2), concurrency: 1 });
tests.on('test:fail', () => { ++failed; });
tests.on('test:pass', (t) => { if (t.skip) ++skipped; });
const report = tests.compose(new spec());
report.pipe(process.stdout);
// Ends once its report has, not when the last pipe from a file's process closes (its error output, say,
// held by a process the file left behind).
report.on('end', () => process.exit(failed ? 1 : skipped ? 77 : 0));
