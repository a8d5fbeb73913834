// folixa-serve in a real browser: headless Chromium, driven by puppeteer-core, on a copy of
// the example site built with `make all check`.
//
//   node serve.test.mjs FOLIXA_SERVE FOLIXA_DEPS FOLIXA_CHECK SITE SCREENSHOT
//
// An edited fragment shows in the open page without the test reloading it; a broken macro
// shows its finding over the page (the overlay is kept as SCREENSHOT), the overlay can be
// dismissed, and the fix takes it away; an edited stylesheet changes the style without a
// reload; a page not built yet is the server's own Spanish page, which turns into the page
// once it is built; after a restart of the server the page comes back to it. Exit status 77 (skipped)
// without a browser or without the npm packages.
import { spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, accessSync, constants } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const SKIP = 77;

// Chromium on PATH (Debian's), or where CHROMIUM says.
export function findChromium() {
  const candidates = process.env.CHROMIUM ? [process.env.CHROMIUM] : [];
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) candidates.push(path.join(dir, name));
  }
  return candidates.find((file) => {
    try {
      accessSync(file, constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

export async function launchBrowser(puppeteer, executablePath, profile) {
  const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  // Chromium will not start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath, args, headless: true, userDataDir: profile });
}

// Starts folixa-serve in `site` on a free loopback port (or `port`), serving `outdir`; resolves with the
// process and the URL it prints, and keeps its console in `server.console`.
export function startServer(program, site, command, outdir = 'salida', port = '0') {
  const child = spawn(program, ['--port', port, outdir, '--', ...command], { cwd: site });
  const server = { child, console: '', url: null };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no URL from folixa-serve:\n${server.console}`)), 20000);
    const take = (chunk) => {
      server.console += chunk.toString();
      const found = /sirviendo \S+ en (http:\/\/\S+)/.exec(server.console);
      if (found && !server.url) {
        server.url = found[1];
        clearTimeout(timer);
        resolve(server);
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => reject(new Error(`folixa-serve ended (${code}):\n${server.console}`)));
  });
}

export function stopServer(server) {
  return new Promise((resolve) => {
    if (server.child.exitCode !== null) return resolve(server.child.exitCode);
    server.child.once('exit', (code, signal) => resolve(code ?? signal));
    server.child.kill('SIGINT');
  });
}

async function main() {
  const [program, deps, check, example, screenshot] = process.argv.slice(2);
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch {
    console.log('puppeteer-core is not installed (npm ci in tests/browser): skipped');
    process.exit(SKIP);
  }
  const chromium = findChromium();
  if (!chromium) {
    console.log('no chromium on PATH: skipped');
    process.exit(SKIP);
  }

  const work = mkdtempSync(path.join(tmpdir(), 'folixa-browser-'));
  const site = path.join(work, 'sitio');
  cpSync(example, site, { recursive: true });
  rmSync(path.join(site, 'salida'), { recursive: true, force: true });
  const command = ['make', 'all', 'check', `FOLIXA_DEPS=${deps}`, `FOLIXA_CHECK=${check}`];
  let server = await startServer(program, site, command);
  const browser = await launchBrowser(puppeteer, chromium, path.join(work, 'profile'));
  const failures = [];
  let passed = 0;
  const step = async (name, body) => {
    try {
      await body();
      passed += 1;
      console.log(`ok: ${name}`);
    } catch (error) {
      failures.push(name);
      console.log(`FAILED: ${name}: ${error.message}`);
    }
  };
  const file = (name) => path.join(site, name);
  const edit = (name, change) => writeFileSync(file(name), change(readFileSync(file(name), 'latin1')), 'latin1');
  const overlayText = (page) => page.evaluate(() => {
    const host = document.querySelector('folixa-overlay');
    return host && host.shadowRoot ? host.shadowRoot.textContent : null;
  });

  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 760 });
    await page.goto(`${server.url}index.html`, { waitUntil: 'load' });
    const wait = { timeout: 15000, polling: 50 };

    await step('an edited fragment shows in the open page', async () => {
      edit('fragmentos/novedades.html', (text) => text.replace('</ul>', '<li>Noticia de la prueba.</li>\r\n</ul>'));
      await page.waitForFunction(() => document.body.innerText.includes('Noticia de la prueba.'), wait);
    });

    // An edit that changes the open page reloads it, besides what else it does: each step waits
    // for that reload, so that it never lands in the middle of the next step.
    const markPage = () => page.evaluate(() => { window.folixaTestMark = 'not reloaded'; });

    await step('a broken macro shows its finding with its place over the page', async () => {
      await markPage();
      edit('paginas/index.txt', (text) => text.replace('<p>Bienvenidos', '@cabeza;\r\n<p>Bienvenidos'));
      await page.waitForFunction(() => {
        const host = document.querySelector('folixa-overlay');
        return window.folixaTestMark === undefined && host && host.shadowRoot &&
          host.shadowRoot.textContent.includes('paginas/index.txt:2:1');
      }, wait);
      const text = await overlayText(page);
      for (const part of ['warning', "'cabeza' no es ninguna macro", '@cabeza;', '^']) {
        if (!text.includes(part)) throw new Error(`the overlay lacks ${JSON.stringify(part)}: ${text}`);
      }
      // The page's own styles do not reach into the overlay: its heading keeps its own color.
      const colors = await page.evaluate(() => {
        const host = document.querySelector('folixa-overlay');
        return getComputedStyle(host.shadowRoot.querySelector('h1')).color;
      });
      if (colors === 'rgb(123, 36, 28)') throw new Error('the page style reached the overlay');
      await page.screenshot({ path: screenshot });
    });

    await step('the overlay can be dismissed, and comes back with the next findings', async () => {
      await page.evaluate(() => document.querySelector('folixa-overlay').shadowRoot.querySelector('button').click());
      await page.waitForFunction(() => !document.querySelector('folixa-overlay'), wait);
      await markPage();
      edit('paginas/index.txt', (text) => text.replace('@cabeza;', '@cabezas;'));
      await page.waitForFunction(() => {
        const host = document.querySelector('folixa-overlay');
        return window.folixaTestMark === undefined && host && host.shadowRoot &&
          host.shadowRoot.textContent.includes("'cabezas' no es ninguna macro");
      }, wait);
    });

    await step('the fix takes the overlay away', async () => {
      await markPage();
      edit('paginas/index.txt', (text) => text.replace('@cabezas;\r\n', ''));
      await page.waitForFunction(
        () => window.folixaTestMark === undefined && !document.querySelector('folixa-overlay'), wait);
    });

    // What an author or a build writes is shown as text: a tag in an echoed line of a finding
    // (inside an HTML comment, so that the page itself runs nothing) and in a file's name in a
    // folder listing runs no script and makes no element.
    await step('no script runs from a finding, its echoed line or a file name', async () => {
      const hostile = '<img src=x onerror="window.folixaPwned=1">';
      await markPage();
      edit('paginas/index.txt', (text) => text.replace('<p>Bienvenidos', `<!-- @nada;${hostile} -->\r\n<p>Bienvenidos`));
      await page.waitForFunction(() => {
        const host = document.querySelector('folixa-overlay');
        return window.folixaTestMark === undefined && host && host.shadowRoot &&
          host.shadowRoot.textContent.includes("'nada' no es ninguna macro");
      }, wait);
      const overlay = await page.evaluate(() => {
        const root = document.querySelector('folixa-overlay').shadowRoot;
        return { text: root.textContent, images: root.querySelectorAll('img').length, pwned: window.folixaPwned };
      });
      if (!overlay.text.includes(hostile)) throw new Error(`the overlay does not show the line as text: ${overlay.text}`);
      if (overlay.images !== 0 || overlay.pwned !== undefined) throw new Error('the overlay made an element of the line');

      mkdirSync(file('salida/zz-prueba'), { recursive: true });
      const name = '<img src=x onerror=window.folixaPwned=2>.txt';
      writeFileSync(file(`salida/zz-prueba/${name}`), 'x');
      const listing = await browser.newPage();
      await listing.goto(`${server.url}zz-prueba/`, { waitUntil: 'load' });
      const shown = await listing.evaluate(() => ({
        text: document.body.innerText, images: document.querySelectorAll('img').length, pwned: window.folixaPwned,
      }));
      await listing.close();
      if (!shown.text.includes(name)) throw new Error(`the listing does not show the name as text: ${shown.text}`);
      if (shown.images !== 0 || shown.pwned !== undefined) throw new Error('the listing made an element of a name');

      await markPage();
      edit('paginas/index.txt', (text) => text.replace(`<!-- @nada;${hostile} -->\r\n`, ''));
      await page.waitForFunction(
        () => window.folixaTestMark === undefined && !document.querySelector('folixa-overlay'), wait);
    });

    await step('an edited stylesheet changes the style without a reload', async () => {
      await page.evaluate(() => { window.folixaTestMark = 'not reloaded'; });
      const before = await page.evaluate(() => getComputedStyle(document.querySelector('h1')).color);
      edit('estaticos/estilo.css', (text) => text.replace('color: #7b241c;', 'color: rgb(0, 128, 0);'));
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector('h1')).color === 'rgb(0, 128, 0)', wait);
      const mark = await page.evaluate(() => window.folixaTestMark);
      if (mark !== 'not reloaded') throw new Error(`the page was reloaded (color was ${before})`);
    });

    await step('a missing page says so in Spanish and turns into the page once built', async () => {
      const missing = await browser.newPage();
      const answer = await missing.goto(`${server.url}nueva.html`, { waitUntil: 'load' });
      if (answer.status() !== 404) throw new Error(`status ${answer.status()}`);
      const shown = await missing.evaluate(() => [document.documentElement.lang, document.body.innerText]);
      if (shown[0] !== 'es' || !shown[1].includes('No existe /nueva.html')) {
        throw new Error(`the 404 page shows ${JSON.stringify(shown)}`);
      }
      writeFileSync(file('paginas/nueva.txt'), '@cabecera{Nueva}\r\n<p>Recién escrita.</p>\r\n@pie;\r\n', 'latin1');
      await missing.waitForFunction(() => document.body.innerText.includes('Recién escrita.'), wait);
      await missing.close();
    });

    await step('after a restart of the server the page reconnects and reloads', async () => {
      const { port } = new URL(server.url);
      const status = await stopServer(server);
      if (status !== 0) throw new Error(`folixa-serve ended with ${status}`);
      await page.evaluate(() => { window.folixaTestMark = 'before the restart'; });
      server = await startServer(program, site, command, 'salida', port);
      await page.waitForFunction(() => window.folixaTestMark === undefined, wait);
      edit('fragmentos/novedades.html', (text) => text.replace('</ul>', '<li>Tras el reinicio.</li>\r\n</ul>'));
      await page.waitForFunction(() => document.body.innerText.includes('Tras el reinicio.'), wait);
    });
  } finally {
    await browser.close();
    const status = await stopServer(server);
    if (status !== 0) {
      failures.push('folixa-serve ends with status 0 on Ctrl-C');
      console.log(`FAILED: folixa-serve ended with ${status}`);
    } else {
      passed += 1;
    }
    console.log('--- folixa-serve console ---');
    console.log(server.console);
    rmSync(work, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failures.length} failed`);
  process.exit(failures.length === 0 ? 0 : 1);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const limit = setTimeout(() => {
    console.log('the browser test took over 120 s');
    process.exit(1);
  }, 120000);
  limit.unref();
  main().catch((error) => {
    console.log(`FAILED: ${error.stack || error}`);
    process.exit(1);
  });
}
