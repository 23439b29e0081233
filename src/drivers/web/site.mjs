// SPDX-License-Identifier: MIT
// Puts the page together in the site folder, next to the module the link
// wrote there: the page's files, the web app manifest with icons that the
// module itself draws (run here under node, as the page runs it), and the
// offline copy's worker, stamped with a digest of the files. Then prints
// each file's gzip -9 size and fails when what a first visit fetches (the
// page's files and the icon of the install prompt) passes the budget.
// Beside the site folder it writes the page as one file, zirlep3.html, with
// its script and the module inlined, that a browser opens from the disk.
//   node site.mjs SOURCE_FOLDER SITE_FOLDER BUDGET_KIB [ONE_FILE_BUDGET_KIB]
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const [source, site, budgetText, oneFileBudgetText = '60'] = process.argv.slice(2);
const budget = Number(budgetText) * 1024;
const kCore = 'zirlep3-core.wasm';
const kIconDate = '1991-03-05';

function fail(message) {
  console.error(`site.mjs: ${message}`);
  process.exit(1);
}

// Scripts go out minified by Debian's terser, which finds its own modules
// through NODE_PATH when the machine's node is not Debian's.
function minify(text) {
  return execFileSync('terser', ['--compress', '--mangle', '--comments', '/SPDX-License-Identifier/'], {
    input: text, encoding: 'utf8', env: { ...process.env, NODE_PATH: ['/usr/share/nodejs', process.env.NODE_PATH].filter(Boolean).join(':') },
  });
}

fs.copyFileSync(path.join(source, 'index.html'), path.join(site, 'index.html'));
fs.writeFileSync(path.join(site, 'page.js'), minify(fs.readFileSync(path.join(source, 'page.js'), 'utf8')));
const core = fs.readFileSync(path.join(site, kCore));
const module = new WebAssembly.Module(core);

// Every import the module asks for must be one page.js gives it.
const pageScript = fs.readFileSync(path.join(source, 'page.js'), 'utf8');
for (const { module: from, name } of WebAssembly.Module.imports(module)) {
  if (!new RegExp(`\\b${name}\\b\\s*[:(]`).test(pageScript)) fail(`${kCore} imports ${from}.${name}, which page.js does not give`);
}

// ---- the icons: the picture at the icon's size, as the page shows it
function draw(side) {
  let exports;
  let picture = null;
  const memory = () => exports.memory.buffer;
  const instance = new WebAssembly.Instance(module, {
    page: {
      canvas_width: () => side,
      canvas_height: () => side,
      present(pixels, width, height, x, y) {
        if (width !== side || height !== side || x !== 0 || y !== 0) fail(`the ${side} icon is placed at ${x},${y} ${width}x${height}`);
        picture = Buffer.from(new Uint8Array(memory(), pixels, width * height * 4));
      },
      break_requested: () => 0,
      events_waiting: () => 0,
      next_event: () => 13,  // Enter, answered at once: the run does not wait
      key_after_frame: () => 0,
      local_date: () => 0,
    },
    env: { emscripten_notify_memory_growth() {}, __syscall_stat64: () => -52 },
    wasi_snapshot_preview1: new Proxy({}, { get: () => () => 8 }),
  });
  exports = instance.exports;
  exports._initialize();
  const query = Buffer.from(`?size=${side}x${side}&date=${kIconDate}\0`);
  const address = exports.malloc(query.length);
  new Uint8Array(memory()).set(query, address);
  const status = exports.zirlep3_web_run(address);
  if (status !== 0 || !picture) fail(`drawing the ${side} icon ended with status ${status}`);
  return png(side, side, picture);
}

