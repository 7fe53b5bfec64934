// The project's own page, built on pcbox.mjs like any page that embeds a PC: the
// address's query is the PC's, drive C: is kept in the browser, and the panels
// around the screen show the screen's text, the drive's files and the printer's jobs.
import { createPcbox } from './pcbox.mjs';

const STORE = 'pcbox-drive';  // the IndexedDB database, the Web Lock and the BroadcastChannel
const KEEP_DRIVE = 'pcbox-keep-drive';  // a tab that cleared the drive takes it again after its reload

const root = document.getElementById('pcbox');
const screenBox = document.getElementById('screen-box');
const canvas = document.getElementById('screen');
const keyboard = document.getElementById('keyboard');
const textScreen = document.getElementById('text-screen');
const statusLine = document.getElementById('status');
const driveTable = document.querySelector('#drive-files tbody');
const driveMessage = document.getElementById('drive-message');
const driveNote = document.getElementById('drive-note');
const printerLine = document.getElementById('printer');
const printerPages = document.getElementById('printer-pages');
const printerJobs = document.getElementById('printer-jobs');
const printerNote = document.getElementById('printer-note');
const paperChoice = document.getElementById('paper');
let readyLine = '';
let pc = null;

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

// ---- the status line
function setStatus(text, button) {
  statusLine.textContent = text;
  if (button) {
    statusLine.append(' ');
    statusLine.appendChild(button);
  }
}

function makeButton(label, action, id) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = label;
  if (id) button.id = id;
  button.addEventListener('click', action);
  return button;
}

// A key script types: the steps left (the status line is a live region: at most one change a second).
let scriptShownAt = -1e9;
let scriptTimer = 0;
function showScriptLeft(steps) {
  root.dataset.scriptLeft = String(steps);
  if (steps === 0) {
    if (scriptTimer) clearTimeout(scriptTimer);
    scriptTimer = 0;
    if (root.dataset.state !== 'ended' && readyLine) setStatus(readyLine);
    return;
  }
  const due = scriptShownAt + 1000 - performance.now();
  if (due > 0) {
    if (!scriptTimer) scriptTimer = setTimeout(() => { scriptTimer = 0; if (pc.scriptLeft) showScriptLeft(pc.scriptLeft); }, due);
    return;
  }
  scriptShownAt = performance.now();
  setStatus('The key script is typing: ' + steps.toLocaleString('en') + (steps === 1 ? ' key' : ' keys') +
    ' left. Esc stops it, and your keys go to the PC.', makeButton('Stop the script', () => pc.stopScript(), 'stop-script'));
}

// The page's own keys on the screen: Ctrl+Shift+V pastes (the browser does), Ctrl+Shift+F1 leaves for the text screen.
function hostKey(event) {
  if (event.ctrlKey && event.shiftKey && !event.altKey && event.code === 'KeyV') return true;
  if (event.ctrlKey && event.shiftKey && !event.altKey && event.code === 'F1') {
    event.preventDefault();
    textScreen.focus();
    return true;
  }
  return false;
}

keyboard.addEventListener('focus', () => root.classList.add('typing'));
keyboard.addEventListener('blur', () => root.classList.remove('typing'));

// The key row: keys that a phone's keyboard lacks, by their key script names.
for (const button of document.querySelectorAll('#key-row button')) {
  button.addEventListener('pointerdown', (event) => event.preventDefault());  // the keyboard keeps the focus
  button.addEventListener('click', () => {
    if (button.dataset.key === 'Esc' && pc.scriptLeft > 0) pc.stopScript();
    else pc.press(button.dataset.key);
    pc.focus();
  });
}

