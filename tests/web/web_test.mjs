// SPDX-License-Identifier: MIT
// The browser page in Debian's chromium and firefox-esr, headless: it shows
// exactly the picture that --output writes, on the canvas and on the screen,
// scaled by the largest whole number in device pixels and centred, at device
// pixel ratios 1, 1.25, 1.5 and 2 and under the browsers' device emulation; a
// picture of the canvas's size follows the window; the query is checked as
// the command line is; the keyboard is the console; a failed start shows the
// program's two lines and a run out of memory its one line; 400 runs leave
// the memory where 10 left it; after one visit the page works offline, and a
// new version replaces the old on the next visit.
// Usage: node web_test.mjs SITE_FOLDER PROGRAM (the native build, for the
// expected pictures and messages). Prints the failures and a count.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { check, Failure, launch, outputFolder, Pictures, serve } from './browser.mjs';

const [site, program] = process.argv.slice(2).map((p) => path.resolve(p));
const kDate = '1991-03-05';
const kEnded0 = 'The run ended with status 0. Click to run again.';
const kEnded255 = 'The run ended with status 255. Click to run again.';
const kTwoLines = 'Graphics error : \nProgram Aborted ...';
const folder = outputFolder('web');
const pictures = new Pictures(program, folder);
fs.rmSync(path.join(folder, 'memory.txt'), { force: true });

const results = [];
async function test(name, body) {
  try {
    await body();
    results.push({ name });
  } catch (e) {
    results.push({ name, problem: e instanceof Failure ? e.message : e.stack || String(e) });
  }
}

// Opens the page with `query` at a width x height viewport and expects `expected` on the screen.
async function show(tab, name, query, [width, height], expected) {
  await tab.viewport(width, height);
  await tab.open(`${tab.base}?${query}`);
  await tab.waitForPicture();
  await tab.expectScreen(pictures, expected, name);
}

const lastFrameBlack = (tab) => tab.js(() => (window.__frames.length ? window.__frames[window.__frames.length - 1].black : null));
const noProblems = (tab, how) => check(tab.problems.length === 0, `${how}: the console holds ${tab.problems.join('; ')}`);

// ---------------------------------------------------------------- the cases

async function picturesAtScaleOneAndTwo(tab) {
  const vga = ['--date', kDate];
  let expected = await pictures.expect(vga, [1280, 960], 'on_screen');
  await show(tab, 'vga-1280x960', `date=${kDate}`, [1280, 960], expected);
  await tab.expectCanvas(pictures, expected, 'vga-1280x960');
  const rendering = await tab.js(() => getComputedStyle(document.getElementById('screen')).imageRendering);
  check(rendering === 'pixelated', `the canvas is shown with image-rendering ${rendering}`);
  // A resize lays the picture out again: scale 1, centred.
  await tab.viewport(1366, 768);
  expected = await pictures.expect(vga, [1366, 768], 'on_screen');
  check(JSON.stringify(expected.place) === '[363,144,1]', `unexpected placement ${expected.place}`);
  await tab.expectScreen(pictures, expected, 'vga-1366x768');

  const ega = await pictures.expect(['--date', kDate, '--adapter', 'ega'], [1280, 960], 'on_screen');
  await show(tab, 'ega-1280x960', `adapter=ega&date=${kDate}`, [1280, 960], ega);
  await tab.expectCanvas(pictures, ega, 'ega-1280x960');
}

// zirlep3.html, beside the site: the page with its script and module inlined,
// opened from the disk with no server, as from the boot image's root.
async function oneFile(tab) {
  const file = pathToFileURL(path.join(site, '..', 'zirlep3.html')).href;
  const vga = await pictures.expect(['--date', kDate], [1280, 960], 'on_screen');
  await tab.viewport(1280, 960);
  await tab.open(`${file}?date=${kDate}`);
  await tab.waitForPicture();
  await tab.expectScreen(pictures, vga, 'one-file-vga-1280x960');
  const ega = await pictures.expect(['--date', kDate, '--adapter', 'ega'], [1280, 960], 'on_screen');
  await tab.open(`${file}?adapter=ega&date=${kDate}`);
  await tab.waitForPicture();
  await tab.expectScreen(pictures, ega, 'one-file-ega-1280x960');
}

