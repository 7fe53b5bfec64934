// The page around the PC: the canvas, the keyboard, the speaker, the text
// screen, drive C: (kept in the browser's IndexedDB) and the end of a run.
// The module (pcbox.js) calls Module.pcbox; this file sets it up first.
'use strict';

var Module = (function () {
  const DRIVE = '/c';
  const SAMPLES = '/samples';
  const SYNC_EVERY_MS = 700;

  const root = document.getElementById('pcbox');
  const canvas = document.getElementById('screen');
  const screenBox = document.getElementById('screen-box');
  const context = canvas.getContext('2d', { alpha: false });
  const frame = context.createImageData(canvas.width, canvas.height);
  const textScreen = document.getElementById('text-screen');
  const statusLine = document.getElementById('status');
  const driveTable = document.querySelector('#drive-files tbody');
  const driveMessage = document.getElementById('drive-message');
  const printerLine = document.getElementById('printer');
  const errors = [];

  // ---- the screen: the largest 4:3 that fits, as the window draws it
  function fitScreen() {
    const w = screenBox.clientWidth;
    const h = screenBox.clientHeight;
    const width = Math.min(w, Math.floor(h * 4 / 3));
    canvas.style.width = width + 'px';
    canvas.style.height = Math.floor(width * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fitScreen);
  fitScreen();

  function showFrame(rgba, width, height) {
    if (width !== frame.width || height !== frame.height) return;
    frame.data.set(rgba);
    context.putImageData(frame, 0, 0);
    if (root.dataset.state === 'loading') root.dataset.state = 'running';
  }

  function showText(lines, graphics) {
    textScreen.textContent = lines;
    textScreen.dataset.mode = graphics ? 'graphics' : 'text';
  }

  function showWaiting(waiting) {
    if (waiting) root.dataset.waiting = 'keys';
    else delete root.dataset.waiting;
  }

  function showProgram(name) {
    const program = name && name !== 'COMMAND' ? name : '';
    document.title = program ? 'pcbox - ' + program : 'pcbox';
    root.dataset.program = program;
  }

  // ---- keys: KeyboardEvent.code in order (and pasted text), taken by the run at its next safe point
  const keys = [];
  const held = new Set();
  let wakeRun = null;

  function wake() {
    if (wakeRun) wakeRun();
  }

  // Keys go to the PC while its screen has the focus; elsewhere the page keeps them
  // (copying from the text screen, the file picker, the buttons).
  function typingOnPc() {
    return document.activeElement === canvas;
  }

  document.addEventListener('keydown', (event) => {
    if (!typingOnPc()) return;
    // Ctrl+Shift+V is the page's own: the browser pastes, and the text is typed (as in the window).
    if (event.ctrlKey && event.shiftKey && !event.altKey && event.code === 'KeyV') return;
    // Ctrl+Shift+F1 leaves the screen for the rest of the page, which Tab (the PC's key) cannot.
    if (event.ctrlKey && event.shiftKey && !event.altKey && event.code === 'F1') {
      event.preventDefault();
      releaseHeldKeys();
      document.getElementById('add-files').focus();
      return;
    }
    event.preventDefault();
    startSound();
    held.add(event.code);
    keys.push({ code: event.code, pressed: true, ctrl: event.ctrlKey });
    wake();
  });
  document.addEventListener('keyup', (event) => {
    // Only keys pressed on the screen go up on it; leaving the screen lets go of them all.
    if (!held.has(event.code)) return;
    if (typingOnPc()) event.preventDefault();
    held.delete(event.code);
    keys.push({ code: event.code, pressed: false, ctrl: event.ctrlKey });
    wake();
  });
  document.addEventListener('paste', (event) => {
    if (!typingOnPc() || !event.clipboardData) return;
    const text = event.clipboardData.getData('text/plain');
    if (!text) return;
    event.preventDefault();
    keys.push({ text: text });
    wake();
  });
  function releaseHeldKeys() {
    for (const code of held) keys.push({ code: code, pressed: false, ctrl: false });
    held.clear();
    wake();
  }
  window.addEventListener('blur', releaseHeldKeys);
  canvas.addEventListener('blur', releaseHeldKeys);
  canvas.addEventListener('pointerdown', () => { canvas.focus(); startSound(); });

  function nextInput() {
    return keys.shift() || null;
  }

  // Gives the browser its turn: until the time is up or a key arrives. A zero wait
  // goes through a message, which timers would stretch to 4 ms.
  const turns = new MessageChannel();
  const turnWaiters = [];
  turns.port1.onmessage = () => { const resume = turnWaiters.shift(); if (resume) resume(); };

  function wait(milliseconds) {
    return new Promise((resolve) => {
      if (keys.length > 0 || milliseconds <= 0) {
        turnWaiters.push(resolve);
        turns.port2.postMessage(0);
        return;
      }
      const timer = setTimeout(done, milliseconds);
      function done() {
        clearTimeout(timer);
        wakeRun = null;
        resolve();
      }
      wakeRun = done;
    });
  }

  // ---- the speaker: a square wave, started at the first key or click (browsers ask for one)
  let sound = null;
  let toneHz = 0;
  const tones = [];

  function startSound() {
    if (sound) {
      if (sound.context.state === 'suspended') sound.context.resume();
      return;
    }
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    try {
      const audio = new AudioContextClass();
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.type = 'square';
      gain.gain.value = 0;
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start();
      sound = { context: audio, oscillator: oscillator, gain: gain };
      applyTone();
    } catch (e) {
      sound = null;  // no sound here; the PC runs on silent
    }
  }

  function applyTone() {
    if (!sound) return;
    const at = sound.context.currentTime;
    if (toneHz > 0 && toneHz < sound.context.sampleRate / 2) {
      sound.oscillator.frequency.setValueAtTime(toneHz, at);
      sound.gain.gain.setValueAtTime(0.05, at);
    } else {
      sound.gain.gain.setValueAtTime(0, at);
    }
  }

  function playTone(frequency) {
    toneHz = frequency;
    root.dataset.tone = String(frequency);
    applyTone();
  }

  // Each tone as it ends, as the tone log has it.
  function tonePlayed(frequency, ticks) {
    tones.push({ frequency: frequency, ticks: ticks });
  }

  // ---- drive C:
  function dosName(path) {
    return path.split('/').join('\\');
  }

  function listDrive() {
    const files = [];
    function walk(dir, prefix) {
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = dir + '/' + name;
        const stat = FS.stat(full);
        if (FS.isDir(stat.mode)) walk(full, prefix + name + '/');
        else files.push({ path: full, name: prefix + name, size: stat.size, time: stat.mtime.getTime() });
      }
    }
    walk(DRIVE, '');
    files.sort((a, b) => a.name.toUpperCase() < b.name.toUpperCase() ? -1 : a.name.toUpperCase() > b.name.toUpperCase() ? 1 : 0);
    return files;
  }

  function download(path, name) {
    const blob = new Blob([FS.readFile(path)], { type: 'application/octet-stream' });
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  function downloadButton(file, label) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.setAttribute('aria-label', 'Download ' + dosName(file.name));
    button.addEventListener('click', () => download(file.path, file.name.split('/').pop()));
    return button;
  }

  let shownSignature = '';
  let storedSignature = null;

  function refreshDrive() {
    let files;
    try {
      files = listDrive();
    } catch (e) {
      return;
    }
    const signature = files.map((f) => f.name + ':' + f.size + ':' + f.time).join('|');
    if (signature !== shownSignature) {
      shownSignature = signature;
      driveTable.textContent = '';
      for (const file of files) {
        const row = driveTable.insertRow();
        row.dataset.name = dosName(file.name);
        const name = row.insertCell();
        name.textContent = dosName(file.name);
        const size = row.insertCell();
        size.className = 'size';
        size.textContent = file.size.toLocaleString('en');
        row.insertCell().appendChild(downloadButton(file, 'Download'));
      }
      const printed = files.find((f) => f.name.toUpperCase() === 'LPT1.PRN');
      printerLine.textContent = '';
      if (printed) {
        printerLine.append('LPT1.PRN, ' + printed.size.toLocaleString('en') + ' bytes of printer data ');
        printerLine.appendChild(downloadButton(printed, 'Download the printer output'));
      } else {
        printerLine.textContent = 'Nothing printed yet.';
      }
    }
    if (storedSignature !== null && signature !== storedSignature) store(signature);
  }

  // The drive's files go to IndexedDB when they change, one sync at a time.
  let storing = false;
  let storageWorks = true;
  function store(signature, then) {
    if (!storageWorks || storing) {
      if (then) setTimeout(() => store(signature, then), 50);
      return;
    }
    storing = true;
    FS.syncfs(false, (error) => {
      storing = false;
      if (error) showDriveMessage('The files could not be kept in this browser’s storage.');
      else storedSignature = signature;
      if (then) then(error);
    });
  }

  function showDriveMessage(text) {
    driveMessage.textContent = text;
  }

  function isFolder(path) {
    try {
      return FS.isDir(FS.stat(path).mode);
    } catch (e) {
      return false;
    }
  }

  async function addFiles(fileList) {
    const refused = [];
    for (const file of Array.from(fileList)) {
      const name = file.name;
      if (!name || name === '.' || name === '..' || /[\/\\\0]/.test(name) || name.length > 255) {
        refused.push(name + ' (not a file name C: can hold)');
        continue;
      }
      const path = DRIVE + '/' + name;
      if (isFolder(path)) {
        refused.push(name + ' (a folder of that name is on C:)');
        continue;
      }
      let data;
      try {
        data = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        refused.push(name + ' (could not be read)');
        continue;
      }
      // As DOS creates files: one of the same name in another case is replaced.
      for (const existing of FS.readdir(DRIVE)) {
        if (existing !== name && existing.toUpperCase() === name.toUpperCase() && !isFolder(DRIVE + '/' + existing))
          FS.unlink(DRIVE + '/' + existing);
      }
      FS.writeFile(path, data);
    }
    showDriveMessage(refused.length ? 'Not added: ' + refused.join(', ') + '.' : '');
    refreshDrive();
  }

  document.getElementById('add-files').addEventListener('change', (event) => {
    addFiles(event.target.files).then(() => { event.target.value = ''; });
  });
  document.addEventListener('dragover', (event) => {
    if (!event.dataTransfer || !Array.from(event.dataTransfer.types).includes('Files')) return;
    event.preventDefault();
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.target === document.documentElement || !event.relatedTarget) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dropping');
    if (!event.dataTransfer || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    addFiles(event.dataTransfer.files);
  });

  function removeAll(dir) {
    for (const name of FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const full = dir + '/' + name;
      if (isFolder(full)) {
        removeAll(full);
        FS.rmdir(full);
      } else {
        FS.unlink(full);
      }
    }
  }

  document.getElementById('clear-drive').addEventListener('click', () => {
    if (!window.confirm('Remove every file of drive C: from this browser, put the samples back and start again?')) return;
    try {
      removeAll(DRIVE);
    } catch (e) {
      showDriveMessage('The files could not be removed.');
      return;
    }
    // The next start finds C: empty and lays the samples out again.
    store('', () => location.reload());
  });

  function copyTree(from, to) {
    for (const name of FS.readdir(from)) {
      if (name === '.' || name === '..') continue;
      const source = from + '/' + name;
      const target = to + '/' + name;
      if (isFolder(source)) {
        FS.mkdir(target);
        copyTree(source, target);
      } else {
        FS.writeFile(target, FS.readFile(source));
      }
    }
  }

  function prepareDrive() {
    FS.mkdir(DRIVE);
    try {
      FS.mount(IDBFS, {}, DRIVE);
    } catch (e) {
      storageWorks = false;
    }
    if (!storageWorks) return;
    addRunDependency('pcbox-drive');
    FS.syncfs(true, (error) => {
      if (error) {
        storageWorks = false;
        showDriveMessage('This browser keeps no files for the page: what you add or the programs write is lost at a reload.');
      }
      removeRunDependency('pcbox-drive');
    });
  }

  function layOutSamples() {
    const empty = FS.readdir(DRIVE).every((name) => name === '.' || name === '..');
    if (empty) copyTree(SAMPLES, DRIVE);
    storedSignature = '';
    refreshDrive();
    setInterval(refreshDrive, SYNC_EVERY_MS);
    window.addEventListener('pagehide', refreshDrive);
    canvas.focus();
  }

  // ---- the end of a run
  function runEnded(program, status) {
    refreshDrive();
    releaseHeldKeys();
    playTone(0);
    const started = root.dataset.state !== 'loading';
    root.dataset.state = 'ended';
    root.dataset.exitStatus = String(status);
    let line;
    if (!started) line = 'Nothing ran:';
    else if (program) line = program + ' ended with exit code ' + status + '.';
    else line = 'The session ended with exit code ' + status + '.';
    if (errors.length) line += ' ' + errors.join(' ');
    statusLine.textContent = line + ' ';
    const again = document.createElement('button');
    again.type = 'button';
    again.textContent = 'Start again';
    again.addEventListener('click', () => location.reload());
    statusLine.appendChild(again);
  }

  const page = {
    wait: wait,
    nextInput: nextInput,
    showFrame: showFrame,
    showText: showText,
    playTone: playTone,
    tonePlayed: tonePlayed,
    showProgram: showProgram,
    showWaiting: showWaiting,
    runEnded: runEnded,
    tones: tones,
  };
  window.pcboxPage = page;

  return {
    pcbox: page,
    preRun: [prepareDrive],
    onRuntimeInitialized: function () {
      layOutSamples();
      statusLine.textContent = 'Click the screen (or tab to it) to type on the PC; Ctrl+Shift+F1 leaves it.';
    },
    print: (line) => console.log(line),
    printErr: (line) => {
      console.warn(line);
      errors.push(line);
    },
    onAbort: (what) => {
      root.dataset.state = 'ended';
      statusLine.textContent = 'The PC stopped: ' + what;
    },
  };
})();
