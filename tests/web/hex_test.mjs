// The page's hex view, in headless Chromium: an entry's bytes against the file the native
// d88extract writes, a sector's against the image's bytes at that sector's data, page by page
// from the keyboard (PageDown, PageUp, Home, End) with the label saying what and which page;
// the text column of crafted rows read as Shift-JIS row by row; a disk name by the same rule;
// the view in the window and no wider than it at 360 and 1280 px. Exits 77 (skipped), with the
// reason, where the page, Chromium, puppeteer-core or fflate is missing.
//   node hex_test.mjs --page PAGE --modules web/node_modules --d88info BIN --d88extract BIN
//                     --d88new BIN --d88put BIN --sample SAMPLE
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, finish, native, openImage, options, page, shown, startPage, work } from './harness.mjs';

// What the view shows, and where.
async function view() {
  return page.evaluate(() => {
    const panel = document.getElementById('hex');
    const rows = document.getElementById('hex-rows');
    if (panel === null || rows === null) return { open: false, label: null, rows: [], text: [], columnsAt: [] };
    const box = panel.getBoundingClientRect();
    const texts = [...rows.querySelectorAll('.hex-row .hex-text')];
    return {
      open: !panel.hidden,
      label: document.getElementById('hex-label').textContent,
      rows: [...rows.querySelectorAll('.hex-row')].map((row) => ({
        offset: row.querySelector('.hex-offset').textContent,
        hex: row.querySelector('.hex-bytes').textContent,
      })),
      text: texts.map((text) => [...text.children].map((column) => column.textContent)),
      // Each column's left edge, in widths of the row's first column.
      columnsAt: texts.map((text) => {
        const columns = [...text.children].map((column) => column.getBoundingClientRect());
        return columns.map((column) => Math.round((column.left - columns[0].left) / columns[0].width * 10) / 10);
      }),
      focused: document.activeElement === rows,
      inView: !panel.hidden && box.height > 0 && box.top >= document.getElementById('actions').getBoundingClientRect().bottom - 0.5 &&
              box.bottom <= window.innerHeight + 0.5,
      fits: document.documentElement.scrollWidth <= window.innerWidth && panel.scrollWidth <= panel.clientWidth,
    };
  });
}

const hex2 = (byte) => byte.toString(16).padStart(2, '0');
const count = (n) => n.toLocaleString('en-US') + (n === 1 ? ' byte' : ' bytes');

// The rows of page `k` of `bytes`: offsets of the digits of the last one (at least four), 16
// bytes a row.
function rowsOf(bytes, k) {
  const digits = Math.max(4, Math.max(0, bytes.length - 1).toString(16).length);
  const rows = [];
  for (let at = k * 256; at < Math.min(bytes.length, (k + 1) * 256); at += 16) {
    rows.push({ offset: at.toString(16).padStart(digits, '0'),
                hex: [...bytes.subarray(at, at + 16)].map(hex2).join(' ') });
  }
  return rows;
}

// The view as opened on `bytes` said as `what`, then turned from the keyboard: each page shown
// is checked against the bytes, and the label names it.
async function checkPages(label, what, bytes) {
  const pages = Math.ceil(bytes.length / 256);
  const expectPage = async (k, after) => {
    const seen = await view();
    const said = `${what}, ${count(bytes.length)}, page ${k + 1} of ${pages}`;
    check(seen.open && seen.label === said, `${label}, ${after}: the label says ${JSON.stringify(seen.label)}, not ${said}`);
    check(JSON.stringify(seen.rows) === JSON.stringify(rowsOf(bytes, k)),
          `${label}, ${after}: page ${k + 1} shows ${JSON.stringify(seen.rows.slice(0, 2))}… rather than ${JSON.stringify(rowsOf(bytes, k).slice(0, 2))}…`);
    check(seen.focused && seen.inView && seen.fits, `${label}, ${after}: the view has the focus, is in the window and no wider: ` +
          JSON.stringify({ focused: seen.focused, inView: seen.inView, fits: seen.fits }));
  };
  await expectPage(0, 'opened');
  await page.keyboard.press('PageDown');
  await expectPage(1, 'PageDown');
  await page.keyboard.press('End');
  await expectPage(pages - 1, 'End');
  await page.keyboard.press('PageDown');
  await expectPage(pages - 1, 'PageDown on the last page');
  await page.keyboard.press('PageUp');
  await expectPage(pages - 2, 'PageUp');
  await page.keyboard.press('Home');
  await expectPage(0, 'Home');
  await page.keyboard.press('PageUp');
  await expectPage(0, 'PageUp on the first page');
}