async function nativeAndShrunk(tab) {
  const native = await pictures.expect(['--date', kDate, '--size', '1366x768'], [1366, 768]);
  await show(tab, 'native-1366x768', `size=native&date=${kDate}`, [1366, 768], native);
  await tab.expectCanvas(pictures, native, 'native-1366x768');
  const big = ['--date', kDate, '--size', '1600x1200'];
  await show(tab, 'shrunk-1600x1200', `size=1600x1200&date=${kDate}`, [1366, 768],
    await pictures.expect(big, [1366, 768], 'placed'));
  // The echo of a key on a shrunk picture: only its rows are put again, shrunk as the rest.
  await tab.page.keyboard.type('Hi!');
  await tab.expectScreen(pictures, await pictures.expect(big, [1366, 768], 'placed', { text: 'Hi!' }), 'shrunk-typed');
}

// A picture of the canvas's size is drawn again at the new size, the typed line on it.
async function nativeFollowsTheWindow(tab) {
  await show(tab, 'native-before-resize', `size=native&date=${kDate}`, [1366, 768],
    await pictures.expect(['--date', kDate, '--size', '1366x768'], [1366, 768]));
  await tab.page.keyboard.type('Hi');
  // Before the last resize a Backspace takes the 'i' back: the line drawn again is what is left of it.
  for (const [width, height, text] of [[1024, 700, 'Hi'], [1280, 960, 'Hi'], [640, 350, 'H']]) {
    if (text === 'H') await tab.page.keyboard.press('Backspace');
    await tab.viewport(width, height);
    const expected = await pictures.expect(['--date', kDate, '--size', `${width}x${height}`], [width, height], 'exact', { text });
    await tab.expectScreen(pictures, expected, `native-resized-${width}x${height}`);
    await tab.expectCanvas(pictures, expected, `native-resized-${width}x${height}`);
  }
  await tab.page.keyboard.press('Enter');
  check(await tab.waitForEnd() === kEnded0, 'the resized run did not end with status 0');
}

async function query(tab) {
  // Without a date, the browser's local date: the program's own on this machine.
  await show(tab, 'today', '', [1280, 960], await pictures.expect([], [1280, 960], 'on_screen'));
  await show(tab, 'date-2024-02-29', 'date=2024-02-29', [1280, 960],
    await pictures.expect(['--date', '2024-02-29'], [1280, 960], 'on_screen'));
  const bad = [
    ['date=1991-02-30', ['--date=1991-02-30']],
    ['date=5.3.1991', ['--date=5.3.1991']],
    ['date=', ['--date=']],
    ['adapter=cga', ['--adapter=cga']],
    ['size=0x480', ['--size=0x480']],
    ['size=640x', ['--size=640x']],
    ['size=native&adapter=ega', ['--size=native', '--adapter=ega']],
    ['date=1991-03-05&date=1991-03-06', ['--date=1991-03-05', '--date=1991-03-06']],
  ];
  for (const [text, options] of bad) {
    await tab.open(`${tab.base}?${text}`);
    const got = await tab.waitForEnd();
    const want = await pictures.message(...options);
    check(got === want, `?${text}: the page shows ${JSON.stringify(got)}, the command line says ${JSON.stringify(want)}`);
    check(await tab.js(() => document.querySelectorAll('canvas').length) === 0, `?${text}: a canvas is left`);
  }
  // Refused before the command line's parser, which never sees them: an
  // option's name with more to it, a value cut short by a NUL.
  const refused = [
    ['output=x.png', "zirlep3: 'output' is not a query option; the page takes date, adapter and size"],
    ['dates=1', "zirlep3: 'dates' is not a query option; the page takes date, adapter and size"],
    ['date=1991-03-05%00x', "zirlep3: the value of 'date' holds %00, which no option takes"],
  ];
  for (const [text, want] of refused) {
    await tab.open(`${tab.base}?${text}`);
    const got = await tab.waitForEnd();
    check(got === want, `?${text}: the page shows ${JSON.stringify(got)}`);
  }
  // A right-to-left override in the date is shown as its escape, as the command line writes it.
  await tab.open(`${tab.base}?date=1991-03-05%E2%80%AEx`);
  const got = await tab.waitForEnd();
  const want = await pictures.message('--date=1991-03-05\u202ex');
  check(got === want && got.includes('\\u202e'), `?date with U+202E: the page shows ${JSON.stringify(got)}, the command line says ${JSON.stringify(want)}`);
}