// An indexed PNG of RGBA pixels (the picture has its 16 colours at most).
function png(width, height, rgba) {
  const palette = [];
  const index = new Map();
  const raw = Buffer.alloc((width + 1) * height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const key = rgba.readUInt32BE((y * width + x) * 4) >>> 8;
      if (!index.has(key)) {
        index.set(key, index.size);
        palette.push(key >>> 16, (key >>> 8) & 255, key & 255);
      }
      raw[y * (width + 1) + 1 + x] = index.get(key);
    }
  }
  if (index.size > 256) fail(`the ${width} icon has ${index.size} colours`);
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), body])));
    return Buffer.concat([head, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 3, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header), chunk('PLTE', Buffer.from(palette)),
    chunk('IDAT', deflate(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// The pixel rows in zlib's format, by Debian's zopfli: a tenth smaller than
// zlib's best (each icon is fetched on the first visit to the page, and its
// bytes count), and still read by every PNG reader. The rows stay
// unfiltered, which packs these flat colours best.
function deflate(raw) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zirlep3-icon-'));
  try {
    const file = path.join(folder, 'rows');
    fs.writeFileSync(file, raw);
    const packed = execFileSync('zopfli', ['--zlib', '-c', file], { maxBuffer: 64 << 20 });
    if (!zlib.inflateSync(packed).equals(raw)) fail('zopfli did not give back the icon\'s rows');
    return packed;
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The PNG chunks' check (node before 22 has no zlib.crc32).
function crc32(data) {
  let c = 0xffffffff;
  for (const byte of data) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

const icons = [192, 512].map((side) => {
  const name = `icon-${side}.png`;
  fs.writeFileSync(path.join(site, name), draw(side));
  return { src: name, sizes: `${side}x${side}`, type: 'image/png', purpose: 'any' };
});

fs.writeFileSync(path.join(site, 'manifest.webmanifest'), `${JSON.stringify({
  name: 'ZIRLEP3',
  short_name: 'ZIRLEP3',
  description: 'EGA/VGA monitor test pattern',
  start_url: './',
  scope: './',
  display: 'fullscreen',
  background_color: '#000000',
  theme_color: '#000000',
  icons,
}, null, 1)}\n`);

// ---- the offline copy: what it keeps, and a digest that changes with any of it
const kept = ['index.html', 'page.js', kCore, 'manifest.webmanifest'];
const digest = createHash('sha256');
for (const name of kept) digest.update(fs.readFileSync(path.join(site, name)));
const worker = fs.readFileSync(path.join(source, 'sw.js'), 'utf8').split('\n');
worker.splice(1, 0, `const kVersion = '${digest.digest('hex').slice(0, 16)}';`,
  `const kFiles = ${JSON.stringify(['./', ...kept])};`);
fs.writeFileSync(path.join(site, 'sw.js'), minify(worker.join('\n')));

// ---- sizes: what a first visit fetches, then what only installing the app
// does. Chromium fetches the 192-pixel icon on every first visit, for its
// install prompt, so that icon counts with the page's own files.
function packed(name) {
  return execFileSync('gzip', ['-9', '-n', '-c', path.join(site, name)], { maxBuffer: 64 << 20 }).length;
}
const kFirstVisit = ['index.html', 'page.js', kCore, 'manifest.webmanifest', 'sw.js', 'icon-192.png'];
let total = 0;
console.log('A first visit\'s files (gzip -9):');
for (const name of kFirstVisit) {
  const size = packed(name);
  total += size;
  console.log(`  ${name.padEnd(22)} ${String(fs.statSync(path.join(site, name)).size).padStart(7)} bytes, ${String(size).padStart(6)} gzip -9`);
}
const verdict = total <= budget ? 'within' : 'OVER';
console.log(`  ${'all'.padEnd(22)} ${(total / 1024).toFixed(1).padStart(13)} KiB gzip -9: ${verdict} the ${budgetText} KiB budget`);
for (const { src } of icons.filter(({ src }) => !kFirstVisit.includes(src)))
  console.log(`  ${src.padEnd(22)} ${String(packed(src)).padStart(21)} gzip -9, fetched only to install the app`);
if (total > budget) fail(`a first visit's files are ${(total / 1024).toFixed(1)} KiB gzip -9, past the ${budgetText} KiB budget`);

// ---- the page as one file, for file://: no manifest, no worker (a page from
// the disk registers none), the module in base64 in the first script and the
// page's script at the end of the body, where the deferred one ran.
const kOneFile = 'zirlep3.html';
const html = fs.readFileSync(path.join(source, 'index.html'), 'utf8');
const loader = `<script>
(() => {
  if (typeof WebAssembly !== 'object') return;
  const text = atob('${core.toString('base64')}');
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  self.zirlep3Core = WebAssembly.compile(bytes);
  self.zirlep3Core.catch(() => {});
})();
</script>`;
const script = fs.readFileSync(path.join(site, 'page.js'), 'utf8');
if (/<\/script/i.test(script)) fail('page.js holds </script and cannot be inlined');
const parts = [/<link rel="manifest"[^>]*>\n/, /<script>\n\(\(\) => \{\n  const core[\s\S]*?<\/script>/, /<script defer src="page.js"><\/script>/];
for (const part of parts) if (!part.test(html)) fail(`index.html no longer has ${part}, which ${kOneFile} replaces`);
const oneFile = html.replace(parts[0], '').replace(parts[1], () => loader)
  .replace(parts[2], () => `<script>\n${script.trim()}\n</script>`);
const oneFilePath = path.join(site, '..', kOneFile);
fs.writeFileSync(oneFilePath, oneFile);
const oneFileSize = execFileSync('gzip', ['-9', '-n', '-c', oneFilePath], { maxBuffer: 64 << 20 }).length;
const oneFileBudget = Number(oneFileBudgetText) * 1024;
console.log(`  ${kOneFile.padEnd(22)} ${(oneFileSize / 1024).toFixed(1).padStart(13)} KiB gzip -9: ${oneFileSize <= oneFileBudget ? 'within' : 'OVER'} its ${oneFileBudgetText} KiB budget`);
if (oneFileSize > oneFileBudget) fail(`${kOneFile} is ${(oneFileSize / 1024).toFixed(1)} KiB gzip -9, past its ${oneFileBudgetText} KiB budget`);
