// The actions: opening, downloading, replacing, and what asks before a slip loses work.

function downloadDisk(call, disk, name) {
  const { bytes } = fileOf(call, ['number'], [disk]);
  if (bytes === null) {
    say('Disk ' + disk + ' cannot be written as ' + name + '.');
    return;
  }
  download(name, bytes);
  say('Downloading disk ' + disk + ' as ' + name + '.');
}


function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
  const link = element('a', { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The entry is read from the image's bytes, as the module holds them.
function downloadEntry(disk, number, name) {
  const { bytes } = fileOf('d88_web_entry', ['number', 'number'], [disk, number]);
  if (bytes === null) {
    say(name + ' of disk ' + disk + ' is not written.');
    return;
  }
  download(name, bytes);
  say('Downloading ' + name + ' of disk ' + disk + '.');
}

// The files d88extract writes, as FILES/NAME, one for each name: a later disk's file in place
// of an earlier one's, as in its folder.
function downloadAll() {
  const zip = zipOf(state.files.map((file) => ({ name: [...folderName, ...file.name], crc: file.crc, bytes: file.bytes })));
  download(baseName(state.name) + '.zip', zip, 'application/zip');
  say('Downloading ' + state.files.length + ' file' + (state.files.length === 1 ? '' : 's') +
      ' as ' + baseName(state.name) + '.zip.');
}


// Asks in the page: resolves to true for `yes`. The safe answer, `no`, has the focus, and
// Escape gives it too. The answer is taken from the button or the Escape key itself, not from
// the dialog's close event, which comes a task later: a question asked at once after another
// would take the close of the one before for its own answer.
function ask(question, yes, no) {
  const dialog = document.getElementById('ask');
  if (dialog.open) return Promise.resolve(false);
  document.getElementById('ask-question').textContent = question;
  const yesButton = document.getElementById('ask-yes');
  const noButton = document.getElementById('ask-no');
  yesButton.textContent = yes;
  noButton.textContent = no;
  return new Promise((resolve) => {
    const answer = (value) => {
      yesButton.onclick = noButton.onclick = dialog.oncancel = null;
      if (dialog.open) dialog.close();
      resolve(value);
    };
    yesButton.onclick = () => answer(true);
    noButton.onclick = () => answer(false);
    dialog.oncancel = () => answer(false);
    dialog.showModal();
    noButton.focus();
  });
}

// An image dropped on an entry is opened, as anywhere; any other file replaces the entry only
// once the user says so.
async function dropOnEntry(disk, entry, file) {
  if (isImageName(file.name)) {
    await openAsked(file);
    return;
  }
  if (notWhileAsking(file)) return;
  const name = shownName(entry.nameHex);
  if (await ask('Replace ' + name + ' with ' + file.name + ' (' + bytesText(file.size) + ')?',
                'Replace ' + name, 'Keep ' + name)) {
    await replace(disk, entry, file);
  } else {
    say(name + ' of disk ' + disk + ' is kept; ' + file.name + ' is not put.');
  }
}

// While an edit is not downloaded, closing or reloading the tab asks first.
function guardEdit() {
  window.onbeforeunload = state !== null && state.unsaved ? (event) => {
    event.preventDefault();
    event.returnValue = '';
  } : null;
}

// While the page asks, a file dropped is not taken: the answer is to the question as it was
// asked, of the image open then.
function notWhileAsking(file) {
  if (!document.getElementById('ask').open) return false;
  say(file.name + ' is not taken: answer the question first.');
  return true;
}

// The file's bytes, or null (said) where it cannot be read: a folder dropped, or a file gone
// since it was chosen.
async function readFile(file) {
  try {
    return new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    say(file.name + ' cannot be read: ' + error.message);
    return null;
  }
}

// Opens another image, once the user agrees to drop an edit not downloaded. Returns false when
// the edit is kept.
async function openAsked(file) {
  if (notWhileAsking(file)) return false;
  if (state !== null && state.unsaved &&
      !(await ask('The edit of ' + state.name + ' has not been downloaded.',
                  'Open ' + file.name + ' and drop the edit', 'Keep the edit'))) {
    say('The edit of ' + state.name + ' is kept; ' + file.name + ' is not opened.');
    return false;
  }
  await open(file);
  return true;
}

// The result of a replace, where the user looks: in the entry's row, which takes the focus
// (clear of the bar of downloads), and in the live region.
function tell(disk, number, text) {
  say(text);
  const row = document.querySelector('section.disk[data-disk="' + disk + '"] li[data-number="' + number + '"]');
  if (row === null) return;
  let result = row.querySelector('.result');
  if (result === null) {
    result = element('span', { class: 'result', 'data-fact': 'result' });
    row.append(result);
  }
  result.textContent = text;
  row.tabIndex = -1;
  row.focus({ preventScroll: true });
  row.scrollIntoView({ block: 'center' });
}

// Puts a file into an entry with d88put, under its rules; the edited image becomes the one
// shown, so that edits add up.
async function replace(disk, entry, file) {
  const image = imagesByIndex(state.info)[disk];
  const number = image.catalogue.entries.indexOf(entry);
  const bytes = await readFile(file);
  if (bytes === null) {
    tell(disk, number, 'Not put: ' + file.name + ' cannot be read.');
    return;
  }
  // The page's own files are kept apart from /in, where the image's name is.
  const putPath = '/tmp/put.bin';
  const editedPath = '/tmp/edited.d88';
  module.FS.writeFile(putPath, bytes);
  const name = shownName(entry.nameHex);
  const request = new Uint8Array([...hexBytes(entry.nameHex), ...utf8.encode('=' + putPath)]);
  const put = runTool('d88_web_put', ['d88put', '-o', editedPath, state.path, request,
                                      '--disk', String(disk)]);
  module.FS.unlink(putPath);
  if (put.status !== 0 && module.FS.analyzePath(editedPath).exists) module.FS.unlink(editedPath);
  const names = { [putPath]: file.name, [editedPath]: 'the edited image', [state.path]: state.name };
  if (put.status !== 0) {
    tell(disk, number, 'Not put: ' +
         inUserNames(put.err, names).map((line) => line.replace(/^d88put: /, '')).join(' '));
    return;
  }
  const edited = module.FS.readFile(editedPath);
  module.FS.unlink(editedPath);
  const original = state.name;
  state = learn(original, edited);
  state.edited = true;
  state.unsaved = true;
  guardEdit();
  show();
  tell(disk, number, 'Put ' + file.name + ' into ' + name + ' of disk ' + disk + ': ' +
       inUserNames(put.out, names).join(' ') + '. The edited image can be downloaded.');
}

async function open(file) {
  say('Reading ' + file.name + '…');
  const bytes = await readFile(file);
  if (bytes === null) return;
  try {
    state = learn(file.name, bytes);
  } catch (error) {
    say('Could not read ' + file.name + ': ' + error);
    throw error;
  }
  state.edited = false;
  state.unsaved = false;
  guardEdit();
  show();
  // Where the focus was on what the image replaced (or the dialog gave it back there), it goes to
  // the image's heading, not to the page's start.
  if (document.activeElement === null || document.activeElement === document.body) focusHeading();
  // A file of another kind, whose catalogues list nothing, is told as d88extract tells it.
  const verdict = state.info ? state.info.verdict : null;
  if (verdict !== null && state.listing.length === 0) {
    say(file.name + ': ' + verdict);
    return;
  }
  const disks = state.info ? state.info.imageCount : 0;
  say('Listed ' + file.name + ': ' + disks + ' image' + (disks === 1 ? '' : 's') + ', ' +
      state.listing.length + ' entr' + (state.listing.length === 1 ? 'y' : 'ies') + ', ' +
      state.files.length + ' file' + (state.files.length === 1 ? '' : 's') + ' written.');
}

const input = document.getElementById('image');
input.addEventListener('change', async () => {
  if (input.files.length > 0 && !(await openAsked(input.files[0]))) input.value = '';
});
const drop = document.getElementById('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  event.stopPropagation();
  if (event.dataTransfer.files.length > 0) openAsked(event.dataTransfer.files[0]);
});
// Elsewhere, an image dropped is opened; another file is not taken for one.
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (file === undefined) return;
  if (isImageName(file.name)) openAsked(file);
  else say(file.name + ' is not opened: drop it on the box above to open it as an image, or on an entry to put it there.');
});

// The module's wasm, which the page holds as base64: handed over, it is fetched from nowhere.
const wasm = Uint8Array.from(atob(document.getElementById('d88-wasm').textContent.trim()),
                             (c) => c.charCodeAt(0));
createD88({
  wasmBinary: wasm,
  stdout: printer('out'),
  stderr: printer('err'),
}).then((instance) => {
  module = instance;
  document.body.dataset.ready = 'true';
  say('Ready: choose a D88 image.');
});