// A click by the pointer, once what is clicked has come into view and been laid out: a disk out
// of view is not (content-visibility), and its place would change under a click at once.
async function clickOn(selector) {
  if (!check(await page.$(selector) !== null, 'the page has no ' + selector)) return;
  await page.$eval(selector, (node) => node.scrollIntoView({ block: 'center' }));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.click(selector);
}

const showBytes = (disk, name) => `section.disk[data-disk="${disk}"] li[data-entry="${name}"] button[aria-label="Show bytes of ${name}"]`;
const cell = (disk, track, r) => `section.disk[data-disk="${disk}"] .map td[aria-label^="trk:${hex2(track)} (track ${track}) sec:0${r}:"]`;

// The data of the sector of the layout's ID (C track / 2, H track % 2, R r, N 3) on the track,
// from the image's own bytes: the disk's offset, its track table, the records of the track.
function sectorData(file, disk, track, r) {
  let base = 0;
  for (let k = 0; k < disk; ++k) base += file.readUInt32LE(base + 0x1c);
  let at = base + file.readUInt32LE(base + 0x20 + 4 * track);
  for (let record = 0, records = 1; record < records && at + 16 <= file.length; ++record) {
    records = file.readUInt16LE(at + 4);
    const length = file.readUInt16LE(at + 14);
    if (file[at] === track >> 1 && file[at + 1] === (track & 1) && file[at + 2] === r && file[at + 3] === 3) {
      return file.subarray(at + 16, Math.min(file.length, at + 16 + length));
    }
    at += 16 + length;
  }
  return null;
}

await startPage(360, 800);
const sample = readFileSync(options.sample);

// An entry of the sample: A001, 3 sectors, 12 pages, as d88extract writes it.
await openImage(options.sample);
{
  await clickOn(showBytes(0, 'A001'));
  await checkPages('A001 of the sample', 'A001 of disk 0', native(options.sample).files.A001);
  // The buttons turn the pages too; Escape closes the view, and the focus is back on the button.
  await clickOn('#hex button[data-key="End"]');
  await clickOn('#hex button[data-key="PageUp"]');
  const turned = await view();
  check(turned.label === 'A001 of disk 0, 3,072 bytes, page 11 of 12', 'the buttons turn the pages: ' + turned.label);
  if (await page.$('#hex-rows') !== null) await page.focus('#hex-rows');
  await page.keyboard.press('Escape');
  const back = await page.evaluate(() => ({ hidden: document.getElementById('hex')?.hidden,
                                           focused: document.activeElement.getAttribute('aria-label') }));
  check(back.hidden && back.focused === 'Show bytes of A001', 'Escape closes the view, the focus back: ' + JSON.stringify(back));
}

