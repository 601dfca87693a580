// The views: the image's disks, their catalogues and maps, the bar of downloads.

const report = document.getElementById('report');
const actions = document.getElementById('actions');
const statusLine = document.getElementById('status');
const tip = document.getElementById('tip');

function say(text) {
  statusLine.textContent = text;
}

function element(tag, properties, children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(properties || {})) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('data-') || key.startsWith('aria-') || key === 'role' ||
             key === 'for' || key === 'tabindex') node.setAttribute(key, value);
    else node[key] = value;
  }
  for (const child of children || []) node.append(child);
  return node;
}


// An entry's colour: a hue of its own (the golden angle apart from the one before), at the
// lightness where the colour's relative luminance is 0.22. Against the card's white that is
// 3.8:1, and under the cell's black text 5.4:1, whatever the hue.
const entryColours = [];

function entryColour(index) {
  if (entryColours[index] === undefined) {
    const hue = (210 + index * 137.508) % 360;
    let low = 0;
    let high = 1;
    for (let step = 0; step < 24; ++step) {
      const middle = (low + high) / 2;
      if (relativeLuminance(hslChannels(hue, 0.6, middle)) < 0.22) low = middle;
      else high = middle;
    }
    entryColours[index] = 'rgb(' + hslChannels(hue, 0.6, low).map((c) => Math.round(c * 255)).join(', ') + ')';
  }
  return entryColours[index];
}