async function console_(tab) {
  const vga = ['--date', kDate];
  const keyboard = tab.page.keyboard;
  await tab.viewport(1280, 960);
  await tab.open(`${tab.base}?date=${kDate}`);
  await tab.waitForPicture();
  await keyboard.type('Hello, World');
  await keyboard.press('Backspace');
  await keyboard.press('Backspace');
  const typed = await pictures.expect(vga, [1280, 960], 'on_screen', { text: 'Hello, Wor' });
  await tab.expectScreen(pictures, typed, 'typed');

  // A click toggles full screen; there the pointer is hidden.
  await tab.page.mouse.click(640, 480);
  await tab.wait('document.fullscreenElement', 'full screen');
  const cursor = await tab.js(() => getComputedStyle(document.getElementById('screen')).cursor);
  check(cursor === 'none', `the pointer in full screen is ${cursor}`);
  await tab.page.mouse.click(640, 480);
  await tab.wait('!document.fullscreenElement', 'full screen to be left on a second click');
  await tab.page.mouse.click(640, 480);
  await tab.wait('document.fullscreenElement', 'full screen again');
  await tab.expectScreen(pictures, typed, 'typed-full-screen');

  // Enter alone: status 0, no ClearDevice, full screen left, a black canvas under the line.
  await keyboard.press('Enter');
  check(await tab.waitForEnd() === kEnded0, 'Enter did not end the run with status 0');
  check(await lastFrameBlack(tab) === false, 'the picture was cleared although no key followed Enter');
  await tab.wait('!document.fullscreenElement', 'full screen to be left');
  const { rgba } = await tab.canvasPixels();
  check(rgba.every((byte, i) => i % 4 === 3 || byte === 0), 'the canvas is not black after the run');

  // A click runs it again; a key right after Enter, before the next frame, clears the picture.
  const frames = await tab.js(() => window.__frames.length);
  await tab.page.mouse.click(640, 480);
  await tab.wait(`window.__frames.length > ${frames}`, "the second run's picture");
  await tab.expectScreen(pictures, await pictures.expect(vga, [1280, 960], 'on_screen'), 'second-run');
  await tab.js(() => { for (const key of ['Enter', 'x']) dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })); });
  check(await tab.waitForEnd() === kEnded0, 'Enter and a key did not end the run with status 0');
  check(await lastFrameBlack(tab) === true, 'a key right after Enter did not clear the picture');

  // Escape ends the line as Enter does: status 0.
  const beforeEscape = await tab.js(() => window.__frames.length);
  await tab.page.mouse.click(640, 480);
  await tab.wait(`document.getElementById('note').hidden && window.__frames.length > ${beforeEscape}`, 'the run before Escape');
  await keyboard.press('Escape');
  check(await tab.waitForEnd() === kEnded0, 'Escape did not end the run with status 0');

  // Ctrl+Pause: status 255 at once, nothing cleared.
  const before = await tab.js(() => window.__frames.length);
  await tab.page.mouse.click(640, 480);
  await tab.wait(`document.getElementById('note').hidden && window.__frames.length > ${before}`, "the third run's picture");
  await keyboard.down('Control');
  await keyboard.press('Pause');
  await keyboard.up('Control');
  check(await tab.waitForEnd() === kEnded255, 'Ctrl+Pause did not end the run with status 255');
  check(await lastFrameBlack(tab) === false, 'Ctrl+Pause cleared the picture');
}