// Sectors of the map, chosen from the keyboard and by the pointer, against the image's bytes.
{
  await page.focus('section.disk[data-disk="0"] .map td[tabindex="0"]');
  await page.keyboard.press('Enter');
  const first = await view();
  check(first.label === 'disk 0, trk:00 (track 0) sec:01, 1,024 bytes, page 1 of 4' &&
        JSON.stringify(first.rows) === JSON.stringify(rowsOf(sectorData(sample, 0, 0, 1), 0)) && first.focused,
        'Enter on the first cell shows track 0\'s first sector: ' + first.label);
  await page.keyboard.press('Escape');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await checkPages('trk:02 sec:01 by Enter', 'disk 0, trk:02 (track 2) sec:01', sectorData(sample, 0, 2, 1));
  await page.keyboard.press('Escape');
  check(await page.evaluate(() => document.activeElement.getAttribute('aria-label')) === 'trk:02 (track 2) sec:01: A000, marked 0',
        'Escape gives the focus back to the cell');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press(' ');
  const spaced = await view();
  check(spaced.label === 'disk 0, trk:02 (track 2) sec:02, 1,024 bytes, page 1 of 4' &&
        JSON.stringify(spaced.rows) === JSON.stringify(rowsOf(sectorData(sample, 0, 2, 2), 0)) && spaced.focused,
        'Space on a cell shows its sector: ' + spaced.label);
  // Disk 1's catalogue sector: the second image's track table.
  await clickOn(cell(1, 1, 1));
  await checkPages('disk 1 trk:01 sec:01 by the pointer', 'disk 1, trk:01 (track 1) sec:01', sectorData(sample, 1, 1, 1));
  // The last free sector of disk 0.
  await clickOn(cell(0, 11, 5));
  const free = await view();
  check(free.label === 'disk 0, trk:0b (track 11) sec:05, 1,024 bytes, page 1 of 4' &&
        JSON.stringify(free.rows) === JSON.stringify(rowsOf(sectorData(sample, 0, 11, 5), 0)),
        'a free sector: ' + free.label);
}

// An image cut short in track 4's fourth sector: that sector's bytes as far as the file holds
// them (376 bytes, 2 pages, the last row of 8); its fifth is no sector, and shows no bytes.
{
  const cut = join(work, 'cut.d88');
  writeFileSync(cut, sample.subarray(0, 25000));
  await openImage(cut);
  await clickOn(cell(0, 4, 4));
  const data = sectorData(readFileSync(cut), 0, 4, 4);
  check(data.length === 376, 'the cut sector holds ' + data.length + ' bytes');
  await checkPages('a sector cut short', 'disk 0, trk:04 (track 4) sec:04', data);
  await clickOn(cell(0, 4, 5));
  const none = await view();
  check(none.label === 'disk 0, trk:04 (track 4) sec:05: no sector there, so no bytes to show.' && none.rows.length === 0 &&
        none.inView, 'a cell of no sector shows no bytes, and says so: ' + JSON.stringify(none));
}

// Opening another image closes the view.
await openImage(options.sample);
check((await view()).open === false, 'the view stays open over another image');

// 64 disks from d88new; on the last, a file of 70,000 bytes of which d88extract writes 69 KiB:
// 276 pages, offsets of five digits, a name outside ASCII.
{
  const set = join(work, 'set.d88');
  const full = join(work, 'set64.d88');
  const file = join(work, 'long.bin');
  writeFileSync(file, Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 31 + (i >> 8)) & 0xff)));
  writeFileSync(join(work, 'one.bin'), Buffer.from('one'));
  execFileSync(options.d88new, ['-o', set, '--disks', '64', join(work, 'one.bin')]);
  const made = JSON.parse(execFileSync(options.d88info, ['--json', set], { encoding: 'utf8' }));
  const letter = Buffer.from(made.images[63].catalogue.letterHex, 'hex');
  const octal = [...letter].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('');
  execFileSync('sh', ['-c', `"$0" -o "$1" "$2" "$(printf '${octal}')000=$3"`, options.d88put, full, set, file]);
  const expected = native(full).files[Buffer.concat([letter, Buffer.from('000')]).toString('latin1')];
  check(expected !== undefined && expected.length === 70656, '64 disks: d88extract writes the last disk\'s file');
  await openImage(full);
  const name = (await shown()).disks.find((disk) => disk.index === 63).entries[0].name;
  await clickOn(showBytes(63, name));
  if (expected !== undefined) await checkPages('64 disks, disk 63', name + ' of disk 63', expected);
}

