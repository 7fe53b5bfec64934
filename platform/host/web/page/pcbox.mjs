// A PC in a web page: `const pc = await createPcbox(element, options)` starts one in
// the element (its screen, its keyboard, its speaker, drive C: and LPT1), and any
// number of them live on one page, each with its own drive. Options: program, args,
// keys (a key script), files ({ 'C:\\IN.ART': bytes }), paper ('letter' or 'a4'),
// storage (false: the drive lives for the visit; a name: its files are kept in the
// browser under that name, one tab at a time), samples (false: C: starts empty).
// `pc` is an EventTarget: exit (detail.status), print (a job done), tone, screen.
import createPcboxModule from './pcbox.js';

const DRIVE = '/c';
const SAMPLES = '/samples';
const TEXT_EVERY_MS = 250;     // the text screen (a live region) changes at most this often
const STORAGE_PATIENCE_MS = 4000;  // a browser storage that has not answered by then is not used
const PRINTER_FILE = 'LPT1.PRN';

// Code page 437 beyond ASCII (0x80-0xFF), and its pictures of the control codes.
const CP437_HIGH = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const TYPABLE = new Set(CP437_HIGH);
for (let c = 0x20; c < 0x7F; ++c) TYPABLE.add(String.fromCharCode(c));
for (const c of '\r\n\t\b') TYPABLE.add(c);

// The first character of `text` that the PC's keyboard cannot type, or null.
export function untypable(text) {
  for (const c of String(text)) if (!TYPABLE.has(c)) return c;
  return null;
}

function codePointName(c) {
  return 'U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0');
}

// Keys that soft keyboards send without a code.
const CODE_OF_KEY = {
  Enter: 'Enter', Backspace: 'Backspace', Tab: 'Tab', Escape: 'Escape', Delete: 'Delete',
  ArrowUp: 'ArrowUp', ArrowDown: 'ArrowDown', ArrowLeft: 'ArrowLeft', ArrowRight: 'ArrowRight',
  Home: 'Home', End: 'End', PageUp: 'PageUp', PageDown: 'PageDown',
};
const MODIFIER_CODES = ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft',
  'MetaRight'];

function element(tag, attributes, parent) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) node.setAttribute(name, value);
  if (parent) parent.appendChild(node);
  return node;
}

// The query the PC's launcher takes (as the page's address has it) for the options.
function queryOf(options) {
  if (typeof options.query === 'string') return options.query;
  const parts = [];
  const add = (name, value) => parts.push(name + '=' + encodeURIComponent(value));
  if (options.program) add('program', options.program);
  if (options.args !== undefined && options.args !== null && options.args !== '')
    add('args', Array.isArray(options.args) ? options.args.join(' ') : String(options.args));
  if (options.keys) add('keys', options.keys);
  return parts.length ? '?' + parts.join('&') : '';
}

// A DOS path ("C:\\PAINT\\X.PCX", "x.pcx", "/paint/x.pcx") as its parts on C:, or null off it.
function dosParts(dosPath) {
  let p = String(dosPath);
  const drive = /^([A-Za-z]):/.exec(p);
  if (drive) {
    if (drive[1].toUpperCase() !== 'C') return null;
    p = p.slice(2);
  }
  const parts = [];
  for (const part of p.split(/[\\/]/)) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  return parts;
}

