// SPDX-License-Identifier: MIT
// The page around the picture: the canvas, sized in device pixels; the keys,
// queued for the program's console; full screen on a click; the line shown
// when a run has ended or failed. The picture itself comes from the module
// zirlep3-core.wasm, which this script loads and gives its imports.
'use strict';

(function () {
  // The module is fetched and compiled from the head of the page on (see
  // index.html), while the rest of it loads.
  const compiled = self.zirlep3Core || Promise.reject(new Error('no WebAssembly'));
  compiled.catch(() => {});

  const canvas = document.getElementById('screen');
  const note = document.getElementById('note');

  // Every line the page shows is one line as it looks: a control, format or
  // separator character (a right-to-left override, a zero-width space, a line
  // separator) is shown as its escape, as the program writes one.
  const kHidden = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu;
  const hex = (n, digits) => n.toString(16).padStart(digits, '0');
  const printable = (lines) => lines.split('\n').map((line) => line.replace(kHidden, (c) => {
    const n = c.codePointAt(0);
    return n > 0xffff ? `\\U${hex(n, 8)}` : `\\u${hex(n, 4)}`;
  })).join('\n');

  // The two lines the program writes when graphics cannot be opened, and nothing else.
  function showOnly(text) {
    const pre = document.createElement('pre');
    pre.textContent = printable(text);
    document.body.replaceChildren(pre);
    state = 'stopped';
  }
  const kGraphicsError = 'Graphics error : \nProgram Aborted ...';

  let state = 'loading';  // then 'running', 'ended', 'failed', or 'stopped' for good
  const context = canvas.getContext ? canvas.getContext('2d', { alpha: false }) : null;
  const frame = document.createElement('canvas');  // the picture before it is scaled
  const frameContext = context && frame.getContext('2d');
  if (typeof WebAssembly !== 'object' || !context) {
    showOnly(kGraphicsError);
    return;
  }

  // ---- the console's keys, as the program reads them (see web_screen.cpp)
  const kEventRedraw = -1, kEventWake = 0, kEventBackspace = 8, kEventEnter = 13;
  const events = [];  // {code, keystroke}
  let waiter = null;  // resolves the program's pending wait for an event
  let breakRequested = false;

  function post(code, keystroke) {
    events.push({ code, keystroke });
    if (waiter) {
      const wake = waiter;
      waiter = null;
      wake(events.shift().code);
    }
  }

  const kModifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'CapsLock', 'NumLock',
    'ScrollLock', 'Fn', 'FnLock', 'Hyper', 'Super', 'Symbol', 'SymbolLock']);

  function isBreak(e) {
    return e.key === 'Cancel' || (e.ctrlKey && (e.key === 'Pause' || e.code === 'Pause' || e.key === 'c' || e.key === 'C'));
  }

  addEventListener('keydown', (e) => {
    if (state !== 'running') return;
    if (isBreak(e)) {
      e.preventDefault();
      breakRequested = true;
      post(kEventWake, !e.repeat);
      return;
    }
    let code = -2;  // a key that types nothing
    if (e.key === 'Enter' || e.key === 'Escape') code = kEventEnter;
    else if (e.key === 'Backspace') code = kEventBackspace;
    else if (e.key.length === 1 && !e.metaKey && !(e.ctrlKey && !e.altKey)) code = e.key.charCodeAt(0);
    // Keys that type or edit belong to the console; the browser keeps the rest (F5, F11, ...).
    if (code !== -2) e.preventDefault();
    post(code === -2 ? kEventWake : code, !e.repeat && !kModifiers.has(e.key));
  });

  // ---- the canvas: its backing store is the device pixels it covers
  let measured;
  const firstMeasure = new Promise((resolve) => { measured = resolve; });

  // The canvas is black until something is drawn on it: with no alpha, a
  // new or resized one shows black. Left untouched, it costs the browser
  // nothing to show, which matters before the first picture.
  let drawn = false;
  function blank() {
    if (!drawn) return;
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    drawn = false;
  }

  function resize(width, height) {
    width = Math.max(1, width);
    height = Math.max(1, height);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      drawn = false;
      if (state === 'running') post(kEventRedraw, false);
    }
    measured();
  }

  // The exact device-pixel size where the browser reports it; else the CSS
  // size times devicePixelRatio, watched for changes of that ratio (zoom,
  // another monitor). Under a browser's device emulation the device-pixel box
  // comes in CSS pixels while the ratio is the emulated one: then the CSS size
  // times the ratio is the truth.
  let exact = false;
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    const device = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    const css = entry.contentBoxSize && entry.contentBoxSize[0];
    if (device && !(devicePixelRatio !== 1 && css && device.inlineSize === css.inlineSize &&
                    device.blockSize === css.blockSize)) {
      exact = true;
      resize(device.inlineSize, device.blockSize);
    } else {
      exact = false;
      measureByRatio();
    }
  });
  function measureByRatio() {
    const r = canvas.getBoundingClientRect();
    resize(Math.round(r.width * devicePixelRatio), Math.round(r.height * devicePixelRatio));
  }
  // At a device pixel ratio of 1 a CSS pixel is a device pixel, and the
  // canvas, at the viewport's corner, covers whole ones: the first picture
  // need not wait for the observer's first report, a frame later.
  if (devicePixelRatio === 1) resize(canvas.clientWidth, canvas.clientHeight);
  try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch (e) {
    observer.observe(canvas);
  }
  (function watchRatio() {
    matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
      if (!exact) measureByRatio();
      watchRatio();
    }, { once: true });
  })();

  // ---- the module: its memory, its waits, its calls
  let core = null;  // the exports of the running instance
  let firstPicture = true;

  const bytes = () => new Uint8Array(core.memory.buffer);
  const words = () => new Uint32Array(core.memory.buffer);
  const text = (address) => {
    const all = bytes();
    return new TextDecoder().decode(all.subarray(address, all.indexOf(0, address)));
  };

  // A wait suspends the module's call (Asyncify): the import starts an
  // unwind and the call returns; when the promise settles, the call is made
  // again and rewinds to the import, which then returns the promise's value.
  const kAsyncStack = 16384;
  let asyncData = 0;
  let pending = null;
  let resumed;
  const waits = (f) => (...args) => {
    if (core.asyncify_get_state() === 2) {
      core.asyncify_stop_rewind();
      return resumed;
    }
    const value = f(...args);
    if (!(value instanceof Promise)) return value;
    pending = value;
    const w = words();
    w[asyncData / 4] = asyncData + 8;
    w[asyncData / 4 + 1] = asyncData + 8 + kAsyncStack;
    core.asyncify_start_unwind(asyncData);
    return 0;
  };
  async function callWaiting(f, ...args) {
    let result = f(...args);
    while (pending) {
      core.asyncify_stop_unwind();
      const promise = pending;
      pending = null;
      resumed = await promise;
      core.asyncify_start_rewind(asyncData);
      result = f(...args);
    }
    return result;
  }

  const kBadFile = 8;  // WASI's EBADF: the module has no files
  const imports = {
    page: {
      canvas_width: () => canvas.width,
      canvas_height: () => canvas.height,
      // Rows [top, top + rows) of the picture, or all of it on a cleared
      // canvas, repeated by the whole-number scale: drawn unsmoothed from a
      // canvas of the picture's size, every pixel becomes a square of whole
      // device pixels.
      present(pixels, width, height, x, y, scale, top, rows) {
        const image = new ImageData(new Uint8ClampedArray(core.memory.buffer, pixels, width * height * 4), width, height);
        if (rows === height) blank();
        drawn = true;
        if (scale === 1) {
          context.putImageData(image, x, y, 0, top, width, rows);
        } else {
          if (frame.width !== width || frame.height !== height) [frame.width, frame.height] = [width, height];
          frameContext.putImageData(image, 0, 0, 0, top, width, rows);
          context.imageSmoothingEnabled = false;
          context.drawImage(frame, 0, top, width, rows, x, y + top * scale, width * scale, rows * scale);
        }
        if (firstPicture) {
          firstPicture = false;
          performance.mark('zirlep3-picture');
          later();
        }
      },
      break_requested: () => (breakRequested ? 1 : 0),
      events_waiting: () => events.length,
      next_event: waits(() => {
        if (events.length) return events.shift().code;
        return new Promise((resolve) => { waiter = resolve; });
      }),
      // A key counts as waiting when it arrived before the next frame; a
      // hidden page has no frames, and there the timer answers instead.
      key_after_frame: waits(() => new Promise((resolve) => {
        let answered = false;
        const answer = () => {
          if (answered) return;
          answered = true;
          resolve(events.some((e) => e.keystroke) ? 1 : 0);
        };
        requestAnimationFrame(answer);
        setTimeout(answer, 250);
      })),
      local_date() {
        const d = new Date();
        return ((d.getFullYear() * 100 + d.getMonth() + 1) * 100 + d.getDate()) * 10 + d.getDay();
      },
    },
    env: { emscripten_notify_memory_growth() {}, __syscall_stat64: () => -52 },
    wasi_snapshot_preview1: {
      proc_exit(status) { throw new Error(`exit ${status}`); },
      environ_sizes_get(count, size) {
        words()[count / 4] = 0;
        words()[size / 4] = 0;
        return 0;
      },
      environ_get: () => 0,
      fd_fdstat_get: () => kBadFile,
      fd_read: () => kBadFile,
      fd_write: () => kBadFile,
      fd_seek: () => kBadFile,
      fd_close: () => kBadFile,
    },
  };

  async function instantiate() {
    const instance = await WebAssembly.instantiate(await compiled, imports);
    core = instance.exports;
    core._initialize();
    asyncData = core.malloc(8 + kAsyncStack);
  }

  // ---- runs
  function start() {
    state = 'running';
    events.length = 0;
    breakRequested = false;
    note.hidden = true;
    blank();
    const query = new TextEncoder().encode(location.search + '\0');
    const address = core.malloc(query.length);
    bytes().set(query, address);
    callWaiting(core.zirlep3_web_run, address).then((status) => {
      core.free(address);
      finish(status);
    }, failed);
  }

  function tell(...lines) {
    waiter = null;
    events.length = 0;
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    blank();
    note.textContent = printable(lines.join('\n'));
    note.hidden = false;
  }

  function finish(status) {
    const message = text(core.zirlep3_web_message()).replace(/\n$/, '');
    // A bad query or graphics that could not be opened: the program's own lines only.
    if (status !== 0 && status !== 255) {
      showOnly(message);
      return;
    }
    state = 'ended';
    tell(`The run ended with status ${status}. Click to run again.`);
  }

  // The run stopped in the middle (no memory for the picture): its line, as
  // the program writes it, and a new instance for the next try, since the
  // stopped one is left in the middle of its call.
  function failed() {
    let line = '';
    try {
      line = text(core.zirlep3_web_message()).replace(/\n$/, '');
    } catch (e) {}
    core = null;
    pending = null;
    state = 'failed';
    tell(line || 'zirlep3: the run stopped', 'Click to try again.');
  }

  function tryAgain() {
    state = 'loading';
    note.hidden = true;
    instantiate().then(start, () => showOnly(kGraphicsError));
  }

  // A click or a tap toggles full screen while the picture is shown, and starts
  // a new run after one has ended.
  document.addEventListener('click', () => {
    if (state === 'ended') {
      start();
    } else if (state === 'failed') {
      tryAgain();
    } else if (state === 'running') {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
    }
  });

  // What can wait for the first picture: the offline copy.
  function later() {
    if ('serviceWorker' in navigator && location.protocol !== 'file:')
      setTimeout(() => navigator.serviceWorker.register('sw.js').catch(() => {}), 0);
  }

  Promise.all([instantiate(), firstMeasure]).then(() => {
    performance.mark('zirlep3-ready');
    start();
  }, () => showOnly(kGraphicsError));
})();