// Under the browser's device emulation the canvas still covers the emulated device pixels.
async function emulated(tab, ratio, [width, height]) {
  const device = [Math.round(width * ratio), Math.round(height * ratio)];
  await tab.emulate(width, height, ratio);
  await tab.open(`${tab.base}?date=${kDate}`);
  await tab.waitForPicture();
  await tab.expectScreen(pictures, await pictures.expect(['--date', kDate], device, 'on_screen'), `vga-emulated-ratio-${ratio}`);
  await tab.open(`${tab.base}?size=native&date=${kDate}`);
  await tab.waitForPicture();
  const native = await pictures.expect(['--date', kDate, '--size', device.join('x')], device);
  await tab.expectScreen(pictures, native, `native-emulated-ratio-${ratio}`);
  await tab.expectCanvas(pictures, native, `native-emulated-ratio-${ratio}`);
}

// At a real device pixel ratio: the viewport in CSS pixels, the pictures in device pixels.
async function atRatio(tab, ratio, [width, height]) {
  const device = [Math.round(width * ratio), Math.round(height * ratio)];
  await tab.viewport(width, height);
  check(await tab.js(() => devicePixelRatio) === ratio, `the device pixel ratio is not ${ratio}`);
  await show(tab, `vga-ratio-${ratio}`, `date=${kDate}`, [width, height],
    await pictures.expect(['--date', kDate], device, 'on_screen'));
  const native = await pictures.expect(['--date', kDate, '--size', device.join('x')], device);
  await show(tab, `native-ratio-${ratio}`, `size=native&date=${kDate}`, [width, height], native);
  await tab.expectCanvas(pictures, native, `native-ratio-${ratio}`);
  const ega = await pictures.expect(['--date', kDate, '--adapter', 'ega'], device, 'on_screen');
  await show(tab, `ega-ratio-${ratio}`, `adapter=ega&date=${kDate}`, [width, height], ega);
}

// A browser that gives the page no canvas, one without WebAssembly, and a module that does not compile.
async function failedStarts(browser, base) {
  for (const [how, script] of [['without a canvas', 'HTMLCanvasElement.prototype.getContext = () => null;'],
    ['without WebAssembly', 'delete globalThis.WebAssembly;']]) {
    const tab = await browser.tab({ record: false });
    await tab.page.evaluateOnNewDocument(script);
    await tab.open(`${base}?date=${kDate}`);
    await tab.wait("document.querySelector('pre')", 'the error lines');
    const text = await tab.js(() => document.body.textContent);
    check(text === kTwoLines, `${how}: the page shows ${JSON.stringify(text)}`);
    await tab.close();
  }
  const broken = fs.mkdtempSync(path.join(os.tmpdir(), 'zirlep3-broken-'));
  for (const name of fs.readdirSync(site)) fs.copyFileSync(path.join(site, name), path.join(broken, name));
  fs.truncateSync(path.join(broken, 'zirlep3-core.wasm'), 100);
  const server = await serve(broken);
  try {
    const tab = await browser.tab();
    await tab.open(`${server.base}?date=${kDate}`);
    await tab.wait("document.querySelector('pre')", 'the error lines');
    const text = await tab.js(() => document.body.textContent);
    check(text === kTwoLines, `with a broken module: the page shows ${JSON.stringify(text)}`);
    await tab.close();
  } finally {
    await server.close();
    fs.rmSync(broken, { recursive: true, force: true });
  }
}

// A run out of memory: the program's one line, and a click tries again.
async function outOfMemory(tab) {
  await tab.viewport(1280, 960);
  await tab.open(`${tab.base}?size=16384x16384&date=${kDate}`);
  const line = (await tab.waitForEnd()).split('\n');
  const want = 'zirlep3: out of memory for a 16384x16384 picture';
  check(line[0] === want && line[1] === 'Click to try again.', `the page shows ${JSON.stringify(line)}, not ${want}`);
  // The next try is a new instance of the module, with a memory of its own.
  await tab.js(() => { window.__memory.tried = true; });
  await tab.page.mouse.click(640, 480);
  await tab.wait("window.__memory && !window.__memory.tried && !document.getElementById('note').hidden", 'the second try');
  const again = (await tab.js(() => document.body.innerText.trim())).split('\n');
  check(again[0] === want, `the second try shows ${JSON.stringify(again)}`);
}