export async function createPcbox(host, options = {}) {
  if (!(host instanceof Element)) throw new TypeError('createPcbox: the first argument is the element to hold the PC');
  const pc = new EventTarget();
  const emit = (type, detail) => pc.dispatchEvent(new CustomEvent(type, { detail: detail }));
  const storeName = options.storage ? String(options.storage) : null;
  let paper = options.paper === 'a4' ? 'a4' : 'letter';
  const withSamples = options.samples !== false;

  // ---- the elements: those the host element holds already (the project's page), or new ones
  const screenBox = host.querySelector('.pcbox-screen') || element('div', { class: 'pcbox-screen' }, host);
  const canvas = screenBox.querySelector('canvas') || element('canvas', { width: '640', height: '350', role: 'img',
    'aria-label': "The PC's screen" }, screenBox);
  const keyboard = screenBox.querySelector('textarea') || element('textarea', { autocapitalize: 'off',
    autocomplete: 'off', autocorrect: 'off', spellcheck: 'false', rows: '1', 'aria-label': "The PC's keyboard" },
  screenBox);
  const textScreen = options.textScreen || element('pre', { class: 'pcbox-text', 'aria-live': 'polite' }, host);
  if (!host.querySelector('.pcbox-screen') || screenBox.dataset.styled !== 'page') {
    // A PC embedded elsewhere brings its own few styles: the keyboard lies under the canvas.
    screenBox.style.position = screenBox.style.position || 'relative';
    screenBox.style.background = screenBox.style.background || '#000';
    Object.assign(keyboard.style, { position: 'absolute', left: '0', top: '0', width: '100%', height: '100%',
      opacity: '0', resize: 'none', border: '0', padding: '0', color: 'transparent', background: 'transparent',
      caretColor: 'transparent', fontSize: '16px' });
    canvas.style.position = 'relative';
    canvas.style.zIndex = '1';
    canvas.style.imageRendering = 'pixelated';
    if (!options.textScreen) Object.assign(textScreen.style, { position: 'absolute', width: '1px', height: '1px',
      overflow: 'hidden', clip: 'rect(0 0 0 0)', margin: '0' });
    if (!canvas.style.width) canvas.style.width = '100%';
  }
  canvas.width = 640;
  canvas.height = 350;
  const context = canvas.getContext('2d', { alpha: false });
  const frame = context.createImageData(canvas.width, canvas.height);
  const errors = [];
  let state = 'loading';
  let stopped = false;
  let Module = null;
  let FS = null;

  function showFrame(rgba, width, height) {
    if (width !== frame.width || height !== frame.height) return;
    frame.data.set(rgba);
    context.putImageData(frame, 0, 0);
    if (state === 'loading') setState('running');
  }

  function setState(next) {
    state = next;
    emit('state', { state: next });
  }

  // ---- the text screen: one node a line, so that a live region announces the lines that changed.
  const lineNodes = [];
  let pendingText = null;
  let textTimer = 0;
  let textShownAt = -1e9;
  let screenTextNow = '';
  let graphicsNow = false;

  function showText(lines, graphics) {
    const changed = lines !== screenTextNow || graphics !== graphicsNow;
    screenTextNow = lines;
    graphicsNow = graphics;
    pendingText = { lines: lines, graphics: graphics };
    const due = textShownAt + TEXT_EVERY_MS - performance.now();
    if (due <= 0) flushText();
    else if (!textTimer) textTimer = setTimeout(flushText, due);
    if (changed) emit('screen', { text: lines, graphics: graphics });
  }

  function flushText() {
    if (textTimer) clearTimeout(textTimer);
    textTimer = 0;
    if (!pendingText) return;
    const { lines, graphics } = pendingText;
    pendingText = null;
    textShownAt = performance.now();
    textScreen.dataset.mode = graphics ? 'graphics' : 'text';
    const parts = lines ? lines.split('\n').slice(0, -1).map((line) => line + '\n') : [];
    while (lineNodes.length > parts.length) lineNodes.pop().remove();
    for (let i = 0; i < parts.length; ++i) {
      if (!lineNodes[i]) {
        lineNodes[i] = document.createElement('span');
        textScreen.appendChild(lineNodes[i]);
      }
      if (lineNodes[i].textContent !== parts[i]) lineNodes[i].textContent = parts[i];
    }
  }

  let waitingForKeys = false;
  function showWaiting(waiting) {
    waitingForKeys = waiting;
    if (waiting) flushText();
    emit('waiting', { waiting: waiting });
  }

  let programNow = '';
  function showProgram(name) {
    programNow = name && name !== 'COMMAND' ? name : '';
    emit('program', { program: programNow });
  }

  let scriptLeft = 0;
  function showScriptLeft(steps) {
    scriptLeft = steps;
    emit('script', { left: steps });
  }

  function notice(text) {
    emit('notice', { text: text });
  }

  // ---- keys: by the visitor's layout for characters, by place for the rest; taken by
  // the run at its next safe point. The keyboard is a hidden text area under the
  // canvas: it takes the focus (and raises a soft keyboard on a touch screen), so
  // that text that comes without key codes (input methods, soft keyboards) arrives too.
  const keys = [];
  const held = new Map();  // the host key's code -> the code it went to the PC as
  let pcCapsLock = false;  // the PC's Caps Lock, as this side set it
  let wakeRun = null;

  function wake() {
    if (wakeRun) wakeRun();
  }

  function typingOnPc() {
    return document.activeElement === keyboard;
  }

  // Text typed as keys: refused whole, with a notice and the bell, when the PC cannot type a character of it.
  function refuse(c) {
    notice("'" + c + "' (" + codePointName(c) + ') is not in code page 437: the PC cannot type it.');
    bell();
  }

  function typeText(text, how) {
    if (!text || stopped) return false;
    const bad = untypable(text.replace(/\r\n/g, '\n'));
    if (bad !== null) {
      refuse(bad);
      return false;
    }
    // Held modifiers are let go first, or the text would arrive as Ctrl, Shift or Alt keys; held again after.
    const modifiers = MODIFIER_CODES.filter((code) => held.has(code));
    for (const code of modifiers) keys.push({ code: held.get(code), pressed: false, ctrl: false });
    keys.push(how === 'paste' ? { text: text } : { text: text, typed: true });
    for (const code of modifiers) keys.push({ code: held.get(code), pressed: true, ctrl: false });
    wake();
    soonStartSound();
    return true;
  }

  function pressCode(hostCode, pcCode, ctrl) {
    held.set(hostCode, pcCode);
    keys.push({ code: pcCode, pressed: true, ctrl: ctrl });
    wake();
    soonStartSound();
  }

  // The PC's Caps Lock follows the host's, as the key event tells it.
  function followCapsLock(event) {
    if (typeof event.getModifierState !== 'function' || event.code === 'CapsLock') return;
    const hostCaps = event.getModifierState('CapsLock');
    if (hostCaps === pcCapsLock) return;
    pcCapsLock = hostCaps;
    keys.push({ code: 'CapsLock', pressed: true, ctrl: false }, { code: 'CapsLock', pressed: false, ctrl: false });
  }

  function keyDown(event) {
    if (!typingOnPc() || stopped) return;
    // Text being composed comes as text when it is done.
    if (event.isComposing || event.keyCode === 229) return;
    // A dead key waits for the character it makes with the next key.
    if (event.key === 'Dead') return;
    if (options.onHostKey && options.onHostKey(event)) return;
    if (event.code === 'Escape' && scriptLeft > 0) {
      event.preventDefault();
      stopScript();
      return;
    }
    const code = event.code || CODE_OF_KEY[event.key];
    const altGraph = typeof event.getModifierState === 'function' && event.getModifierState('AltGraph');
    const command = !altGraph && (event.ctrlKey || event.metaKey || (event.altKey && event.code !== 'AltRight'));
    const character = typeof event.key === 'string' && [...event.key].length === 1 ? event.key : null;
    // A character key types the visitor's character; with Ctrl, Alt or the logo key,
    // and on the keypad, the key goes by its place.
    if (character && !command && !(code && code.startsWith('Numpad'))) {
      event.preventDefault();
      if (event.repeat && held.has(code)) held.delete(code);
      followCapsLock(event);
      const letter = /^[a-z]$/i.test(character) ? character.toUpperCase() : null;
      if (letter) {
        // A letter goes as the US key of that letter; Shift is held or let go around it where
        // the PC's Shift and Caps Lock would give the other case.
        const shifts = ['ShiftLeft', 'ShiftRight'].filter((c) => held.has(c));
        const upper = character !== character.toLowerCase();
        if (upper !== (pcCapsLock !== (shifts.length > 0))) {
          const around = shifts.length ? shifts.map((c) => held.get(c)) : ['ShiftLeft'];
          const down = shifts.length === 0;
          for (const c of around) keys.push({ code: c, pressed: down, ctrl: false });
          pressCode(code || 'Key' + letter, 'Key' + letter, false);
          for (const c of around) keys.push({ code: c, pressed: !down, ctrl: false });
          return;
        }
        pressCode(code || 'Key' + letter, 'Key' + letter, false);
        return;
      }
      typeText(character);
      return;
    }
    // A character without a key's place: it arrives as text (beforeinput).
    if (!code) return;
    event.preventDefault();
    followCapsLock(event);
    if (code === 'CapsLock') pcCapsLock = !pcCapsLock;
    pressCode(code, code, event.ctrlKey);
  }

  function keyUp(event) {
    // Only keys pressed on the screen go up on it; leaving the screen lets go of them all.
    const code = event.code || CODE_OF_KEY[event.key] || (event.key && /^[a-z]$/i.test(event.key) ?
      'Key' + event.key.toUpperCase() : '');
    if (!held.has(code)) return;
    if (typingOnPc()) event.preventDefault();
    const pcCode = held.get(code);
    held.delete(code);
    keys.push({ code: pcCode, pressed: false, ctrl: event.ctrlKey });
    wake();
  }

  function onPaste(event) {
    if (!typingOnPc() || !event.clipboardData) return;
    const text = event.clipboardData.getData('text/plain');
    if (!text) return;
    event.preventDefault();
    typeText(text, 'paste');
  }

  document.addEventListener('keydown', keyDown);
  document.addEventListener('keyup', keyUp);
  document.addEventListener('paste', onPaste);
  // Text from soft keyboards and input methods, typed as keys (Alt+keypad beyond ASCII).
  keyboard.addEventListener('beforeinput', (event) => {
    const type = event.inputType;
    if (type === 'insertCompositionText') return;  // typed at compositionend
    event.preventDefault();
    if (type === 'insertText' || type === 'insertReplacementText') typeText(event.data || '');
    else if (type === 'insertLineBreak' || type === 'insertParagraph') typeText('\r');
    else if (type === 'deleteContentBackward') typeText('\b');
  });
  keyboard.addEventListener('compositionend', (event) => {
    typeText(event.data || '');
    keyboard.value = '';
  });
  keyboard.addEventListener('input', () => {
    if (!keyboard.matches(':focus') || keyboard.value === '') return;
    // What a browser put in without a beforeinput is typed, and the area is emptied.
    if (!keyboard.dataset.composing) typeText(keyboard.value);
    keyboard.value = '';
  });
  keyboard.addEventListener('compositionstart', () => { keyboard.dataset.composing = '1'; });
  keyboard.addEventListener('compositionend', () => { delete keyboard.dataset.composing; });

  function releaseHeldKeys() {
    for (const pcCode of held.values()) keys.push({ code: pcCode, pressed: false, ctrl: false });
    held.clear();
    wake();
  }
  window.addEventListener('blur', releaseHeldKeys);
  keyboard.addEventListener('blur', releaseHeldKeys);
  // A click or a tap on the screen gives it the keyboard (a tap raises the soft keyboard).
  function focusScreen(event) {
    if (event && event.pointerType === 'touch') emit('touch', {});
    keyboard.focus({ preventScroll: true });
    soonStartSound();
  }
  canvas.addEventListener('pointerdown', (event) => { event.preventDefault(); focusScreen(event); });
  canvas.addEventListener('click', focusScreen);

  function stopScript() {
    keys.push({ stop: true });
    wake();
    keyboard.focus({ preventScroll: true });
  }

  function nextInput() {
    return keys.shift() || null;
  }

  // Gives the browser its turn: until the time is up or a key arrives. A zero wait
  // goes through a message, which timers would stretch to 4 ms. A stopped PC never resumes.
  const turns = new MessageChannel();
  const turnWaiters = [];
  turns.port1.onmessage = () => { const resume = turnWaiters.shift(); if (resume) resume(); };

  function wait(milliseconds) {
    return new Promise((resolve) => {
      if (stopped) return;
      if (keys.length > 0 || milliseconds <= 0) {
        turnWaiters.push(() => { if (!stopped) resolve(); });
        turns.port2.postMessage(0);
        return;
      }
      const timer = setTimeout(done, milliseconds);
      function done() {
        clearTimeout(timer);
        wakeRun = null;
        if (!stopped) resolve();
      }
      wakeRun = done;
    });
  }

  // ---- the speaker: a square wave. Browsers start sound only after a key or a
  // click; it is made then, after the key is on its way.
  let sound = null;
  let toneHz = 0;
  const tones = [];

  function soonStartSound() {
    if (sound && sound.context.state !== 'suspended') return;
    setTimeout(startSound, 0);
  }

  function startSound() {
    if (stopped) return;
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
  canvas.addEventListener('pointerdown', soonStartSound, { once: true });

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
    applyTone();
    emit('tone', { frequency: frequency });
  }

  // The page's own bell (a refused character): the PC's bell tone, for about a sixth of a second.
  let bellTimer = 0;
  function bell() {
    emit('bell', {});
    startSound();
    if (!sound) return;
    const at = sound.context.currentTime;
    sound.oscillator.frequency.setValueAtTime(800, at);
    sound.gain.gain.setValueAtTime(0.05, at);
    clearTimeout(bellTimer);
    bellTimer = setTimeout(applyTone, 160);
  }

  // Each tone as it ends, as the tone log has it.
  function tonePlayed(frequency, ticks) {
    tones.push({ frequency: frequency, ticks: ticks });
  }

  // ---- drive C: in memory (MEMFS) for the run; with a store, each file kept in
  // IndexedDB (key: its path on C:) when a program has it whole (closed, or a
  // printer job ended), deleted when it is. One tab owns the stored drive (a Web
  // Lock, or the tabs' own agreement over a BroadcastChannel where the browser has
  // no Web Locks); the others run on a copy that follows the owner's changes and
  // keep nothing until they take the drive over.
  let db = null;
  let owner = false;
  let notKept = '';  // why the files are not kept now ('' while they are)
  let mirroring = false;  // files written by the page itself: loading, or another tab's changes
  const unsaved = new Set();  // paths changed here while another tab owned the drive
  const channel = storeName && window.BroadcastChannel ? new BroadcastChannel(storeName) : null;
  const locks = navigator.locks || null;
  let jobEnds = [];  // where LPT1.PRN's jobs end, as offsets
  let printedJobs = 0;

  function driveState() {
    if (!storeName) return { state: 'memory', note: '' };
    if (notKept) return { state: 'not-kept', note: notKept };
    if (!db) return { state: 'loading', note: '' };
    return { state: owner ? 'owner' : 'elsewhere', note: !locks && !channel ?
      'This browser cannot tell its tabs of this page apart: open it in one tab only.' : '' };
  }

  function showDrive() {
    emit('drive', driveState());
  }

  let filesTimer = 0;
  function filesChanged() {
    if (!filesTimer) filesTimer = setTimeout(() => { filesTimer = 0; emit('files', {}); }, 0);
  }

  function normalise(path) {
    const parts = [];
    for (const part of String(path).split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') parts.pop();
      else parts.push(part);
    }
    return '/' + parts.join('/');
  }

  // The path on C: ("PAINT/X.PCX") of a file system path, or null off the drive.
  function onDrive(path) {
    const full = normalise(path);
    return full.startsWith(DRIVE + '/') ? full.slice(DRIVE.length + 1) : null;
  }

  function isFolder(path) {
    try {
      return FS.isDir(FS.stat(path).mode);
    } catch (e) {
      return false;
    }
  }

  function exists(path) {
    try {
      FS.stat(path);
      return true;
    } catch (e) {
      return false;
    }
  }

  function listDrive() {
    const files = [];
    function walk(dir, prefix) {
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const full = dir + '/' + name;
        const stat = FS.stat(full);
        if (FS.isDir(stat.mode)) walk(full, prefix + name + '/');
        else files.push({ path: full, name: prefix + name, size: stat.size });
      }
    }
    walk(DRIVE, '');
    const key = (f) => f.name.toUpperCase();
    files.sort((a, b) => key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0);
    return files;
  }

  // The host path of a DOS path on C:, found in any case as DOS finds it; `create` gives
  // the path for a new file (folders made, a file of the name in another case replaced).
  function hostPath(dosPath, create) {
    const parts = dosParts(dosPath);
    if (!parts || parts.length === 0) return null;
    let dir = DRIVE;
    for (let i = 0; i < parts.length; ++i) {
      const last = i === parts.length - 1;
      const found = FS.readdir(dir).find((n) => n !== '.' && n !== '..' && n.toUpperCase() === parts[i].toUpperCase());
      if (found && (!last || !create)) {
        dir += '/' + found;
        continue;
      }
      if (!create) return null;
      if (last) {
        if (found && isFolder(dir + '/' + found)) return null;
        if (found) FS.unlink(dir + '/' + found);
        return dir + '/' + parts[i];
      }
      FS.mkdir(dir + '/' + parts[i]);
      changed(onDrive(dir + '/' + parts[i]));
      dir += '/' + parts[i];
    }
    return dir;
  }

  // A file or folder of C: and everything under it, as stored entries.
  function entriesOf(rel) {
    const full = DRIVE + '/' + rel;
    if (!exists(full)) return [];
    if (!isFolder(full)) {
      const entry = { data: FS.readFile(full) };
      if (rel.toUpperCase() === PRINTER_FILE) entry.jobs = jobEnds.slice();
      return [[rel, entry]];
    }
    const out = [[rel, { dir: true }]];
    for (const name of FS.readdir(full)) if (name !== '.' && name !== '..') out.push(...entriesOf(rel + '/' + name));
    return out;
  }

  function request(r) {
    return new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
  }

  function transaction(stores, work) {
    return new Promise((resolve, reject) => {
      const tx = db.transaction(stores, 'readwrite');
      work(tx);
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
  }

  // The browser would not keep a file: from now on nothing is, in every tab, and all say so.
  function storageFailed(error, fromAnotherTab) {
    const full = error && error.name === 'QuotaExceededError';
    notKept = (full ? 'The browser’s storage for this page is full' : 'The browser would not keep a file') +
      ': the files are in memory for this visit and are not kept.';
    if (!fromAnotherTab && channel) channel.postMessage({ type: 'not-kept', full: full });
    showDrive();
  }

  // Keeps paths of C: as they are now (or deletes them when they are gone), and tells the other tabs.
  function keep(rels) {
    const puts = [];
    const gone = [];
    for (const rel of rels) {
      const entries = entriesOf(rel);
      if (entries.length === 0) gone.push(rel);
      puts.push(...entries);
    }
    // Only what is kept reaches the other tabs: a tab without the drive changes its own copy.
    if (!db || !owner || notKept) return Promise.resolve();
    return transaction(['files'], (tx) => {
      const files = tx.objectStore('files');
      for (const rel of gone) {
        files.delete(rel);
        files.delete(IDBKeyRange.bound(rel + '/', rel + '/\uffff'));
      }
      for (const [rel, value] of puts) files.put(value, rel);
    }).then(() => {
      if (channel) channel.postMessage({ type: 'change', puts: puts, gone: gone });
    }, (error) => storageFailed(error, false));
  }

  // Files a program has open for writing are kept only when whole: at their close.
  const writing = new Map();  // path on C: -> open writes
  function changed(rel) {
    if (mirroring || rel === null) return;
    if (writing.get(rel)) {
      filesChanged();
      return;
    }
    if (db && !owner) unsaved.add(rel);
    keep([rel]).then(filesChanged);
    filesChanged();
  }

  function keepNow(rel) {
    if (mirroring || rel === null) return;
    if (db && !owner) unsaved.add(rel);
    keep([rel]).then(filesChanged);
    filesChanged();
  }

  // The run's file calls, watched: a file opened for writing is kept when it is
  // closed, the printer's file when a job ends, a removed or renamed one at once.
  function watchFileSystem() {
    const fsOpen = FS.open, fsClose = FS.close;
    const fsUnlink = FS.unlink, fsRmdir = FS.rmdir, fsRename = FS.rename, fsMkdir = FS.mkdir;
    const fsTruncate = FS.truncate;
    FS.open = function (path, flags) {
      const stream = fsOpen.apply(this, arguments);
      const f = typeof flags === 'string' ? FS.modeStringToFlags(flags) : flags;
      const rel = stream ? onDrive(stream.path) : null;
      if (!mirroring && rel !== null && (f & (3 | 64 | 512))) {
        stream.pcboxWrites = rel;
        writing.set(rel, (writing.get(rel) || 0) + 1);
      }
      return stream;
    };
    FS.close = function (stream) {
      const result = fsClose.apply(this, arguments);
      const rel = stream.pcboxWrites;
      if (rel) {
        stream.pcboxWrites = null;
        const left = (writing.get(rel) || 1) - 1;
        if (left) writing.set(rel, left);
        else writing.delete(rel);
        changed(rel);
      }
      return result;
    };
    FS.truncate = function (path) {
      const result = fsTruncate.apply(this, arguments);
      if (typeof path === 'string') changed(onDrive(path));
      return result;
    };
    FS.unlink = function (path) {
      const result = fsUnlink.apply(this, arguments);
      changed(onDrive(path));
      return result;
    };
    FS.rmdir = function (path) {
      const result = fsRmdir.apply(this, arguments);
      changed(onDrive(path));
      return result;
    };
    FS.mkdir = function (path) {
      const result = fsMkdir.apply(this, arguments);
      changed(onDrive(path));
      return result;
    };
    FS.rename = function (from, to) {
      const result = fsRename.apply(this, arguments);
      changed(onDrive(from));
      changed(onDrive(to));
      return result;
    };
  }

  function printerPath() {
    const found = FS.readdir(DRIVE).find((n) => n.toUpperCase() === PRINTER_FILE);
    return found && !isFolder(DRIVE + '/' + found) ? DRIVE + '/' + found : null;
  }

  // A printer job ended: LPT1.PRN holds it whole now, and is kept as it is.
  function printerJobEnded() {
    const path = printerPath();
    if (!path) return;
    const size = FS.stat(path).size;
    const last = jobEnds.length ? jobEnds[jobEnds.length - 1] : 0;
    if (size < last) jobEnds = [];  // a new run emptied the file
    if (size <= (jobEnds.length ? jobEnds[jobEnds.length - 1] : 0)) return;
    jobEnds.push(size);
    ++printedJobs;
    keepNow(onDrive(path));
    emit('print', { job: jobEnds.length, bytes: size });
  }

  // Writes stored entries (or another tab's) into C: as the page's own writes.
  function mirror(work) {
    mirroring = true;
    try {
      work();
    } finally {
      mirroring = false;
    }
  }

  function removeTree(path) {
    if (!exists(path)) return;
    if (isFolder(path)) {
      for (const name of FS.readdir(path)) if (name !== '.' && name !== '..') removeTree(path + '/' + name);
      FS.rmdir(path);
    } else {
      FS.unlink(path);
    }
  }

  function ensureFolder(path) {
    if (exists(path)) return;
    ensureFolder(path.slice(0, path.lastIndexOf('/')));
    FS.mkdir(path);
  }

  function putEntry(rel, value) {
    const full = DRIVE + '/' + rel;
    ensureFolder(full.slice(0, full.lastIndexOf('/')));
    if (value.dir) {
      if (exists(full) && !isFolder(full)) FS.unlink(full);
      ensureFolder(full);
    } else {
      if (isFolder(full)) removeTree(full);
      FS.writeFile(full, value.data);
      if (rel.toUpperCase() === PRINTER_FILE) jobEnds = Array.isArray(value.jobs) ? value.jobs.slice() : [];
    }
  }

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

  function layOutSamples() {
    mirror(() => {
      removeTree(DRIVE);
      FS.mkdir(DRIVE);
      if (withSamples) copyTree(SAMPLES, DRIVE);
    });
    jobEnds = [];
  }

  function driveNames() {
    return FS.readdir(DRIVE).filter((name) => name !== '.' && name !== '..');
  }

  if (channel) {
    channel.onmessage = (event) => {
      const message = event.data;
      if (!message || typeof message !== 'object') return;
      if (message.type === 'change') {
        mirror(() => {
          for (const rel of message.gone) removeTree(DRIVE + '/' + rel);
          for (const [rel, value] of message.puts) putEntry(rel, value);
        });
        for (const rel of message.gone) unsaved.delete(rel);
        for (const [rel] of message.puts) unsaved.delete(rel);
      } else if (message.type === 'cleared') {
        layOutSamples();
        unsaved.clear();
      } else if (message.type === 'not-kept') {
        storageFailed({ name: message.full ? 'QuotaExceededError' : 'Error' }, true);
      } else {
        tabMessage(message);
      }
      filesChanged();
    };
  }

  // indexedDB.open, or null where the browser has none, refuses, or does not answer in time.
  function openDatabase() {
    return new Promise((resolve) => {
      let opening;
      let settled = false;
      const settle = (value) => {
        if (settled) {
          if (value) value.close();
          return;
        }
        settled = true;
        clearTimeout(timer);
        resolve(value);
      };
      const timer = setTimeout(() => settle(null), STORAGE_PATIENCE_MS);
      try {
        if (!window.indexedDB) return settle(null);
        opening = indexedDB.open(storeName, 1);
      } catch (e) {
        return settle(null);
      }
      opening.onupgradeneeded = () => {
        opening.result.createObjectStore('files');
        opening.result.createObjectStore('meta');
      };
      opening.onsuccess = () => settle(opening.result);
      opening.onerror = () => settle(null);
      opening.onblocked = () => settle(null);
    });
  }

  // Files the embedding page gives, written onto C: (and kept, where the drive is kept).
  function putGivenFiles() {
    for (const [dosPath, bytes] of Object.entries(options.files || {})) {
      const path = hostPath(dosPath, true);
      if (!path) throw new Error("createPcbox: '" + dosPath + "' is not a file name on C:");
      FS.writeFile(path, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
      keepNow(onDrive(path));
    }
  }

  // What is stored goes onto C:; the first visit (or one after a clear) lays out the samples and keeps them.
  async function loadDrive() {
    FS.mkdir(DRIVE);
    if (!storeName) {
      layOutSamples();
      return;
    }
    db = await openDatabase();
    if (!db) {
      layOutSamples();
      notKept = 'This browser keeps no files for the page (its storage is off or did not answer): the files are in ' +
        'memory for this visit and are not kept.';
      showDrive();
      return;
    }
    try {
      const tx = db.transaction(['files', 'meta'], 'readonly');
      const [names, values, laidOut] = await Promise.all([
        request(tx.objectStore('files').getAllKeys()),
        request(tx.objectStore('files').getAll()),
        request(tx.objectStore('meta').get('samples')),
      ]);
      if (!laidOut) {
        layOutSamples();
        await claimDrive();
        if (owner) await keepSamples();
        return;
      }
      mirror(() => names.forEach((rel, i) => putEntry(rel, values[i])));
      await claimDrive(options.takeDrive === true);
    } catch (e) {
      db = null;
      layOutSamples();
      notKept = 'This browser keeps no files for the page: the files are in memory for this visit and are not kept.';
      showDrive();
    }
  }

  // The samples as they are laid out, and the mark that they were.
  async function keepSamples() {
    await keep(driveNames());
    if (notKept) return;
    await transaction(['meta'], (t) => t.objectStore('meta').put(true, 'samples')).catch((e) => storageFailed(e));
  }

  // ---- one tab owns the stored drive
  function holdDrive(lock) {
    if (!lock) return null;
    becomeOwner();
    return new Promise((resolve) => { releaseLock = resolve; });  // held while the PC lives
  }
  let releaseLock = null;

  function lostDrive(error) {
    if (error && error.name === 'AbortError' && owner) {
      owner = false;
      showDrive();
      // Back here when the tab that took it closes.
      if (!stopped) locks.request(storeName, holdDrive).catch(lostDrive);
    }
  }

  // Without Web Locks the tabs agree over the channel: a tab that asks who owns the
  // drive and hears no answer takes it; the owner answers, and gives it up when asked.
  const tabId = Math.random().toString(36).slice(2);
  let askTimer = 0;
  let claimAnswered = null;
  function tabMessage(message) {
    if (locks) return;
    if (message.type === 'who-owns' && owner) channel.postMessage({ type: 'i-own', to: message.from });
    else if (message.type === 'i-own' && message.to === tabId && claimAnswered) claimAnswered();
    else if (message.type === 'take' && owner && message.from !== tabId) {
      owner = false;
      showDrive();
    } else if (message.type === 'released' && !owner && db && !stopped) {
      // The owner closed: one of the waiting tabs takes over.
      clearTimeout(askTimer);
      askTimer = setTimeout(() => askForDrive().then((free) => { if (free) becomeOwner(); }), Math.random() * 200);
    }
  }

  function askForDrive() {
    return new Promise((resolve) => {
      const timer = setTimeout(() => { claimAnswered = null; resolve(true); }, 300);
      claimAnswered = () => { clearTimeout(timer); claimAnswered = null; resolve(false); };
      channel.postMessage({ type: 'who-owns', from: tabId });
    });
  }

  async function claimDrive(steal) {
    if (!db) return;
    if (!locks) {
      if (!channel) {
        becomeOwner();
        return;
      }
      if (steal) channel.postMessage({ type: 'take', from: tabId });
      if (steal || await askForDrive()) becomeOwner();
      else {
        owner = false;
        showDrive();
      }
      return;
    }
    await new Promise((resolve) => {
      locks.request(storeName, steal ? { steal: true } : { ifAvailable: true }, (lock) => {
        if (lock) {
          resolve();
          return holdDrive(lock);
        }
        owner = false;
        showDrive();
        resolve();
        // The drive comes here when its owner closes.
        locks.request(storeName, holdDrive).catch(lostDrive);
        return null;
      }).catch((error) => { lostDrive(error); resolve(); });
    });
  }

  function becomeOwner() {
    owner = true;
    showDrive();
    // What this tab changed meanwhile is kept now, file by file.
    const rels = Array.from(unsaved);
    unsaved.clear();
    if (rels.length) keep(rels).then(filesChanged);
  }

  window.addEventListener('pagehide', () => {
    if (owner && channel && !locks) channel.postMessage({ type: 'released' });
  });

  // ---- the printer's pages: LPT1.PRN through the same LaserJet as natively, job by job
  let pages = null;
  let jobOfPage = null;
  let jobsSummary = null;  // printJobs' last answer, and for which file and paper
  const glyphCanvas = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(96, 112) : null;

  // A character in the printer's glyph cell, 1 bit a dot (leftmost dot the lowest bit).
  function drawGlyph(character, cell, width, height, originX, originY, fontDots) {
    if (!glyphCanvas) return 0;
    const g = glyphCanvas.getContext('2d', { willReadFrequently: true });
    g.clearRect(0, 0, width, height);
    g.font = fontDots + 'px "DejaVu Sans Mono", monospace';
    g.fillStyle = '#000';
    g.fillText(String.fromCodePoint(character), originX, originY);
    const alpha = g.getImageData(0, 0, width, height).data;
    const stride = width / 8;
    let inked = 0;
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x)
        if (alpha[(y * width + x) * 4 + 3] >= 128) {
          Module.HEAPU8[cell + y * stride + (x >> 3)] |= 1 << (x & 7);
          inked = 1;
        }
    return inked;
  }

  function printedPage(bits, width, height, stride) {
    pages.push({ bits: bits, width: width, height: height, stride: stride });
  }

  function printedJob(job) {
    while (jobOfPage.length < pages.length) jobOfPage.push(job);
  }

  // The pages of LPT1.PRN, each with the number of its job (from 1), or null when there is no printer file.
  function renderPages(onPaper) {
    const path = printerPath();
    if (!path) return null;
    const size = FS.stat(path).size;
    const ends = jobEnds.filter((end) => end < size);
    pages = [];
    jobOfPage = [];
    const name = new TextEncoder().encode(path + '\0');
    const buffer = Module._malloc(name.length + 8 * (ends.length + 1));
    Module.HEAPU8.set(name, buffer);
    const endsAt = (buffer + name.length + 7) & ~7;
    new Float64Array(Module.HEAPU8.buffer, endsAt, ends.length).set(ends);
    let count;
    try {
      count = Module._pcbox_print_pages(buffer, onPaper === 'a4' ? 1 : 0, endsAt, ends.length);
    } finally {
      Module._free(buffer);
    }
    const made = pages.map((page, i) => Object.assign(page, { job: jobOfPage[i] + 1 }));
    pages = null;
    jobOfPage = null;
    return count < 0 ? null : made;
  }

  // The page's rows, leftmost dot in the high bit, ink 1 (PDF) or 0 (PNG's grey).
  const REVERSED = new Uint8Array(256);
  for (let b = 0; b < 256; ++b) {
    let r = 0;
    for (let i = 0; i < 8; ++i) if (b & (1 << i)) r |= 0x80 >> i;
    REVERSED[b] = r;
  }
  function pageRows(page, inkIsOne, filterBytes) {
    const rowBytes = Math.ceil(page.width / 8);
    const out = new Uint8Array((rowBytes + (filterBytes ? 1 : 0)) * page.height);
    let o = 0;
    for (let y = 0; y < page.height; ++y) {
      if (filterBytes) out[o++] = 0;
      const row = y * page.stride;
      for (let i = 0; i < rowBytes; ++i) {
        const b = REVERSED[page.bits[row + i]];
        out[o++] = inkIsOne ? b : b ^ 0xFF;
      }
    }
    return out;
  }

  async function deflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  const CRC_TABLE = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    CRC_TABLE[n] = c >>> 0;
  }
  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
    out.set(data, 8);
    let crc = 0xFFFFFFFF;
    for (let i = 4; i < 8 + data.length; ++i) crc = CRC_TABLE[(crc ^ out[i]) & 0xFF] ^ (crc >>> 8);
    view.setUint32(8 + data.length, (crc ^ 0xFFFFFFFF) >>> 0);
    return out;
  }

  async function concat(parts) {
    return new Uint8Array(await new Blob(parts).arrayBuffer());
  }

  // A page as the native printer writes it: 1-bit grey, 300 dpi in pHYs.
  async function pagePng(page) {
    const header = new Uint8Array(13);
    const h = new DataView(header.buffer);
    h.setUint32(0, page.width);
    h.setUint32(4, page.height);
    header.set([1, 0, 0, 0, 0], 8);
    const phys = new Uint8Array(9);
    const p = new DataView(phys.buffer);
    p.setUint32(0, 11811);  // 300 dots an inch, in dots a metre
    p.setUint32(4, 11811);
    phys[8] = 1;
    return concat([new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('pHYs', phys),
      chunk('IDAT', await deflate(pageRows(page, false, true))), chunk('IEND', new Uint8Array(0))]);
  }

  // pdf-lib and fflate, parts of the site beside this module, loaded when first needed.
  const siteFile = (name) => new URL(name, import.meta.url).href;
  let pdfLib = null;
  function loadPdfLib() {
    if (window.PDFLib) return Promise.resolve(window.PDFLib);
    if (!pdfLib) {
      pdfLib = new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = siteFile('pdf-lib.min.js');
        script.onload = () => resolve(window.PDFLib);
        script.onerror = () => { pdfLib = null; reject(new Error('the PDF writer did not load')); };
        document.head.appendChild(script);
      });
    }
    return pdfLib;
  }

  // One PDF of the pages, each the paper in points with its dots as one 1-bit image.
  async function pagesPdf(made, onPaper) {
    const PDFLib = await loadPdfLib();
    const { PDFDocument, pushGraphicsState, popGraphicsState, concatTransformationMatrix, drawObject } = PDFLib;
    const pdf = await PDFDocument.create();
    const size = onPaper === 'a4' ? [595.2, 841.92] : [612, 792];
    for (const page of made) {
      const image = pdf.context.stream(await deflate(pageRows(page, true, false)), {
        Type: 'XObject', Subtype: 'Image', Width: page.width, Height: page.height,
        ImageMask: true, BitsPerComponent: 1, Decode: [1, 0], Filter: 'FlateDecode',
      });
      const ref = pdf.context.register(image);
      const sheet = pdf.addPage(size);
      const name = sheet.node.newXObject('Page', ref);
      // A stencil mask paints in the fill colour, black by default.
      sheet.pushOperators(pushGraphicsState(), concatTransformationMatrix(size[0], 0, 0, size[1], 0, 0),
        drawObject(name), popGraphicsState());
    }
    if (made.length === 0) pdf.addPage(size);  // a PDF has at least one page
    return pdf.save({ useObjectStreams: false });
  }

  function chosenPages(choice) {
    const onPaper = choice && choice.paper ? choice.paper : paper;
    const made = renderPages(onPaper);
    if (!made) throw new Error('nothing has been printed');
    const job = choice && choice.job;
    return { made: job ? made.filter((page) => page.job === job) : made, onPaper: onPaper };
  }

  // ---- the start and the end of a run
  let exitStatus = null;
  let resolveStarted;
  let rejectStarted;
  const started = new Promise((resolve, reject) => { resolveStarted = resolve; rejectStarted = reject; });

  function runEnded(program, status) {
    flushText();
    releaseHeldKeys();
    playTone(0);
    // What a program still had open is whole now: the run is over.
    for (const rel of Array.from(writing.keys())) {
      writing.delete(rel);
      keepNow(rel);
    }
    printerJobEnded();
    filesChanged();
    const ran = state !== 'loading';
    exitStatus = status;
    setState('ended');
    emit('exit', { status: status, program: program, ran: ran, errors: errors.slice() });
  }

  const bridge = {
    query: () => queryOf(options),
    wait: wait,
    nextInput: nextInput,
    showFrame: showFrame,
    showText: showText,
    playTone: playTone,
    tonePlayed: tonePlayed,
    showProgram: showProgram,
    showWaiting: showWaiting,
    showScriptLeft: showScriptLeft,
    printerJobEnded: printerJobEnded,
    drawGlyph: drawGlyph,
    printedPage: printedPage,
    printedJob: printedJob,
    runEnded: runEnded,
  };

  const moduleOptions = {
    pcbox: bridge,
    preRun: [function () {
      FS = moduleOptions.FS;
      moduleOptions.addRunDependency('pcbox-drive');
      watchFileSystem();
      loadDrive().then(putGivenFiles).then(() => moduleOptions.removeRunDependency('pcbox-drive'), (error) => {
        rejectStarted(error);
      });
    }],
    onRuntimeInitialized: function () {
      filesChanged();
      resolveStarted();
    },
    locateFile: (name) => siteFile(name),
    print: (line) => console.log(line),
    printErr: (line) => {
      console.warn(line);
      errors.push(line);
    },
    onAbort: (what) => {
      setState('ended');
      emit('exit', { status: null, program: programNow, ran: false, errors: ['The PC stopped: ' + what] });
      rejectStarted(new Error('The PC stopped: ' + what));
    },
  };

  // ---- the API (its getters stay getters)
  Object.defineProperties(pc, Object.getOwnPropertyDescriptors({
    get state() { return state; },
    get program() { return programNow; },
    get exitStatus() { return exitStatus; },
    get waitingForKeys() { return waitingForKeys; },
    get scriptLeft() { return scriptLeft; },
    get drive() { return driveState(); },
    get tones() { return tones; },
    get canvas() { return canvas; },
    get keyboard() { return keyboard; },
    get paper() { return paper; },
    set paper(value) { paper = value === 'a4' ? 'a4' : 'letter'; },
    // The screen's text as it is now (25 lines, each ended by LF; '' in a graphics mode).
    text: () => screenTextNow,
    // Text typed as a person types it; false (and nothing typed) when a character is not in code page 437.
    type: (text) => typeText(String(text)),
    // A key by its key script name: 'Enter', 'F10', 'Alt+F7', 'Ctrl+Break'.
    press: (name) => {
      if (stopped) return;
      keys.push({ name: String(name) });
      wake();
    },
    stopScript: stopScript,
    focus: () => keyboard.focus({ preventScroll: true }),
    readFile: (dosPath) => {
      const path = hostPath(dosPath, false);
      if (!path || isFolder(path)) throw new Error("'" + dosPath + "' is not a file on C:");
      return FS.readFile(path);
    },
    writeFile: (dosPath, bytes) => {
      const path = hostPath(dosPath, true);
      if (!path) throw new Error("'" + dosPath + "' is not a file name on C:");
      FS.writeFile(path, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
      keepNow(onDrive(path));
    },
    // Every file of C:, as { path: 'C:\\PAINT\\X.PCX', size }, in name order.
    listFiles: () => listDrive().map((f) => ({ path: 'C:\\' + f.name.split('/').join('\\'), size: f.size })),
    // The screen as PNG bytes (640 x 350, as the dumps hold it).
    screenshot: () => new Promise((resolve, reject) => canvas.toBlob((blob) => {
      if (!blob) reject(new Error('no screenshot'));
      else blob.arrayBuffer().then((data) => resolve(new Uint8Array(data)), reject);
    }, 'image/png')),
    // The printer's jobs so far: [{ job, pages }] (rendered again only when the printer file changed).
    printJobs: (choice) => {
      const onPaper = choice && choice.paper ? choice.paper : paper;
      const path = printerPath();
      const stat = path ? FS.stat(path) : null;
      const key = stat ? [onPaper, stat.size, stat.mtime.getTime(), jobEnds.join(',')].join('/') : '';
      if (jobsSummary && jobsSummary.key === key) return jobsSummary.jobs.map((j) => Object.assign({}, j));
      const made = renderPages(onPaper) || [];
      const jobs = [];
      for (const page of made) {
        if (!jobs.length || jobs[jobs.length - 1].job !== page.job) jobs.push({ job: page.job, pages: 0 });
        ++jobs[jobs.length - 1].pages;
      }
      jobsSummary = { key: key, jobs: jobs };
      return jobs.map((j) => Object.assign({}, j));
    },
    // The printed pages (all, or { job }) as one PDF's bytes.
    printed: async (choice) => {
      const { made, onPaper } = chosenPages(choice);
      return pagesPdf(made, onPaper);
    },
    // The printed pages (all, or { job }) as PNG files in one ZIP: [bytes, names].
    printedPng: async (choice) => {
      const { made } = chosenPages(choice);
      const { zipSync } = await import(siteFile('fflate.mjs'));
      const entries = {};
      const names = [];
      for (let i = 0; i < made.length; ++i) {
        const name = 'PAGE' + String(i + 1).padStart(3, '0') + '.PNG';
        entries[name] = [await pagePng(made[i]), { level: 0 }];  // a PNG is compressed already
        names.push(name);
      }
      return { zip: zipSync(entries), names: names, pages: made.length };
    },
    // Empties the stored drive, lays the samples out again (kept, with their mark) and keeps the drive here.
    clearStored: async () => {
      if (db) {
        await claimDrive(true);
        await transaction(['files', 'meta'], (tx) => {
          tx.objectStore('files').clear();
          tx.objectStore('meta').clear();
        });
      }
      layOutSamples();
      if (db && !notKept) {
        await keepSamples();
        if (channel) channel.postMessage({ type: 'cleared' });
      }
      filesChanged();
    },
    takeDrive: () => (db && !owner ? claimDrive(true) : Promise.resolve()).then(filesChanged),
    stop: () => {
      if (stopped) return;
      stopped = true;
      keys.length = 0;
      playTone(0);
      if (sound) sound.context.close();
      document.removeEventListener('keydown', keyDown);
      document.removeEventListener('keyup', keyUp);
      document.removeEventListener('paste', onPaste);
      if (owner && channel && !locks) channel.postMessage({ type: 'released' });
      if (releaseLock) releaseLock();
      if (channel) channel.close();
      if (db) db.close();
      setState('stopped');
    },
  }));

  if (options.onCreate) options.onCreate(pc);
  // The factory's object is the PC's module (its FS, heap and exports).
  Module = moduleOptions;
  createPcboxModule(moduleOptions).catch(rejectStarted);
  await started;
  return pc;
}
