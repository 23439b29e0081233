// SPDX-License-Identifier: MIT
// What the browser tests and the benchmark share: the page served on a free
// local port, Debian's chromium (over CDP) and firefox-esr (over WebDriver
// BiDi) driven headless by puppeteer-core, and the expected pictures from the
// Python tests' support package (through pictures.py), compared with
// screenshots exactly.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import puppeteer from 'puppeteer-core';

export const kBrowsers = { chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr' };

export class Failure extends Error {}
export function check(condition, message) {
  if (!condition) throw new Failure(message);
}

// ---------------------------------------------------------------- the server

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.webmanifest': 'application/manifest+json', '.png': 'image/png',
};

// The folder on http://127.0.0.1:PORT/ until close(); `requests` counts what was asked for.
export async function serve(folder, port = 0) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname).replace(/\/$/, '/index.html');
    requests.push(name);
    const file = path.join(folder, path.normalize(name));
    fs.readFile(file, (error, data) => {
      if (error || !file.startsWith(folder)) {
        response.writeHead(404);
        response.end();
        return;
      }
      response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
      response.end(data);
    });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}/`,
    requests,
    // Stops serving at once, open connections too: the network is gone.
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// ---------------------------------------------------------------- the pictures

// The expected pictures' helper (pictures.py), one for a whole run.
export class Pictures {
  constructor(program, folder) {
    this.folder = folder;
    this.python = spawn(fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3',
      [path.join(path.dirname(new URL(import.meta.url).pathname), 'pictures.py'), program, folder],
      { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    readline.createInterface({ input: this.python.stdout }).on('line', (line) => this.waiting.shift()(JSON.parse(line)));
    this.python.on('exit', (code) => {
      for (const w of this.waiting.splice(0)) w({ error: `pictures.py ended with status ${code}` });
    });
  }

  async ask(request) {
    const answer = await new Promise((resolve) => {
      this.waiting.push(resolve);
      this.python.stdin.write(`${JSON.stringify(request)}\n`);
    });
    check(!answer.error, answer.error);
    return answer;
  }

  // The picture `options` give, as a width x height output shows it: "on_screen"
  // (stretched to displayH rows and scaled by a whole number), "placed" (shrunk)
  // or "exact" (the output's own size). Returns a key for compare().
  async expect(options, [width, height], how = 'exact', { displayH = 480, text = '' } = {}) {
    const key = JSON.stringify([options, width, height, how, displayH, text]);
    const answer = await this.ask({ expect: key, options, screen: [width, height], how, display_h: displayH, text });
    return { key, place: answer.place };
  }

  // The command line's refusal of these options.
  async message(...options) {
    return (await this.ask({ message: options })).text;
  }

  close() {
    this.python.stdin.end();
  }
}

// ---------------------------------------------------------------- the browsers

const kChromiumFlags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--force-color-profile=srgb', '--hide-scrollbars'];

// Recorded for the tests by a script that runs before the page's own: every
// frame the page puts on the canvas (its size, and whether it was all black),
// and the module's memory.
const kRecorder = `(() => {
  window.__frames = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image) {
    const d = image.data;
    let black = true;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) { black = false; break; }
    window.__frames.push({ width: image.width, height: image.height, black });
    return put.apply(this, arguments);
  };
  if (typeof WebAssembly === 'object') {
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function () {
      return instantiate.apply(this, arguments).then((made) => {
        window.__memory = (made.instance || made).exports.memory;
        return made;
      });
    };
  }
})();`;

// One headless browser of `kind` at device pixel ratio `ratio` (the real one:
// a command-line flag for chromium, a preference for firefox).
export async function launch(kind, { ratio = 1, width = 1280, height = 960, args = [], prefs = {} } = {}) {
  check(kind in kBrowsers, `no browser called ${kind}; there are ${Object.keys(kBrowsers).join(' and ')}`);
  let browser;
  if (kind === 'chromium') {
    const flags = [...kChromiumFlags, `--window-size=${width},${height}`, `--force-device-scale-factor=${ratio}`, ...args];
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: kBrowsers.chromium, headless: false, args: flags, defaultViewport: null });
  } else {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: kBrowsers.firefox, protocol: 'webDriverBiDi', headless: true,
      args: [`--width=${width}`, `--height=${height}`, ...args], defaultViewport: null,
      // The headless screen, which full screen fills, is the window's size.
      env: { ...process.env, MOZ_HEADLESS_WIDTH: String(width), MOZ_HEADLESS_HEIGHT: String(height) },
      extraPrefsFirefox: { 'layout.css.devPixelsPerPx': String(ratio), ...prefs },
    });
  }
  return new Browser(kind, browser, ratio);
}

export class Browser {
  constructor(kind, browser, ratio) {
    this.kind = kind;
    this.browser = browser;
    this.ratio = ratio;
  }

  async version() {
    return this.browser.version();
  }

  // A new tab (in `context`, a browser context, if given), with the recorder installed.
  async tab({ record = true, context = null } = {}) {
    const page = await (context || this.browser).newPage();
    const tab = new Tab(this, page);
    if (record) await page.evaluateOnNewDocument(kRecorder);
    if (this.kind === 'chromium') tab.cdp = await page.createCDPSession();
    return tab;
  }

  async close() {
    await this.browser.close().catch(() => {});
  }
}

let shots = 0;

export class Tab {
  constructor(browser, page) {
    this.browser = browser;
    this.page = page;
    this.problems = [];
    page.on('console', (m) => {
      // Offline, the browser itself may fail to fetch the manifest's icons, which the page never loads.
      if (/\/icon-\d+\.png$/.test(m.location().url || '') || /icon from the Manifest/.test(m.text())) return;
      if (m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning') this.problems.push(`${m.type()}: ${m.text()}`);
    });
    page.on('pageerror', (e) => this.problems.push(`uncaught: ${e.message || e}`));
  }

  get kind() {
    return this.browser.kind;
  }

  async open(url) {
    await this.page.goto(url, { waitUntil: 'load' });
  }

  js(f, ...args) {
    return this.page.evaluate(f, ...args);
  }

  // Waits until the page's expression `condition` is true.
  async wait(condition, what, timeout = 20000) {
    try {
      await this.page.waitForFunction(condition, { timeout, polling: 20 });
    } catch (e) {
      throw new Failure(`timed out waiting for ${what}`);
    }
  }

  waitForPicture() {
    return this.wait("performance.getEntriesByName('zirlep3-picture').length > 0", 'the first picture');
  }

  async waitForEnd() {
    await this.wait("!document.getElementById('note') || !document.getElementById('note').hidden", 'the end of the run');
    return this.js(() => document.body.innerText.trim());
  }

  // The viewport as width x height CSS pixels at the real device pixel ratio.
  async viewport(width, height) {
    if (this.cdp) {
      // The screen is the viewport's size, so full screen keeps it.
      await this.cdp.send('Emulation.setDeviceMetricsOverride',
        { width, height, deviceScaleFactor: 0, mobile: false, screenWidth: width, screenHeight: height });
    } else {
      await this.page.setViewport({ width, height });
    }
    const got = await this.js(() => [innerWidth, innerHeight]);
    check(got[0] === width && got[1] === height, `the viewport is ${got[0]}x${got[1]}, not ${width}x${height}`);
  }

  // The browser's device emulation: width x height CSS pixels at `ratio`.
  async emulate(width, height, ratio) {
    if (this.cdp) {
      await this.cdp.send('Emulation.setDeviceMetricsOverride',
        { width, height, deviceScaleFactor: ratio, mobile: false, screenWidth: width, screenHeight: height });
    } else {
      await this.page.setViewport({ width, height, deviceScaleFactor: ratio });
    }
    const got = await this.js(() => devicePixelRatio);
    check(got === ratio, `the emulated device pixel ratio is ${got}, not ${ratio}`);
  }

  // The viewport in device pixels (puppeteer's own screenshot in chromium is
  // at CSS size under device emulation).
  async screenshot(file) {
    if (this.cdp) {
      const { data } = await this.cdp.send('Page.captureScreenshot', { format: 'png' });
      fs.writeFileSync(file, Buffer.from(data, 'base64'));
    } else {
      await this.page.screenshot({ path: file });
    }
  }

  // Takes screenshots until one shows the expected picture; the timeout only
  // keeps a broken page from hanging the test.
  async expectScreen(pictures, expected, name, timeout = 10000) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const file = path.join(pictures.folder, `shot-${process.pid}-${shots++}.png`);
      await this.screenshot(file);
      const { problem } = await pictures.ask({ compare: expected.key, png: file, name: `${this.kind}-${name}` });
      fs.rmSync(file, { force: true });
      if (!problem) return;
      check(Date.now() < deadline, problem);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // The canvas's backing store as RGBA bytes, read through a copy, so the
  // page's own canvas is never read back.
  async canvasPixels() {
    const [width, data] = await this.js(() => {
      const c = document.getElementById('screen');
      const copy = document.createElement('canvas');
      [copy.width, copy.height] = [c.width, c.height];
      const context = copy.getContext('2d');
      context.drawImage(c, 0, 0);
      const d = context.getImageData(0, 0, c.width, c.height).data;
      let s = '';
      for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode.apply(null, d.subarray(i, i + 0x8000));
      return [c.width, btoa(s)];
    });
    return { width, rgba: Buffer.from(data, 'base64') };
  }

  // The canvas's backing store, pixel for pixel, equals the expected picture.
  async expectCanvas(pictures, expected, name) {
    const { width, rgba } = await this.canvasPixels();
    const file = path.join(pictures.folder, `canvas-${process.pid}-${shots++}.rgba`);
    fs.writeFileSync(file, rgba);
    const { problem } = await pictures.ask({ compare: expected.key, rgba: file, width, name: `${this.kind}-${name}-canvas` });
    fs.rmSync(file, { force: true });
    check(!problem, problem);
  }

  async close() {
    await this.page.close().catch(() => {});
  }
}

export function outputFolder(name) {
  const folder = path.join(process.env.ZIRLEP3_WEB_TEST_OUT || os.tmpdir(), name);
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}
