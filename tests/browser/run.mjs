// Runs browser test files as ctest runs them: node's test runner with its spec report. The exit code
// is 1 when a test failed, 77 when none failed but some were skipped (this machine lacks what they
// need: a built console, root for namespaces), else 0. ctest shows 77 as a skipped test, and the
// test command counts a skipped test as a failure.
import { run } from 'node:test';
import { spec } from 'node:test/reporters';

let failed = 0, skipped = 0;
// Each file runs in a process of its own, started with this one's options: one that ends inside its
// tests fails (exitInsideTest.mjs).
process.execArgv.push('--import', new URL('./exitInsideTest.mjs', import.meta.url).href);
const tests = run({ files: process.argv.slice(2), concurrency: 1 });
tests.on('test:fail', () => { ++failed; });
tests.on('test:pass', (t) => { if (t.skip) ++skipped; });
const report = tests.compose(new spec());
report.pipe(process.stdout);
// Ends once its report has, not when the last pipe from a file's process closes: a process a file left
// behind may hold one, and the leftover check (tests/leftovers) names it once this process has ended.
report.on('end', () => process.exit(failed ? 1 : skipped ? 77 : 0));