// 400 runs (Enter, then a click) keep the module's memory within twice what it was after the tenth.
async function reruns(tab, name, query, [width, height]) {
  await tab.viewport(width, height);
  await tab.open(`${tab.base}?${query}`);
  await tab.waitForPicture();
  let tenth = 0;
  const sizes = [];
  for (let run = 1; run <= 400; ++run) {
    await tab.page.keyboard.press('Enter');
    await tab.wait("!document.getElementById('note').hidden", `the end of run ${run}`);
    const size = await tab.js(() => window.__memory.buffer.byteLength);
    sizes.push(size);
    if (run === 10) tenth = size;
    if (run > 10) check(size <= 2 * tenth, `${name}: after run ${run} the memory is ${size} bytes, after the tenth ${tenth}`);
    const frames = await tab.js(() => window.__frames.length);
    await tab.page.mouse.click(width / 2, height / 2);
    await tab.wait(`document.getElementById('note').hidden && window.__frames.length > ${frames}`, `run ${run + 1}`);
  }
  fs.appendFileSync(path.join(folder, 'memory.txt'),
    `${tab.kind} ${name}: after load ${sizes[0] >> 20} MiB, run 10 ${tenth >> 20} MiB, run 400 ${sizes[399] >> 20} MiB\n`);
}

