// The browser tests' runner (run.mjs): a test file whose process ends inside its tests fails, with
// whatever status it ends, and so does one whose process runs on after its tests, or leaves a process
// holding its output; one whose tests all end passes. Each runs under the leftover check, as ctest runs
// it, which names and ends what a file leaves running.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const runner = fileURLToPath(new URL('./run.mjs', import.meta.url));
const leftovers = join(resolve(process.env.FDK_BUILD_DIR || '../../build/test'), 'tests', 'fdk_leftovers');

for (const [what, tests, status, said] of [
  ['a test that ends the process with 0 fails', "test('ends', () => { process.exit(0); });", 1],
  ['a hook that ends the process with 0 fails', "before(() => process.exit(0));\ntest('never runs', () => {});", 1],
  ['tests that end pass', "test('ends', () => {});\ntest('waits', () => new Promise((r) => setTimeout(r, 10)));", 0],
  // A child whose input is never closed: its pipes hold the process until the process ends.
  ['a process held on after its tests fails, and ends', "test('leaves a child reading', () => {\n" +
   "  spawn('cat', [], { stdio: ['pipe', 'pipe', 'inherit'] }).stdout.on('data', () => {});\n});", 1,
   /its process is held by/],
  // Its output, held by the sleep, would not close before the sleep ends.
  ['a process left holding the output fails the file without waiting for it, and is named', "test('leaves a sleep', () => {\n" +
   "  spawnSync('sh', ['-c', 'sleep 600 &'], { stdio: ['ignore', 'inherit', 'inherit'] });\n});", 1,
   /its process has ended, but a process it started holds its output[\s\S]*left running: pid \d+: sleep 600/],
]) {
  test(what, () => {
    const folder = mkdtempSync(join(tmpdir(), `fdk-runner-${process.pid}-`));
    try {
      const file = join(folder, 'fixture.mjs');
      writeFileSync(file, `import { before, test } from 'node:test';\nimport { spawn, spawnSync } from 'node:child_process';\n${tests}\n`);
      // Not a test file's own run of the runner, which would run nothing.
      const env = { ...process.env };
      delete env.NODE_TEST_CONTEXT;
      const run = spawnSync(leftovers, [process.execPath, runner, file], { env, encoding: 'utf8', timeout: 300000 });
      assert.equal(run.status, status, run.stdout + run.stderr);
      if (said) assert.match(run.stdout + run.stderr, said);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}