// ---- the drive panel
function download(data, name, type) {
  const blob = new Blob([data], { type: type || 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  // The next keys go to the PC again.
  pc.focus();
}

function downloadButton(path, label, name) {
  const button = makeButton(label, () => download(pc.readFile(path), path.split('\\').pop()));
  // The accessible name starts with the visible label.
  button.setAttribute('aria-label', label + ' ' + name);
  return button;
}

function showDrive() {
  const { state, note } = pc.drive;
  root.dataset.drive = state === 'owner' || state === 'elsewhere' ? state : 'memory';
  root.dataset.kept = state === 'not-kept' ? 'no' : state === 'owner' ? 'yes' : '';
  driveNote.textContent = '';
  if (state === 'not-kept') {
    driveNote.textContent = 'The sample pictures, the files you add and those the programs write, for this visit: ' +
      note;
  } else if (state === 'owner') {
    driveNote.textContent = 'The sample pictures, the files you add and those the programs write. Files are kept ' +
      'in this browser until you clear them.' + (note ? ' ' + note : '');
  } else if (state === 'elsewhere') {
    driveNote.textContent = 'Drive C: is kept by another tab of this page. Its changes show here; what you add ' +
      'or the programs write in this tab is not kept while that tab has the drive. ';
    driveNote.appendChild(makeButton('Keep drive C: in this tab', () => pc.takeDrive(), 'take-drive'));
  }
  showDriveMessage(state === 'not-kept' ? note : driveMessage.dataset.own || '');
}

let shownSignature = '';
function refreshPanel() {
  const files = pc.listFiles();
  const jobs = pc.printJobs();
  const signature = files.map((f) => f.path + ':' + f.size).join('|') + '/' + jobs.map((j) => j.pages).join(',');
  if (signature === shownSignature) return;
  shownSignature = signature;
  driveTable.textContent = '';
  for (const file of files) {
    const name = file.path.slice(3);
    const row = driveTable.insertRow();
    row.dataset.name = name;
    row.insertCell().textContent = name;
    const size = row.insertCell();
    size.className = 'size';
    size.textContent = file.size.toLocaleString('en');
    row.insertCell().appendChild(downloadButton(file.path, 'Download', name));
  }
  const printed = files.find((f) => f.path.toUpperCase() === 'C:\\LPT1.PRN');
  printerLine.textContent = '';
  printerJobs.textContent = '';
  printerPages.hidden = !printed;
  if (!printed) {
    printerLine.textContent = 'Nothing printed yet.';
    return;
  }
  printerLine.append('LPT1.PRN, ' + printed.size.toLocaleString('en') + ' bytes of printer data ');
  printerLine.appendChild(downloadButton(printed.path, 'Download', 'the printer data'));
  // Each job's pages, and all of them.
  for (const job of jobs) {
    const item = document.createElement('li');
    item.dataset.job = String(job.job);
    item.append('Job ' + job.job + ', ' + job.pages + (job.pages === 1 ? ' page: ' : ' pages: '));
    item.appendChild(pagesButton('PDF', { job: job.job }, 'of job ' + job.job));
    item.append(' ');
    item.appendChild(pagesButton('PNG', { job: job.job }, 'of job ' + job.job));
    printerJobs.appendChild(item);
  }
}

function pagesButton(kind, choice, what) {
  const label = kind === 'PDF' ? 'PDF' : 'PNG (ZIP)';
  const button = makeButton(label, () => printPages(kind, choice));
  button.setAttribute('aria-label', label + ' ' + what);
  return button;
}

function showDriveMessage(text) {
  driveMessage.textContent = text;
}

async function addFiles(fileList) {
  const refused = [];
  for (const file of Array.from(fileList)) {
    const name = file.name;
    if (!name || name === '.' || name === '..' || /[\/\\\0:]/.test(name) || name.length > 255) {
      refused.push(name + ' (not a file name C: can hold)');
      continue;
    }
    let data;
    try {
      data = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      refused.push(name + ' (could not be read)');
      continue;
    }
    try {
      pc.writeFile('C:\\' + name, data);
    } catch (e) {
      refused.push(name + ' (a folder of that name is on C:)');
    }
  }
  driveMessage.dataset.own = refused.length ? 'Not added: ' + refused.join(', ') + '.' : '';
  showDrive();
  refreshPanel();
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

document.getElementById('clear-drive').addEventListener('click', async () => {
  if (!window.confirm('Remove every file of drive C: from this browser, put the samples back and start again?')) return;
  try {
    await pc.clearStored();
  } catch (e) {
    showDriveMessage('The files could not be removed.');
    return;
  }
  // This tab keeps the drive over its reload: it takes it back from a tab that got it meanwhile.
  if (pc.drive.state === 'owner') sessionStorage.setItem(KEEP_DRIVE, '1');
  location.reload();
});

// ---- the printer's pages
async function printPages(kind, choice) {
  const paper = paperChoice.value;
  printerNote.textContent = 'Printing…';
  try {
    const what = Object.assign({ paper: paper }, choice || {});
    const suffix = choice && choice.job ? '-' + choice.job : '';
    let count;
    if (kind === 'PDF') {
      const pages = pc.printJobs(what).filter((j) => !what.job || j.job === what.job);
      count = pages.reduce((n, j) => n + j.pages, 0);
      download(await pc.printed(what), 'LPT1' + suffix + '.PDF', 'application/pdf');
    } else {
      const { zip, pages } = await pc.printedPng(what);
      count = pages;
      download(zip, 'LPT1' + suffix + '.ZIP', 'application/zip');
    }
    printerNote.textContent = count + (count === 1 ? ' page' : ' pages') + ' on ' + (paper === 'a4' ? 'A4' : 'Letter') +
      ' paper.';
  } catch (e) {
    printerNote.textContent = 'The pages could not be made: ' + e.message;
  }
}
document.getElementById('print-pdf').addEventListener('click', () => printPages('PDF'));
document.getElementById('print-png').addEventListener('click', () => printPages('PNG'));

// ---- the start and the end of a run
function ended(detail) {
  root.dataset.state = 'ended';
  root.dataset.exitStatus = String(detail.status);
  let line;
  if (!detail.ran) line = 'Nothing ran:';
  else if (detail.program) line = detail.program + ' ended with exit code ' + detail.status + '.';
  else line = 'The session ended with exit code ' + detail.status + '.';
  if (detail.errors.length) line += ' ' + detail.errors.join(' ');
  // Nothing ran: the address was at fault, and the page starts again without it.
  const again = detail.ran ? () => location.reload() : () => location.assign(location.pathname);
  setStatus(line, makeButton('Start again', again, 'start-again'));
  refreshPanel();
}

function wire(machine) {
  pc = machine;
  window.pcboxPage = machine;
  machine.addEventListener('state', (event) => {
    if (event.detail.state !== 'ended') root.dataset.state = event.detail.state;
  });
  machine.addEventListener('waiting', (event) => {
    if (event.detail.waiting) root.dataset.waiting = 'keys';
    else delete root.dataset.waiting;
  });
  machine.addEventListener('program', (event) => {
    const program = event.detail.program;
    document.title = program ? 'pcbox - ' + program : 'pcbox';
    root.dataset.program = program;
  });
  machine.addEventListener('script', (event) => showScriptLeft(event.detail.left));
  machine.addEventListener('tone', (event) => { root.dataset.tone = String(event.detail.frequency); });
  machine.addEventListener('touch', () => root.classList.add('touch'));
  machine.addEventListener('drive', showDrive);
  machine.addEventListener('files', refreshPanel);
  machine.addEventListener('print', refreshPanel);
  machine.addEventListener('notice', (event) => setStatus(event.detail.text));
  machine.addEventListener('exit', (event) => ended(event.detail));
}

async function start() {
  try {
    const machine = await createPcbox(root, {
      query: location.search,
      storage: STORE,
      takeDrive: sessionStorage.getItem(KEEP_DRIVE) === '1',
      textScreen: textScreen,
      onHostKey: hostKey,
      onCreate: wire,
    });
    sessionStorage.removeItem(KEEP_DRIVE);
    showDrive();
    refreshPanel();
    pc.focus();
    readyLine = 'Click or tap the screen to type on the PC; Ctrl+Shift+F1 leaves it for the text screen.';
    if (!machine.scriptLeft && root.dataset.state !== 'ended') setStatus(readyLine);
  } catch (e) {
    root.dataset.state = 'ended';
    setStatus('The PC could not start: ' + e.message);
  }
}

// The page works offline once visited: its files are kept by a service worker.
if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('sw.js').catch(() => {});

start();
