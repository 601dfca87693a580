// The page's look, measured in headless Chromium: its header; the overlay while a file is
// dragged, which leaves the entries as drop targets; each disk's card with d88info --brief's
// line; the card's parts side by side at 1280 px and one above the other at 360 px; a visible
// outline on every control the keyboard reaches; the map's contrast (WCAG relative luminance
// of the computed colours) and its characters against the native d88info --map.
//   node design_test.mjs --page PAGE --modules web/node_modules --d88info BIN --d88new BIN
//                        --sample SAMPLE [--real DIR] ...
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answer, asked, check, dropFile, finish, openImage, options, page, startPage, work } from './harness.mjs';

await startPage(1280, 900);

// The header: the tool's name and one line on what it does.
{
  const header = await page.evaluate(() => {
    const node = document.querySelector('body > header');
    return node && { name: node.querySelector('h1').textContent,
                     line: node.querySelector('.tagline').textContent };
  });
  check(header !== null && header.name === 'd88extract' &&
        header.line === 'Lists, extracts and replaces the files of D88 floppy-disk images, here on your machine: ' +
                        'nothing is sent anywhere.', 'the header: ' + JSON.stringify(header));
}

// Images to look at: the sample; sectors imaged with errors (of an entry and free) and one
// missing; a run of repeated headers; 40 entries on one disk, every entry colour and character.
const sample = readFileSync(options.sample);
const marked = Buffer.from(sample);
marked[688 + 2 * 5200 + 8] = 0xb0;  // disk 0, track 2, sector 1 (A000): a data CRC error
marked[688 + 7 * 5200 + 8] = 0xa0;  // track 7, sector 1, free: an ID CRC error
marked[688 + 8 * 5200 + 4 * 1040 + 2] = 9;  // track 8 has no sector 5
const markedImage = join(work, 'marked.d88');
writeFileSync(markedImage, marked);
const repeated = Buffer.from(sample);
repeated.writeUInt32LE(0, 63088 + 0x1c);  // disk 1 of size 0: the same header again and again
const repeatedImage = join(work, 'repeated.d88');
writeFileSync(repeatedImage, repeated);
const manyImage = join(work, 'many.d88');
const files = [];
for (let k = 0; k < 40; ++k) {
  files.push(join(work, 'file' + String(k).padStart(2, '0') + '.bin'));
  writeFileSync(files[k], Buffer.alloc(1000, k));
}
execFileSync(options.d88new, ['-o', manyImage, ...files]);
const setImage = join(work, 'set.d88');
execFileSync(options.d88new, ['-o', setImage, '--disks', '64']);
// The same set, its disk 62 of size 0: image 63 is its header again, one line of its own.
const onceMore = readFileSync(setImage);
const last = JSON.parse(execFileSync(options.d88info, ['--json', setImage], { encoding: 'utf8' })).images[62];
onceMore.writeUInt32LE(0, last.offset + 0x1c);
const onceMoreImage = join(work, 'once-more.d88');
writeFileSync(onceMoreImage, onceMore);
const notes = join(work, 'notes.txt');
writeFileSync(notes, 'These are notes, not a disk image.\n'.repeat(40));
const named = Buffer.from(sample);
Buffer.from([0x83, 0x51, 0x81, 0x5b, 0x83, 0x80, 0x22, 0x5c]).copy(named, 0);  // a Shift-JIS name
const namedImage = join(work, 'named.d88');
writeFileSync(namedImage, named);

