// SPDX-License-Identifier: MIT
// The page around the picture: the canvas, sized in device pixels; the keys,
// queued for the program's console; full screen on a click; the line shown
// when a run has ended. The picture itself comes from zirlep3-core.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const note = document.getElementById('note');

  // The two lines the program writes when graphics cannot be opened, and nothing else.
  function showOnly(text) {
    const pre = document.createElement('pre');
    pre.textContent = text;
    document.body.replaceChildren(pre);
    state = 'stopped';
  }
  const kGraphicsError = 'Graphics error : \nProgram Aborted ...';

  let state = 'loading';  // then 'running', 'ended', or 'stopped' for good
  const context = canvas.getContext ? canvas.getContext('2d', { alpha: false }) : null;
  if (typeof WebAssembly !== 'object' || !context || typeof createZirlep3 !== 'function') {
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

  window.addEventListener('keydown', (e) => {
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

  function blank() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
  }

  function resize(width, height) {
    width = Math.max(1, width);
    height = Math.max(1, height);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      blank();
    }
    if (state === 'running') post(kEventRedraw, false);
    measured();
  }

  function measureByRatio() {
    const r = canvas.getBoundingClientRect();
    resize(Math.round(r.width * devicePixelRatio), Math.round(r.height * devicePixelRatio));
  }

  // The exact device-pixel size where the browser reports it; else the CSS
  // size times devicePixelRatio, watched for changes of that ratio (zoom,
  // another monitor).
  let exact = false;
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    if (entry.devicePixelContentBoxSize) {
      exact = true;
      resize(entry.devicePixelContentBoxSize[0].inlineSize, entry.devicePixelContentBoxSize[0].blockSize);
    } else {
      measureByRatio();
    }
  });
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

  // ---- what the program calls (Module.page)
  let firstPicture = true;
  const page = {
    width: () => canvas.width,
    height: () => canvas.height,
    // Rows [top, top + rows) of the picture, or all of it on a cleared canvas.
    present(image, x, y, top, rows) {
      if (rows === image.height) {
        blank();
        context.putImageData(image, x, y);
      } else {
        context.putImageData(image, x, y, 0, top, image.width, rows);
      }
      if (firstPicture) {
        firstPicture = false;
        performance.mark('zirlep3-picture');
      }
    },
    breakRequested: () => breakRequested,
    eventsWaiting: () => events.length,
    nextEvent() {
      if (events.length) return Promise.resolve(events.shift().code);
      return new Promise((resolve) => { waiter = resolve; });
    },
    // A hidden page has no frames; there the timer answers instead.
    keyAfterFrame() {
      return new Promise((resolve) => {
        let answered = false;
        const answer = () => {
          if (answered) return;
          answered = true;
          resolve(events.some((e) => e.keystroke));
        };
        requestAnimationFrame(answer);
        setTimeout(answer, 250);
      });
    },
  };

  // ---- runs
  let core = null;

  function start() {
    state = 'running';
    events.length = 0;
    breakRequested = false;
    note.hidden = true;
    blank();
    core.ccall('zirlep3_web_run', 'number', ['string'], [location.search], { async: true })
      .then(finish, () => showOnly(kGraphicsError));
  }

  function finish(status) {
    waiter = null;
    events.length = 0;
    const message = core.UTF8ToString(core._zirlep3_web_message()).replace(/\n$/, '');
    // A bad query or graphics that could not be opened: the program's own lines only.
    if (status !== 0 && status !== 255) {
      showOnly(message);
      return;
    }
    state = 'ended';
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    blank();
    note.textContent = `The run ended with status ${status}. Click to run again.`;
    note.hidden = false;
  }

  // A click or a tap toggles full screen while the picture is shown, and starts
  // a new run after one has ended.
  document.addEventListener('click', () => {
    if (state === 'ended') {
      start();
    } else if (state === 'running') {
      if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
    }
  });

  Promise.all([createZirlep3({ page }), firstMeasure]).then(([module]) => {
    performance.mark('zirlep3-ready');
    core = module;
    start();
  }, () => showOnly(kGraphicsError));
})();