// The text column: each row read as Shift-JIS on its own, a two-byte character in its first
// byte's column and the next column blank, an invalid or control byte '.', a first byte at the
// row's end '.' (its second, in the next row, does not join it).
{
  const rows = [
    [0x41, 0x07, 0x83, 0x41, 0xb1, 0x81, 0x20, 0x7f, 0x5c, 0x80, 0xa0, 0x85, 0x81, 0xdf, 0x7e, 0x88],
    [0x9f, 0x20, 0x82, 0xa0, 0xf0, 0x40, 0xeb, 0x40, 0x87, 0x40, 0x00, 0xfd, 0x61, 0xe0, 0x40, 0xa5],
  ];
  const expected = [
    ['A', '.', 'ア', '', 'ｱ', '.', ' ', '.', '\\', '.', '.', '.', '.', 'ﾟ', '~', '.'],
    ['.', ' ', 'あ', '', '.', '', '.', '@', '①', '', '.', '.', 'a', '漾', '', '･'],
  ];
  const crafted = Buffer.from(sample);
  Buffer.from(rows.flat()).copy(crafted, 688 + 2 * 5200 + 16);  // A000: track 2, sector 1
  const craftedImage = join(work, 'crafted.d88');
  writeFileSync(craftedImage, crafted);
  await openImage(craftedImage);
  await clickOn(showBytes(0, 'A000'));
  const seen = await view();
  check(JSON.stringify(seen.text.slice(0, 2)) === JSON.stringify(expected),
        'the text column of the crafted rows: ' + JSON.stringify(seen.text.slice(0, 2)));
  check(seen.rows.length > 0 && seen.rows[0].hex === rows[0].map(hex2).join(' '),
        'the crafted row in hex: ' + JSON.stringify(seen.rows[0]));
  // Every column in its place, the blank one too.
  const places = JSON.stringify(Array.from({ length: 16 }, (_, k) => k));
  check(JSON.stringify(seen.columnsAt[0]) === places && JSON.stringify(seen.columnsAt[1]) === places,
        'the text columns stand one a byte: ' + JSON.stringify(seen.columnsAt.slice(0, 2)));
}

// A disk name with control bytes, an invalid pair and Shift-JIS: by the same rule.
{
  const named = Buffer.from(sample);
  named.fill(0, 0, 16);
  Buffer.from([0x41, 0x01, 0x83, 0x41, 0x81, 0x20, 0x7f, 0x5a, 0x80, 0xb1, 0x88]).copy(named, 0);
  const namedImage = join(work, 'named.d88');
  writeFileSync(namedImage, named);
  await openImage(namedImage);
  const fact = await page.$eval('section.disk[data-disk="0"] [data-fact="name"]',
                                (node) => ({ value: node.dataset.value, text: node.textContent }));
  check(fact.value === 'A.ア. .Z.ｱ.' && fact.text === fact.value, 'the disk name is shown by the rule: ' + JSON.stringify(fact));
}

// At 1280 px, a row's text stands beside its bytes; at 360 px under them.
for (const width of [1280, 360]) {
  await page.setViewport({ width, height: 800 });
  await openImage(options.sample);
  await clickOn(showBytes(0, 'A002'));
  await checkPages(`A002 at ${width} px`, 'A002 of disk 0', native(options.sample).files.A002);
  const beside = await page.evaluate(() => {
    const row = document.querySelector('#hex-rows .hex-row');
    return row && row.querySelector('.hex-text').getBoundingClientRect().top === row.querySelector('.hex-bytes').getBoundingClientRect().top;
  });
  check(beside === (width === 1280), `at ${width} px, a row's text is ${beside ? 'beside' : 'under'} its bytes`);
}

await finish('hex view');