// Each disk's card has d88info --brief's line for it, without the path: one card a line, in
// order. A file that holds no D88 image has the one line of its verdict, and its cards none.
async function checkBrief(path, label) {
  const lines = execFileSync(options.d88info, ['--brief', path], { encoding: 'latin1' }).split('\n')
    .filter((line) => line !== '');
  const own = lines.map((line) => (line.startsWith(path + ': ') ? line.slice(path.length + 2) : null));
  const cards = await page.$$eval('section.disk', (sections) => sections.map((section) => {
    const brief = section.querySelectorAll('.brief');
    return brief.length === 1 ? brief[0].textContent : brief.length === 0 ? null : 'more than one';
  }));
  const noImage = lines.length === 1 && !/^images? [0-9]/.test(own[0]);
  const expected = noImage ? cards.map(() => null) : own;
  const first = Math.max(0, expected.findIndex((line, k) => cards[k] !== line));
  check(cards.length > 0 && JSON.stringify(cards) === JSON.stringify(expected),
        `${label}: ${cards.length} cards for ${expected.length} lines; card ${first} has ${JSON.stringify(cards[first])}, ` +
        `not d88info --brief's ${JSON.stringify(expected[first])}`);
}
const briefImages = [[options.sample, 'sample'], [markedImage, 'marked'], [repeatedImage, 'repeated headers'],
                     [setImage, '64 disks'], [onceMoreImage, 'a header once again'], [namedImage, 'Shift-JIS name'], [notes, 'not an image']];
if (options.real && existsSync(options.real)) {
  for (const name of readdirSync(options.real).sort()) {
    if (/\.d(88|77)$/i.test(name)) briefImages.push([join(options.real, name), name]);
  }
}
for (const [path, label] of briefImages) {
  await openImage(path);
  await checkBrief(path, label);
}
// The card of a run of repeated headers is headed by the run.
await openImage(repeatedImage);
const runHeading = await page.$eval('section.disk[data-disk="2"] h2', (node) => node.textContent);
check(runHeading === 'Images 2 to 63', 'the card of the repeated headers is headed ' + runHeading);

// The map's cells against d88info --map's text: each its character, blank where no sector is.
function nativeMaps(path) {
  const maps = {};
  let image = null;
  for (const line of execFileSync(options.d88info, ['--map', path], { encoding: 'latin1' }).split('\n')) {
    const head = /^image ([0-9]+):/.exec(line);
    if (head) image = Number(head[1]);
    const track = /^    track +[0-9]+: (.{5})$/.exec(line);
    if (track && image !== null) (maps[image] = maps[image] || []).push(track[1]);
  }
  return maps;
}
async function checkCharacters(path, label) {
  const expected = nativeMaps(path);
  const shown = await page.$$eval('.map[data-disk]', (maps) => Object.fromEntries(maps.map((map) => [
    map.dataset.disk, [...map.querySelectorAll('tr')].slice(1).map((row) =>
      [...row.querySelectorAll('td')].map((cell) => (cell.textContent === '' ? ' ' : cell.textContent)).join(''))])));
  const withTables = Object.fromEntries(Object.entries(shown).filter(([, rows]) => rows.length > 0));
  check(Object.keys(expected).length > 0 && JSON.stringify(withTables) === JSON.stringify(expected),
        `${label}: the map's characters ${JSON.stringify(withTables)} are not d88info --map's ${JSON.stringify(expected)}`);
}

