// folixa-serve's share of the edit loop, measured in the real browser: from the save of a
// fragment to the reloaded page showing it, less the time the build command took; then its
// CPU time while idle with the page open.
//
//   node bench/serve_bench.mjs SERVE SITE PAGE FRAGMENT RUNS -- COMMAND...
//
// SITE is copied nowhere: folixa-serve runs in it, serving salida-serve/ (the command must
// build there). Prints one JSON object: the shares in seconds, the build times, the idle
// CPU seconds over 10 s.
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const browserTests = path.join(here, '..', 'tests', 'browser');
const { findChromium, launchBrowser, startServer, stopServer } =
  await import(path.join(browserTests, 'serve.test.mjs'));

const [program, site, pageName, fragment, runsText, separator, ...command] = process.argv.slice(2);
if (separator !== '--' || command.length === 0) {
  console.error('usage: serve_bench.mjs SERVE SITE PAGE FRAGMENT RUNS -- COMMAND...');
  process.exit(2);
}
let puppeteer;
try {
  puppeteer = createRequire(path.join(browserTests, 'package.json'))('puppeteer-core');
} catch {
  console.log(JSON.stringify({ skipped: 'puppeteer-core is not installed (npm ci in tests/browser)' }));
  process.exit(0);
}
const chromium = findChromium();
if (!chromium) {
  console.log(JSON.stringify({ skipped: 'no chromium on PATH' }));
  process.exit(0);
}

const work = mkdtempSync(path.join(tmpdir(), 'folixa-serve-bench-'));
// The build's own time, written by a wrapper outside the watched folder.
const times = path.join(work, 'times');
const wrapper = path.join(work, 'timed.sh');
writeFileSync(wrapper, '#!/bin/sh\nstart=$(date +%s%N)\n"$@"\nstatus=$?\n' +
  `echo "$start $(date +%s%N)" >> ${times}\nexit $status\n`);
writeFileSync(times, '');
const builds = () => readFileSync(times, 'utf8').trim().split('\n').filter(Boolean)
  .map((line) => line.split(' ').map((n) => Number(BigInt(n) / 1000n) / 1000));

const original = readFileSync(path.join(site, fragment));
const server = await startServer(program, site, ['sh', wrapper, ...command], 'salida-serve');
const browser = await launchBrowser(puppeteer, chromium, path.join(work, 'profile'));
const cpuSeconds = () => {
  const fields = readFileSync(`/proc/${server.child.pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // utime + stime, in clock ticks
};
const result = { shares: [], builds: [] };
try {
  const page = await browser.newPage();
  await page.goto(`${server.url}${pageName}`, { waitUntil: 'load' });
  for (let run = 0; run < Number(runsText); run += 1) {
    const token = `medida-${run}-${Date.now()}`;
    const before = builds().length;
    const saved = Date.now();
    writeFileSync(path.join(site, fragment), Buffer.concat([original, Buffer.from(`<p>${token}</p>\r\n`)]));
    await page.waitForFunction((t) => document.body && document.body.innerText.includes(t),
      { timeout: 60000, polling: 20 }, token);
    // When the reloaded document was ready, by the page's own clock (the system's).
    const shown = await page.evaluate(() => {
      const [navigation] = performance.getEntriesByType('navigation');
      return performance.timeOrigin + navigation.domContentLoadedEventEnd;
    });
    const done = builds().slice(before);
    const building = done.reduce((sum, [start, end]) => sum + (end - start), 0);
    result.shares.push((shown - saved - building) / 1000);
    result.builds.push(building / 1000);
    await new Promise((resolve) => setTimeout(resolve, 300));
  }
  // Idle: the page stays open, nothing changes.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const start = cpuSeconds();
  await new Promise((resolve) => setTimeout(resolve, 10000));
  result.idle_cpu_10s = cpuSeconds() - start;
} finally {
  await browser.close();
  await stopServer(server);
  writeFileSync(path.join(site, fragment), original);
  rmSync(work, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