// After one visit the page opens and draws with the server gone; a new
// version replaces the old on the next visit.
async function offline(browser) {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'zirlep3-offline-'));
  for (const name of fs.readdirSync(site)) fs.copyFileSync(path.join(site, name), path.join(copy, name));
  let server = await serve(copy);
  const port = new URL(server.base).port;
  const vga = await pictures.expect(['--date', kDate], [1280, 960], 'on_screen');
  // Without the server the tab is offline too, as the browser sees a machine with no network.
  const visit = async (what, { offline = false } = {}) => {
    const tab = await browser.tab();
    tab.base = server.base;
    if (offline) await tab.page.setOfflineMode(true);
    await tab.viewport(1280, 960);
    await tab.open(`${server.base}?date=${kDate}`);
    await tab.waitForPicture();
    await tab.expectScreen(pictures, vga, what);
    return tab;
  };
  const kept = (tab) => tab.js(() => navigator.serviceWorker.ready.then(() => caches.keys()));
  try {
    let tab = await visit('offline-first-visit');
    const first = await kept(tab);
    await tab.wait('navigator.serviceWorker.controller', 'the worker to take the page');
    // Installable: the browser finds nothing missing in the manifest, its icons or the worker.
    const { installabilityErrors } = await tab.cdp.send('Page.getInstallabilityErrors');
    check(installabilityErrors.length === 0, `not installable: ${JSON.stringify(installabilityErrors)}`);
    const manifest = await tab.js(() => fetch('manifest.webmanifest').then((r) => r.json()));
    check(manifest.display === 'fullscreen' && manifest.start_url === './' && manifest.name === 'ZIRLEP3',
      `the manifest says ${JSON.stringify(manifest)}`);
    await tab.close();
    await server.close();
    tab = await visit('offline-no-server', { offline: true });
    check(await tab.js(() => document.title) === 'ZIRLEP3', 'offline: not the page');
    noProblems(tab, 'offline');
    await tab.close();

    // A new version on the server: the visit after next shows it, also offline.
    const index = path.join(copy, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>ZIRLEP3</title>', '<title>ZIRLEP3 new</title>'));
    const worker = path.join(copy, 'sw.js');
    fs.writeFileSync(worker, fs.readFileSync(worker, 'utf8').replace(/kVersion="[^"]*"/, 'kVersion="new"'));
    server = await serve(copy, Number(port));
    tab = await visit('offline-update-visit');
    await tab.wait("caches.keys().then((k) => k.length === 1 && k[0] === 'zirlep3-new')", 'the new version to be kept');
    check(first.length === 1 && first[0] !== 'zirlep3-new', `the first visit kept ${first}`);
    await tab.close();
    tab = await visit('offline-new-version');
    check(await tab.js(() => document.title) === 'ZIRLEP3 new', 'the new version was not shown on the next visit');
    await tab.close();
    await server.close();
    tab = await visit('offline-new-version-no-server', { offline: true });
    check(await tab.js(() => document.title) === 'ZIRLEP3 new', 'offline: not the new version');
    await tab.close();
  } finally {
    await server.close();
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

// ---------------------------------------------------------------- sessions

async function session(kind, server) {
  const browser = await launch(kind);
  const tab = await browser.tab();
  tab.base = server.base;
  try {
    await test(`${kind}: pictures at scale 1 and 2`, () => picturesAtScaleOneAndTwo(tab));
    await test(`${kind}: native and shrunk`, () => nativeAndShrunk(tab));
    await test(`${kind}: native follows the window`, () => nativeFollowsTheWindow(tab));
    await test(`${kind}: the query`, () => query(tab));
    await test(`${kind}: the console`, () => console_(tab));
    await test(`${kind}: the page as one file, from the disk`, () => oneFile(tab));
    await test(`${kind}: no console problems at ratio 1`, () => noProblems(tab, 'ratio 1'));
    const emulation = await browser.tab();
    emulation.base = server.base;
    for (const [ratio, size] of [[2, [640, 480]], [1.5, [800, 600]], [1.25, [1024, 768]]])
      await test(`${kind}: device emulation at ratio ${ratio}`, () => emulated(emulation, ratio, size));
    await emulation.close();
    if (kind === 'chromium') {
      await test(`${kind}: failed starts`, () => failedStarts(browser, server.base));
      const runs = await browser.tab();
      runs.base = server.base;
      await test(`${kind}: 400 runs at 1920x1080`, () => reruns(runs, '1920x1080', `size=1920x1080&date=${kDate}`, [1920, 1080]));
      await runs.close();
      await test(`${kind}: offline`, () => offline(browser));
    }
  } finally {
    await browser.close();
  }
  for (const [ratio, size] of [[1.25, [1024, 768]], [1.5, [800, 600]], [2, [800, 600]]]) {
    const at = await launch(kind, { ratio, width: size[0], height: size[1] });
    const t = await at.tab();
    t.base = server.base;
    try {
      await test(`${kind}: device pixel ratio ${ratio}`, () => atRatio(t, ratio, size));
      if (ratio === 2) await test(`${kind}: 400 runs native at ratio 2`, () => reruns(t, 'native-ratio-2', `size=native&date=${kDate}`, [960, 540]));
      await test(`${kind}: no console problems at ratio ${ratio}`, () => noProblems(t, `ratio ${ratio}`));
    } finally {
      await at.close();
    }
  }
  if (kind === 'chromium') {
    // A browser that gives WebAssembly less memory than the picture needs.
    const small = await launch(kind, { args: ['--js-flags=--wasm-max-mem-pages=2048'] });
    const t = await small.tab();
    t.base = server.base;
    try {
      await test(`${kind}: out of memory`, () => outOfMemory(t));
    } finally {
      await small.close();
    }
  }
}

// The web app's icons are the picture the program draws at their size.
await test('the icons', async () => {
  for (const side of [192, 512]) {
    const expected = await pictures.expect(['--date', kDate, '--size', `${side}x${side}`], [side, side]);
    const { problem } = await pictures.ask({ compare: expected.key, png: path.join(site, `icon-${side}.png`), name: `icon-${side}` });
    check(!problem, problem);
  }
});

const server = await serve(site);
try {
  const only = process.env.ZIRLEP3_WEB_BROWSERS ? process.env.ZIRLEP3_WEB_BROWSERS.split(',') : ['chromium', 'firefox'];
  await Promise.all(only.map((kind) => session(kind, server).catch((e) => results.push({ name: kind, problem: e.stack || String(e) }))));
} finally {
  await server.close();
  pictures.close();
}
const failed = results.filter((r) => r.problem);
for (const r of failed) console.log(`FAIL ${r.name}: ${r.problem}`);
console.log(`${results.length - failed.length} passed, ${failed.length} failed`);
process.exit(failed.length ? 1 : 0);