// Contrast, from the computed styles: each cell's colour (a free cell's outline) against what
// is behind the map, at least 3:1; its character against its colour, at least 4.5:1. A cell of
// no sector is blank: no colour, no outline, no character. The legend's swatches are cells too.
async function contrasts() {
  return page.evaluate(() => {
    const parse = (text) => {
      const [r, g, b, a] = text.match(/[0-9.]+/g).map(Number);
      return [r, g, b, a === undefined ? 1 : a];
    };
    const over = (top, bottom) => top.slice(0, 3).map((c, k) => c * top[3] + bottom[k] * (1 - top[3])).concat(1);
    const backdrop = (node) => {
      const layers = [];
      for (let at = node; at !== null; at = at.parentElement) layers.push(parse(getComputedStyle(at).backgroundColor));
      layers.push(parse(getComputedStyle(document.documentElement).backgroundColor));
      return layers.reduceRight((below, layer) => over(layer, below), [255, 255, 255, 1]);
    };
    const luminance = (colour) => {
      const linear = colour.slice(0, 3).map((c) => c / 255)
        .map((c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
      return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
    };
    const ratio = (a, b) => {
      const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
      return (light + 0.05) / (dark + 0.05);
    };
    const cells = [...document.querySelectorAll('.map td, .map .legend .swatch')];
    return cells.map((cell) => {
      const style = getComputedStyle(cell);
      const kind = ['absent', 'bad', 'catalogue', 'free', 'unlisted', 'entry'].find((k) => cell.classList.contains(k));
      const behind = backdrop(cell.parentElement);
      const fill = over(parse(style.backgroundColor), behind);
      const outline = parse(style.borderTopColor);
      return {
        kind, text: cell.textContent, legend: cell.tagName !== 'TD', fill: style.backgroundColor,
        colour: kind === 'free' ? ratio(over(outline, behind), behind) : ratio(fill, behind),
        outlined: style.borderTopStyle === 'solid' && parseFloat(style.borderTopWidth) >= 1 && outline[3] === 1,
        blank: parse(style.backgroundColor)[3] === 0 && style.backgroundImage === 'none' &&
               (outline[3] === 0 || cell.tagName !== 'TD'),
        text_: cell.textContent === '' ? null : ratio(over(parse(style.color), fill), fill),
      };
    });
  });
}
const kindsSeen = new Set();
const entryFills = new Set();
async function checkContrast(label) {
  const problems = [];
  for (const cell of await contrasts()) {
    kindsSeen.add(cell.kind + (cell.legend ? ' in the legend' : ''));
    if (cell.kind === 'entry' && !cell.legend) entryFills.add(cell.fill);
    const what = `a ${cell.kind} cell${cell.legend ? ' of the legend' : ''} (${cell.fill}, "${cell.text}")`;
    if (cell.kind === 'absent') {
      if (!cell.blank || (cell.text !== '' && !cell.legend)) problems.push(`${what} is not blank`);
      continue;
    }
    if (!(cell.colour >= 3)) problems.push(`${what}: ${cell.colour.toFixed(2)}:1 against the background`);
    if (cell.kind === 'free' && !cell.outlined) problems.push(`${what} is not outlined`);
    if (!(cell.text !== '' && cell.text_ >= 4.5)) problems.push(`${what}: its character at ${cell.text_}:1`);
  }
  const distinct = [...new Set(problems)];
  check(distinct.length === 0, `${label}: the map's contrast: ${distinct.length} kinds of fault: ${distinct.slice(0, 8).join('; ')}`);
}
for (const [path, label] of [[options.sample, 'sample'], [markedImage, 'marked'], [manyImage, '40 entries']]) {
  await openImage(path);
  await checkCharacters(path, label);
  await checkContrast(label);
}
check(['absent', 'bad', 'catalogue', 'free', 'unlisted', 'entry'].every((kind) => kindsSeen.has(kind) &&
                                                                              kindsSeen.has(kind + ' in the legend')),
      'the cells checked are of every kind, in the map and the legend: ' + [...kindsSeen]);
check(entryFills.size === 40, `40 entry colours are checked, not ${entryFills.size}`);

// The card's parts: side by side at 1280 px (facts, then catalogue, then map, their tops
// level); one above the other at 360 px; nothing wider than the window. Each disk's card holds
// its two downloads.
async function boxes(disk) {
  return page.evaluate((index) => {
    const section = document.querySelector(`section.disk[data-disk="${index}"]`);
    const box = (selector) => {
      const node = section.querySelector(selector);
      if (node === null) return null;
      const rect = node.getBoundingClientRect();
      return { left: rect.left, right: rect.right, top: rect.top, bottom: rect.bottom };
    };
    const wider = [...document.body.querySelectorAll('*')].filter((node) => {
      const rect = node.getBoundingClientRect();
      return rect.width > 1 && rect.right > document.documentElement.clientWidth + 0.5;
    }).map((node) => node.tagName + '.' + node.className);
    const card = section.getBoundingClientRect();
    const downloads = [...section.querySelectorAll('button')].filter((button) => /^Download (this disk|as raw image)$/.test(button.textContent))
      .filter((button) => { const b = button.getBoundingClientRect(); return b.left >= card.left && b.right <= card.right && b.top >= card.top && b.bottom <= card.bottom; }).length;
    const letter = section.querySelector('.catalogue > p');
    return { about: box('.about'), catalogue: box('.catalogue'), map: box('.map'), wider,
             letter: letter && letter.textContent,
             scrollWidth: document.documentElement.scrollWidth, downloads };
  }, disk);
}
for (const path of [options.sample, manyImage]) {
  await openImage(path);
  await page.setViewport({ width: 1280, height: 900 });
  const wide = await boxes(0);
  check(wide.about !== null && wide.catalogue !== null && wide.about.right <= wide.catalogue.left && wide.catalogue.right <= wide.map.left &&
        Math.abs(wide.catalogue.top - wide.map.top) < 2 && Math.abs(wide.about.top - wide.map.top) < 2 &&
        wide.scrollWidth <= 1280 && wide.wider.length === 0 && wide.downloads === 2 &&
        wide.letter === 'letter A (letter number 0)',
        `${path}: at 1280 px facts, catalogue and map are not side by side: ` + JSON.stringify(wide));
  await page.setViewport({ width: 360, height: 800 });
  const narrow = await boxes(0);
  check(narrow.about !== null && narrow.catalogue !== null && narrow.about.bottom <= narrow.catalogue.top && narrow.catalogue.bottom <= narrow.map.top &&
        narrow.scrollWidth <= 360 && narrow.wider.length === 0 && narrow.downloads === 2,
        `${path}: at 360 px facts, catalogue and map are not one above the other, inside the window: ` +
        JSON.stringify(narrow));
}

// The overlay while a file is dragged: shown on dragenter and dragover of a file (not of text),
// over the whole window, the entries marked; the pointer goes through it, so that an entry under
// it takes the drop, which asks as before. Gone on the drop, when the drag leaves the window,
// and on Escape.
await page.setViewport({ width: 1280, height: 900 });
await openImage(options.sample);
const a001 = 'section.disk[data-disk="0"] li[data-entry="A001"]';
async function drag(type, where, withFile = true) {
  await page.evaluate((kind, selector, file) => {
    const transfer = new DataTransfer();
    if (file) transfer.items.add(new File([new Uint8Array(2500).fill(0x41)], 'x.bin'));
    else transfer.setData('text/plain', 'words');
    document.querySelector(selector).dispatchEvent(new DragEvent(kind, { dataTransfer: transfer, bubbles: true,
                                                                         cancelable: true }));
  }, type, where, withFile);
}
const overlay = () => page.evaluate((entry) => {
  const node = document.getElementById('overlay') || document.createElement('div');
  const box = node.getBoundingClientRect();
  const row = document.querySelector(entry);
  row.scrollIntoView({ block: 'center' });
  const rowBox = row.getBoundingClientRect();
  const under = document.elementFromPoint(rowBox.left + rowBox.width / 2, rowBox.top + rowBox.height / 2);
  const view = document.documentElement;
  return { shown: !node.hidden && getComputedStyle(node).display !== 'none' && box.width === view.clientWidth &&
                  box.height === view.clientHeight,
           text: node.textContent, marked: getComputedStyle(row).outlineStyle, reaches: row.contains(under) };
}, a001);
check(!(await overlay()).shown, 'the overlay shows before anything is dragged');
await drag('dragenter', a001, false);
check(!(await overlay()).shown, 'the overlay shows for text dragged');
await drag('dragleave', a001, false);
// The page's first drag, in and out again.
await drag('dragenter', a001);
check((await overlay()).shown, 'the overlay does not show on dragenter');
await drag('dragleave', a001);
check(!(await overlay()).shown, 'the overlay stays when the first drag leaves the window');
await drag('dragenter', a001);
const seen = await overlay();
check(seen.shown && seen.text === 'Drop a .d88 or .d77 image anywhere to open it, or another file on an entry ' +
                                  '(outlined) to put it in its place.' && seen.marked === 'dashed' && seen.reaches,
      'the overlay while a file is dragged: ' + JSON.stringify(seen));
await dropFile(a001, 'x.bin', Buffer.alloc(2500, 0x41));
const question = await asked();
check(question !== null && question.question === 'Replace A001 with x.bin (2,500 bytes)?' && !(await overlay()).shown,
      'a file dropped on an entry under the overlay asks, and the overlay goes: ' + JSON.stringify(question));
await answer('#ask-no');
await drag('dragover', '#report');
check((await overlay()).shown, 'the overlay shows on dragover');
await drag('dragleave', '#report');
check(!(await overlay()).shown, 'the overlay stays when the drag leaves the window');
// Moving from one element to another enters the next before it leaves the last.
await drag('dragenter', '#report');
await drag('dragenter', a001);
await drag('dragleave', '#report');
check((await overlay()).shown, 'the overlay goes when the drag moves from one element to another');
await drag('dragleave', a001);
check(!(await overlay()).shown, 'the overlay stays when the drag leaves the window from an entry');
await drag('dragenter', '#drop');
await page.keyboard.press('Escape');
check(!(await overlay()).shown, 'the overlay stays after Escape');

// Every control the keyboard reaches shows an outline, among them a button, the "Replace…"
// label of an entry's hidden input, a cell of the map and the image's file input: its box, or
// for the hidden input its label's, has an outline or a ring of at least 2 px, 3:1 against
// what is behind it.
{
  await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
  const stops = [];
  for (let k = 0; k < 80; ++k) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const focused = document.activeElement;
      const hidden = focused.classList.contains('visually-hidden');
      const shown = hidden ? focused.closest('label') || document.querySelector(`label[for="${focused.id}"]`) : focused;
      const style = getComputedStyle(shown);
      const parse = (text) => (text.match(/[0-9.]+/g) || []).map(Number);
      const luminance = (c) => c.slice(0, 3).map((v) => v / 255).map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
        .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
      let behind = [255, 255, 255];
      for (let at = shown.parentElement; at !== null; at = at.parentElement) {
        const colour = parse(getComputedStyle(at).backgroundColor);
        if (colour.length === 3 || colour[3] === 1) { behind = colour; break; }
      }
      const ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 ? parse(style.outlineColor) : null;
      const [a, b] = ring ? [luminance(ring), luminance(behind)].sort((x, y) => y - x) : [0, 0];
      return { what: focused === document.body ? 'body' : focused.tagName + ' ' + (focused.getAttribute('aria-label') ||
                                                                          focused.id || focused.textContent),
               at: [...document.querySelectorAll('*')].indexOf(focused),
               kind: focused.matches('#image') ? 'file input' : hidden ? 'replace' : focused.tagName === 'TD' ? 'cell' :
                     focused.tagName === 'BUTTON' ? 'button' : focused.tagName,
               visible: ring !== null && (a + 0.05) / (b + 0.05) >= 3 };
    });
    // From where the focus was, round the page and back to the first control reached.
    if (stop.what === 'body') continue;
    if (stops.some((s) => s.at === stop.at)) break;
    stops.push(stop);
  }
  const bare = stops.filter((stop) => !stop.visible).map((stop) => stop.what);
  check(bare.length === 0, 'controls focused by the keyboard without a visible outline: ' + JSON.stringify(bare));
  const kinds = new Set(stops.map((stop) => stop.kind));
  check(['file input', 'button', 'replace', 'cell'].every((kind) => kinds.has(kind)),
        'the keyboard reached ' + [...kinds] + ' of the file input, a button, a Replace… label and a map cell');
}

await finish('web page design');