// The red, green and blue of a colour given by hue (degrees), saturation and lightness (0 to 1).
function hslChannels(hue, saturation, lightness) {
  const chroma = (1 - Math.abs(2 * lightness - 1)) * saturation;
  const channel = (n) => {
    const k = (n + hue / 30) % 12;
    return lightness - chroma / 2 * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [channel(0), channel(8), channel(4)];
}

// WCAG's relative luminance of sRGB channels from 0 to 1.
function relativeLuminance(channels) {
  const linear = channels.map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}


function fact(list, label, key, value, shown) {
  list.append(element('dt', { text: label }),
              element('dd', { 'data-fact': key, 'data-value': String(value),
                              text: shown === undefined ? String(value) : shown }));
}

function show() {
  hideBytes();
  report.replaceChildren();
  actions.replaceChildren();
  const info = state.info;
  if (info === null) {
    report.append(element('p', { class: 'verdict', text: state.infoErrors.join('\n') }));
    return;
  }
  const summary = element('section', { 'data-file': '' });
  summary.append(element('h2', { text: state.name + (state.edited ? ' (edited)' : '') }));
  const facts = element('dl', { class: 'facts' });
  fact(facts, 'Images', 'imageCount', info.imageCount);
  summary.append(facts);
  if (info.verdict !== null) {
    summary.append(element('p', { class: 'verdict', 'data-fact': 'verdict',
                                  'data-value': info.verdict, text: 'Verdict: ' + info.verdict }));
  }
  if (state.damage.length > 0) {
    summary.append(element('h3', { text: 'What d88extract says' }));
    summary.append(element('pre', { class: 'damage', 'data-damage': '',
                                    text: state.damage.join('\n') }));
  }
  report.append(summary);
  let line = 0;
  const images = imagesByIndex(info);
  images.forEach((image, index) => {
    const entries = image.catalogue === null || !image.readable ? [] : image.catalogue.entries;
    const lines = state.listing.slice(line, line + entries.length);
    line += entries.length;
    if (image.repeatOf !== undefined && index > image.repeatOf + 1) return;
    report.append(showDisk(image, index, entries, lines));
  });
  showActions();
}

// A sector's place as the tools name it, with the track in decimal too: trk:1a (track 26) sec:03.
function sectorPlace(track, r) {
  return 'trk:' + track.toString(16).padStart(2, '0') + ' (track ' + track + ') sec:' + String(r).padStart(2, '0');
}

// The image's heading takes the focus (or the status line, where a file that is no image has
// none).
function focusHeading() {
  const heading = document.querySelector('section[data-file] h2') || statusLine;
  heading.tabIndex = -1;
  heading.focus();
}

// A disk's card: its line of d88info --brief, then its facts and downloads, its catalogue and
// its map, side by side where the window is wide.
function showDisk(image, index, entries, lines) {
  const section = element('section', { class: 'disk', 'data-disk': String(index) });
  if (image.repeatOf !== undefined) {
    const last = state.info.images[state.info.images.length - 1].lastIndex;
    section.append(element('h2', { text: 'Images ' + index + ' to ' + last }), ...briefLine(index));
    section.append(element('p', { 'data-fact': 'repeats', 'data-value': String(image.repeatOf),
                                  text: 'The same header as image ' + image.repeatOf + ' again.' }));
    return section;
  }
  section.append(element('h2', { text: 'Disk ' + index }), ...briefLine(index));
  const facts = element('dl', { class: 'facts' });
  fact(facts, 'Index', 'index', image.index);
  const name = diskName(image.nameHex);
  fact(facts, 'Name', 'name', name, name === '' ? '(none)' : name);
  fact(facts, 'Media type', 'media',
       '0x' + image.mediaType.toString(16).padStart(2, '0') + ' (' + image.media + ')');
  fact(facts, 'Disk size', 'diskSize', image.diskSize, image.diskSize + (image.diskSize === 1 ? ' byte' : ' bytes'));
  fact(facts, 'Available tracks', 'availableTracks', image.availableTracks);
  fact(facts, 'Layout', 'layout',
       image.expectedLayout ? 'as d88extract expects' : image.layoutProblem,
       image.expectedLayout ? 'as d88extract expects' : 'not as d88extract expects (' +
                              image.layoutProblem + ')');
  if (image.verdict) fact(facts, 'Verdict', 'imageVerdict', image.verdict);
  const about = element('div', { class: 'about' }, [facts, diskDownloads(index)]);
  const catalogue = element('div', { class: 'catalogue' }, [element('h3', { text: 'Catalogue' })]);
  if (image.catalogue === null) {
    catalogue.append(element('p', { text: 'none (track 1 has no sector 1 of 1024 bytes)' }));
  } else {
    const letter = shownName(image.catalogue.letterHex);
    catalogue.append(element('p', { text: 'letter ' + letter + ' (letter number ' +
                                           image.catalogue.letterNumber + ')' }));
    const list = element('ul', { class: 'entries', 'aria-label': 'Entries of disk ' + index });
    entries.forEach((entry, k) => list.append(showEntry(index, entry, k, lines[k] || '')));
    catalogue.append(list);
  }
  section.append(element('div', { class: 'disk-body' }, [about, catalogue, showMap(index)]));
  watchMap(section);
  return section;
}

// The disk's line of d88info --brief, from the module, without the image's path: the line that
// starts "image N" or, for a run of repeated headers, "images N to". A file that holds no D88
// image has one line, its verdict, and its disks none.
function briefLine(index) {
  const line = state.brief.find((text) => text.startsWith('image ' + index + ' ') ||
                                          text.startsWith('image ' + index + ':') ||
                                          text.startsWith('images ' + index + ' to '));
  return line === undefined ? [] : [element('p', { class: 'brief', 'data-fact': 'brief', 'data-value': line, text: line })];
}

// The disk as its own D88 file, as d88conv split writes it, and as a raw sector image, where
// d88conv raw makes one without --fill.
function diskDownloads(disk) {
  const box = element('p', { class: 'disk-downloads', 'data-downloads': String(disk) });
  const base = baseName(state.name) + '-' + disk;
  if (run('d88_web_has_disk', ['number'], [disk]).status === 1) {
    const own = element('button', { type: 'button', text: 'Download this disk',
                                     'aria-label': 'Download this disk (disk ' + disk + ') as its own D88 file' });
    own.addEventListener('click', () => downloadDisk('d88_web_disk', disk, base + '.d88'));
    box.append(own);
  }
  if (run('d88_web_has_raw', ['number'], [disk]).status === 1) {
    const raw = element('button', { type: 'button', text: 'Download as raw image',
                                     'aria-label': 'Download as raw image (disk ' + disk + ')' });
    raw.addEventListener('click', () => downloadDisk('d88_web_raw', disk, base + '.img'));
    box.append(raw);
  }
  return box;
}


// The outcome, and what d88extract says of sectors imaged with errors.
function entryOutcome(disk, entry, number) {
  const outcome = outcomeText(entry);
  if (!(entry.suspectSectors > 0)) return outcome;
  const told = run('d88_web_suspect', ['number', 'number'], [disk, number]);
  return told.status === 0 ? outcome + '; ' + told.out.join(' ') : outcome;
}

// Entry `number` of the disk: the entries are listed in the order of their numbers.
function showEntry(disk, entry, number, listing) {
  const name = shownName(entry.nameHex);
  const item = element('li', { 'data-entry': name, 'data-number': String(number) });
  item.style.setProperty('--entry', entryColour(number));
  item.append(element('span', { class: 'listing', 'data-fact': 'listing', text: listing }));
  item.append(element('span', { class: 'outcome', 'data-fact': 'outcome', text: entryOutcome(disk, entry, number) }));
  const show = element('button', { type: 'button', text: 'Show sectors',
                                    'aria-label': 'Show sectors of ' + name });
  show.addEventListener('click', () => light(disk, number, item));
  item.append(show);
  if (entry.written) {
    item.append(bytesButton(disk, number, name));
    const download = element('button', { type: 'button', text: 'Download',
                                          'aria-label': 'Download ' + name });
    download.addEventListener('click', () => downloadEntry(disk, number, name));
    item.append(download);
  }
  const id = 'replace-' + disk + '-' + number;
  const input = element('input', { type: 'file', id, class: 'visually-hidden' });
  input.addEventListener('change', () => {
    if (input.files.length > 0) replace(disk, entry, input.files[0]);
  });
  // Inside its label, the input (which takes the focus) is where the label is, not at the row's start.
  item.append(element('label', { class: 'button', for: id, text: 'Replace…' }, [input]));
  input.setAttribute('aria-label', 'Replace ' + name + ' with a file');
  item.addEventListener('dragover', (event) => { event.preventDefault(); item.classList.add('over'); });
  item.addEventListener('dragleave', () => item.classList.remove('over'));
  item.addEventListener('drop', (event) => {
    event.preventDefault();
    event.stopPropagation();
    item.classList.remove('over');
    if (event.dataTransfer.files.length > 0) dropOnEntry(disk, entry, event.dataTransfer.files[0]);
  });
  return item;
}

function light(disk, number, item) {
  const section = item.closest('section.disk');
  if (section !== null) makeMap(section);
  document.querySelectorAll('.map td.lit').forEach((cell) => cell.classList.remove('lit'));
  document.querySelectorAll('ul.entries li.chosen').forEach((li) => li.classList.remove('chosen'));
  item.classList.add('chosen');
  const cells = document.querySelectorAll('.map[data-disk="' + disk + '"] td[data-entry="' + number +
                                          '"][data-entry-disk="' + disk + '"]');
  cells.forEach((cell) => cell.classList.add('lit'));
  say('Disk ' + disk + ', ' + item.dataset.entry + ': ' + cells.length + ' sector' +
      (cells.length === 1 ? '' : 's') + ' lit in the map.');
}


function cellName(cell, disk) {
  let name;
  switch (cell.use) {
    case 'entry': {
      const image = imagesByIndex(state.info)[cell.disk];
      const entry = image && image.catalogue ? image.catalogue.entries[cell.entry] : null;
      name = entry ? shownName(entry.nameHex) : 'entry ' + cell.entry;
      if (cell.disk !== disk) name += ' of disk ' + cell.disk;
      break;
    }
    case 'catalogue': name = 'the catalogue'; break;
    case 'free': name = 'free'; break;
    case 'unlisted': name = 'data no entry lists'; break;
    default: name = 'no sector';
  }
  if (cell.status !== undefined) {
    name += ', imaged with ' + (statusNames[cell.status] ||
                                'status 0x' + cell.status.toString(16).padStart(2, '0'));
  }
  return name;
}

function showMap(disk) {
  const wrap = element('div', { class: 'map', 'data-disk': String(disk) });
  wrap.append(element('h3', { text: 'Disk map' }));
  const image = imagesByIndex(state.info)[disk];
  const map = image ? image.map : null;
  if (!map) {
    wrap.append(element('p', { text: 'No map: the disk\'s structure cannot be checked.' }));
    return wrap;
  }
  if (map.length === 0) {
    wrap.append(element('p', { 'data-fact': 'noMap', 'data-value': noMapReason(image),
                               text: 'No map: ' + noMapReason(image) + '.' }));
    return wrap;
  }
  wrap.append(mapLegend());
  if (disk < kMapsMadeAtOnce) {
    wrap.append(mapTable(disk, map));
  } else {
    wrap.dataset.pending = 'true';
    wrap.append(element('p', { class: 'pending', text: 'The map of ' + map.length + ' tracks is made as the disk comes into view.' }));
    wrap.style.minHeight = (3 + map.length * 1.45) + 'rem';
  }
  return wrap;
}

// A disk's map is made when its card comes near the window, but for the first disks', made at
// once: 64 disks of 164 tracks make 52,480 cells, which would slow down all the page does.
const kMapsMadeAtOnce = 4;
const mapWatcher = new IntersectionObserver((seen) => {
  for (const entry of seen) {
    if (entry.isIntersecting) makeMap(entry.target);
  }
}, { rootMargin: '100% 0px' });

function watchMap(section) {
  if (section.querySelector('.map[data-pending]') !== null) mapWatcher.observe(section);
}

// Makes the map of a disk card where it is still to be made.
function makeMap(section) {
  mapWatcher.unobserve(section);
  const wrap = section.querySelector('.map[data-pending]');
  if (wrap === null) return;
  const disk = Number(wrap.dataset.disk);
  wrap.querySelector('.pending').replaceWith(mapTable(disk, imagesByIndex(state.info)[disk].map));
  delete wrap.dataset.pending;
  wrap.style.minHeight = '';
}

function mapTable(disk, map) {
  const table = element('table', { role: 'grid', 'aria-label': 'Sectors of disk ' + disk });
  const head = element('tr', {}, [element('th', { text: 'track' })]);
  for (let r = 1; r <= 5; ++r) head.append(element('th', { text: 'sec ' + r, scope: 'col' }));
  table.append(head);
  map.forEach((track, t) => {
    const row = element('tr', {}, [element('th', { text: String(t), scope: 'row' })]);
    track.forEach((cellFacts, r) => row.append(mapCell(disk, t, r + 1, cellFacts)));
    table.append(row);
  });
  cellEvents(table, disk);
  return table;
}

// A sector's character, as d88info --map prints it: blank where there is no sector, ! where it
// was imaged with an error, else its entry's number modulo 36 or C, . or # for the catalogue,
// free and unlisted data.
function mapCharacter(cell) {
  if (cell.use === 'absent') return '';
  if (cell.status !== undefined) return '!';
  if (cell.use === 'entry') return '0123456789abcdefghijklmnopqrstuvwxyz'[cell.entry % 36];
  return { catalogue: 'C', free: '.' }[cell.use] || '#';
}

// What each look of a cell means: its character, and its colour or outline.
function mapLegend() {
  const legend = element('ul', { class: 'legend', 'aria-label': 'What the map shows' });
  for (const [kind, character, text] of [
    ['catalogue', 'C', 'catalogue'], ['free', '.', 'free (outlined)'],
    ['unlisted', '#', 'data no entry lists'],
    ['entry', '0', '0–9 a–z: an entry (number modulo 36), its colour as in the list'],
    ['bad', '!', 'imaged with an error'], ['absent', '', 'no sector']]) {
    const swatch = element('span', { class: 'swatch ' + kind, 'aria-hidden': 'true', text: character });
    if (kind === 'entry') swatch.style.setProperty('--entry', entryColour(0));
    legend.append(element('li', {}, [swatch, text]));
  }
  return legend;
}

// A sector's details next to its cell: below it, or above it where the window ends there, and
// never past the window's sides.
function showTip(cell, label) {
  tip.textContent = label;
  tip.hidden = false;
  tip.style.left = '0px';
  tip.style.top = '0px';
  const box = cell.getBoundingClientRect();
  const own = tip.getBoundingClientRect();
  const width = document.documentElement.clientWidth;
  const height = document.documentElement.clientHeight;
  const margin = 4;
  const left = Math.max(margin, Math.min(box.left, width - own.width - margin));
  const below = box.bottom + margin;
  const top = below + own.height <= height - margin ? below : Math.max(margin, box.top - own.height - margin);
  tip.style.left = left + window.scrollX + 'px';
  tip.style.top = top + window.scrollY + 'px';
}

function hideTip() {
  tip.hidden = true;
}


// The cell of sector R of track `t`, made directly, not by element(): a disk has up to 820.
// The character d88info --map prints for the sector; the cell's name says it too, so that what
// is seen is in what is heard (and said, by voice control). No title: the browser would show it
// at the pointer, where it may leave the window.
function mapCell(disk, t, r, cellFacts) {
  const label = cellLabel(disk, t, r, cellFacts);
  const mark = mapCharacter(cellFacts);
  const cell = document.createElement('td');
  cell.className = cellFacts.use + (cellFacts.status !== undefined ? ' bad' : '');
  cell.tabIndex = t === 0 && r === 1 ? 0 : -1;  // one cell in the focus order; arrows move on
  cell.textContent = mark;
  cell.setAttribute('aria-label', mark.trim() === '' ? label : label + ', marked ' + mark);
  cell.setAttribute('role', 'gridcell');
  if (cellFacts.use === 'entry') {
    cell.dataset.entry = String(cellFacts.entry);
    cell.dataset.entryDisk = String(cellFacts.disk);
    cell.style.setProperty('--entry', entryColour(cellFacts.entry));
  }
  return cell;
}

function cellLabel(disk, t, r, cellFacts) {
  return sectorPlace(t, r) + ': ' + cellName(cellFacts, disk);
}

// A cell's sector: its track (the row after the heading row) and R (the column after the track's).
function cellPlace(cell) {
  return { track: cell.parentElement.rowIndex - 1, r: cell.cellIndex };
}

// What the cells of a map do is handled by their table, as a disk has up to 820 of them: the
// details of the cell under the pointer or focused, the arrow keys, the bytes of a sector.
function cellEvents(table, disk) {
  const cellOf = (event) => event.target.closest('td');
  const tipOf = (event) => {
    const cell = cellOf(event);
    if (cell === null) return;
    const place = cellPlace(cell);
    showTip(cell, cellLabel(disk, place.track, place.r, imagesByIndex(state.info)[disk].map[place.track][place.r - 1]));
  };
  table.addEventListener('mouseover', tipOf);
  table.addEventListener('focusin', tipOf);
  table.addEventListener('mouseout', (event) => {
    const cell = cellOf(event);
    if (cell !== null && !cell.contains(event.relatedTarget)) hideTip();
  });
  table.addEventListener('focusout', hideTip);
  table.addEventListener('keydown', (event) => moveInGrid(table, event));
  bytesOnCells(table, disk);
}

function moveInGrid(table, event) {
  const steps = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
  const step = steps[event.key];
  const cell = event.target.closest('td');
  if (!step || !cell) return;
  event.preventDefault();
  const place = cellPlace(cell);
  const track = Math.min(table.rows.length - 2, Math.max(0, place.track + step[0]));
  const target = table.rows[track + 1].cells[Math.min(5, Math.max(1, place.r + step[1]))];
  cell.tabIndex = -1;
  target.tabIndex = 0;
  target.focus();
}


function showActions() {
  if (state.files.length > 0) {
    const all = element('button', { type: 'button', class: 'primary', text: 'Download all files' });
    all.addEventListener('click', downloadAll);
    actions.append(all);
  }
  if (state.edited) {
    const suggested = baseName(state.name) + '-edited.d88';
    const label = element('label', { for: 'edited-name', text: 'Name of the edited image ' });
    const name = element('input', { type: 'text', id: 'edited-name', value: suggested });
    const chosen = () => name.value.trim() || suggested;
    const save = element('button', { type: 'button', class: 'primary', text: 'Download edited image' });
    save.addEventListener('click', () => {
      download(chosen(), state.bytes);
      state.unsaved = false;
      guardEdit();
      say('Downloading the edited image as ' + chosen() + '.');
    });
    actions.append(element('div', { class: 'edit' }, [label, name, save]));
  }
}

// While a file is dragged over the window, an overlay says where it can go and the entries,
// which take a file, are marked. It lets the pointer through, so that the drop lands on what
// is under it; it goes on the drop, when the drag leaves the window, and on Escape. The drag
// is in the window while more elements were entered than left.
const overlay = document.getElementById('overlay');
let dragDepth = 0;

function showOverlay(event) {
  if (event.dataTransfer === null || ![...event.dataTransfer.types].includes('Files')) return;
  overlay.hidden = false;
  document.body.classList.add('dragging');
}

function hideOverlay() {
  dragDepth = 0;
  overlay.hidden = true;
  document.body.classList.remove('dragging');
}

window.addEventListener('dragenter', (event) => {
  ++dragDepth;
  showOverlay(event);
});
window.addEventListener('dragover', showOverlay);
window.addEventListener('dragleave', () => {
  if (--dragDepth <= 0) hideOverlay();
});
// Before the handlers of the box and the entries, which keep the drop to themselves.
window.addEventListener('drop', hideOverlay, true);
window.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') hideOverlay();
});

// What the page scrolls into view (a control reached by Tab too) is not left under the bar, as
// high as its buttons make it at the window's width.
new ResizeObserver(() => {
  document.documentElement.style.scrollPaddingTop = actions.offsetHeight + 'px';
}).observe(actions);
