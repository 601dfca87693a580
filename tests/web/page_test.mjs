// The web page in headless Chromium, opened from file://, against the native tools: the facts
// it shows against d88info --json, its zip against d88extract's FILES byte for byte, damage and
// verdicts, an edit that round-trips through d88put and back through the native d88extract, and
// no network request. Exits 77 (skipped), with the reason, when the page, Chromium, Node.js's
// puppeteer-core or fflate is missing.
//   node page_test.mjs --page PAGE --modules web/node_modules --d88info BIN --d88extract BIN
//                      --d88conv BIN --d88new BIN --d88put BIN --sample SAMPLE [--real DIR]
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { answer, asked, browser, check, downloads, dropFile, heading, guarded, native, openImage, options, page,
         requests, shown, shownNames, startPage, statusAfter, waitForFile, work, zipEntries, outcomeOf, finish, crc32, shownText } from './harness.mjs';

// The README states the page's size; it must stay true as the page grows.
if (options.readme) {
  const stated = /self-contained\s+file\s+of\s+about\s+([0-9]+)\s+KB/.exec(readFileSync(options.readme, 'utf8'));
  const built = statSync(options.page).size / 1000;
  check(stated && Math.abs(Number(stated[1]) - built) <= built * 0.05,
        `the README states the page's size as ${stated ? stated[1] : 'nothing'} KB; it is ${built.toFixed(1)} KB`);
  check(built * 1000 <= 1024 * 1024, `the page is ${built.toFixed(1)} KB, more than 1 MiB`);
}
await startPage(360, 800);
check(await page.$('#actions button') === null, 'a download button before an image is listed');


let imagesChecked = 0;
// Each disk's downloads are checked too, unless `disks` is false.
async function checkImage(path, label, disks = true) {
  ++imagesChecked;
  const expected = native(path);
  const said = await openImage(path);
  const facts = await shown();
  // A file that is no D88 image and lists no entry is told by its verdict, not as "Listed".
  const noImage = expected.info.verdict !== null && expected.listing.length === 0;
  check(noImage ? said === basename(path) + ': ' + expected.info.verdict : said.startsWith('Listed'),
        `${label}: the status line says ${said}`);
  const images = expected.info.images.filter((image) => image.lastIndex === undefined);
  check(facts.verdict === expected.info.verdict, `${label}: verdict ${facts.verdict}`);
  if (expected.info.imageCount !== undefined) {
    const count = await page.$eval('[data-fact="imageCount"]', (node) => node.dataset.value).catch(() => null);
    check(count === String(expected.info.imageCount), `${label}: ${count} images shown, not ${expected.info.imageCount}`);
  }
  let line = 0;
  let suspectLine = 0;
  const listing = [];
  for (const image of images) {
    const disk = facts.disks.find((d) => d.index === image.index);
    if (!check(disk !== undefined, `${label}: disk ${image.index} shown`)) continue;
    const media = '0x' + image.mediaType.toString(16).padStart(2, '0') + ' (' + image.media + ')';
    const layout = image.expectedLayout ? 'as d88extract expects' : image.layoutProblem;
    const [name] = await shownNames([image.nameHex]);
    for (const [key, value] of [['index', image.index], ['name', name], ['media', media],
                                ['diskSize', image.diskSize], ['availableTracks', image.availableTracks],
                                ['layout', layout]]) {
      check(disk.facts[key] === String(value), `${label}: disk ${image.index} ${key} ${disk.facts[key]} != ${value}`);
    }
    const entries = image.catalogue ? image.catalogue.entries : [];
    check(disk.entries.length === entries.length, `${label}: disk ${image.index} entries`);
    const entryNames = await shownNames(entries.map((entry) => entry.nameHex));
    check(JSON.stringify(disk.entries.map((entry) => entry.name)) === JSON.stringify(entryNames),
          `${label}: disk ${image.index} entry names ${disk.entries.map((entry) => entry.name)}`);
    entries.forEach((entry, k) => {
      listing.push(disk.entries[k] ? disk.entries[k].listing : '');
      const outcome = outcomeOf(entry) + (entry.suspectSectors > 0 ? '; ' + expected.suspect[suspectLine++] : '');
      check(disk.entries[k] && disk.entries[k].outcome === outcome,
            `${label}: disk ${image.index} ${entry.name} outcome ${disk.entries[k] && disk.entries[k].outcome} != ${outcome}`);
    });
    // A disk without a map says why, as d88info does.
    if (image.map === undefined || image.map.length === 0) {
      const reason = image.layoutProblem ? 'not as d88extract expects (' + image.layoutProblem + ')'
                                         : 'no catalogue (track 1 has no sector 1 of 1024 bytes)';
      check(disk.facts.noMap === reason, `${label}: disk ${image.index} without a map says ${disk.facts.noMap}`);
    }
    line += entries.length;
  }
  // The listing's lines as d88extract prints them, their bytes read as Shift-JIS, as the page
  // shows names: also past a name outside ASCII.
  const listingShown = await shownText(expected.listing);
  check(JSON.stringify(listing) === JSON.stringify(listingShown),
        `${label}: the listing differs from d88extract's: ${JSON.stringify(listing)} != ${JSON.stringify(listingShown)}`);
  const splitFolder = mkdtempSync(join(work, 'split-'));
  const split = spawnSync(options.d88conv, ['split', path, '-o', join(splitFolder, 'disk')], { encoding: 'latin1' });
  split.folder = splitFolder;
  for (const image of disks ? images : []) await checkDiskDownloads(path, label, image.index, image, split);
  const damageShown = await shownText(expected.damage.map((text) => text.split(path).join(basename(path))));
  check(JSON.stringify(facts.damage) === JSON.stringify(damageShown),
        `${label}: damage lines ${JSON.stringify(facts.damage)} != ${JSON.stringify(expected.damage)}`);
  const names = Object.keys(expected.files);
  check(facts.all === (names.length > 0), `${label}: "Download all files" is there when files are`);
  if (names.length === 0) return said;
  await page.click('#actions button');
  const zipName = basename(path).replace(/\.[^.]*$/, '') + '.zip';
  const zip = await waitForFile(downloads, zipName);
  if (!check(zip !== null, `${label}: ${zipName} downloaded`)) return;
  const entries = zipEntries(zip);
  rmSync(join(downloads, zipName));
  const files = Object.fromEntries(entries.map((entry) => [entry.name, entry.bytes]));
  check(JSON.stringify(Object.keys(files).sort()) === JSON.stringify(names.map((n) => 'FILES/' + n).sort()) &&
        entries.length === names.length,
        `${label}: the zip holds ${JSON.stringify(Object.keys(files))} rather than ${JSON.stringify(names)}`);
  check(entries.every((entry) => (entry.flags & 0x800) === 0 && (entry.localFlags & 0x800) === 0),
        `${label}: a zip entry has the language-encoding flag`);
  const wrongCrc = entries.filter((entry) => entry.crc !== crc32(entry.bytes) || entry.localCrc !== entry.crc);
  check(wrongCrc.length === 0, `${label}: zip entries of a wrong CRC-32: ${wrongCrc.map((entry) => entry.name)}`);
  for (const name of names) {
    const got = files['FILES/' + name];
    check(got !== undefined && Buffer.compare(got, expected.files[name]) === 0,
          `${label}: FILES/${name} differs from d88extract's`);
  }
  return said;
}

// A disk's downloads: its own D88 file where d88conv split takes the disk, its bytes from its
// offset to its disk size; a raw image where d88conv raw makes one without --fill, and then
// d88conv's bytes.
async function checkDiskDownloads(path, label, disk, image, split) {
  const own = `section.disk[data-disk="${disk}"] button[aria-label="Download this disk (disk ${disk}) as its own D88 file"]`;
  const ownOffered = (await page.$(own)) !== null;
  // Where split refuses a disk, the disks before it are whole all the same.
  const refused = /: disk ([0-9]+): /.exec(split.stderr);
  const whole = split.status === 0 || (refused !== null && disk < Number(refused[1]));
  if (check(ownOffered === whole, `${label}: disk ${disk} offered as its own file: ${ownOffered}`) && ownOffered) {
    const name = basename(path).replace(/\.[^.]*$/, '') + '-' + disk + '.d88';
    await page.click(own);
    const got = await waitForFile(downloads, name);
    if (got !== null) rmSync(join(downloads, name));
    const expected = readFileSync(path).subarray(image.offset, image.offset + image.diskSize);
    const splitFile = join(split.folder, 'disk-' + disk + '.d88');
    check(got !== null && Buffer.compare(got, expected) === 0 &&
          (split.status !== 0 || Buffer.compare(got, readFileSync(splitFile)) === 0),
          `${label}: disk ${disk} downloaded as ${name} is d88conv split's file`);
  }
  const rawPath = join(work, 'native.img');
  const made = spawnSync(options.d88conv, ['raw', path, '--disk', String(disk), '-o', rawPath, '--force']);
  const button = `section.disk[data-disk="${disk}"] button[aria-label="Download as raw image (disk ${disk})"]`;
  const offered = (await page.$(button)) !== null;
  if (!check(offered === (made.status === 0), `${label}: disk ${disk} raw image offered: ${offered}`) || !offered) return;
  const name = basename(path).replace(/\.[^.]*$/, '') + '-' + disk + '.img';
  await page.click(button);
  const got = await waitForFile(downloads, name);
  if (got !== null) rmSync(join(downloads, name));
  check(got !== null && Buffer.compare(got, readFileSync(rawPath)) === 0,
        `${label}: disk ${disk} downloaded as ${name} is d88conv raw's image`);
  rmSync(rawPath);
}

// The sample, the images from other projects beside the project, a damaged image and a file
// that is no image.
check((await checkImage(options.sample, 'sample')) === 'Listed sample.d88: 2 images, 5 entries, 5 files written.',
      'the sample is listed in so many words');
if (options.real && existsSync(options.real)) {
  for (const name of readdirSync(options.real).sort()) {
    if (/\.d(88|77)$/i.test(name)) await checkImage(join(options.real, name), name);
  }
} else {
  console.log('note: no real images at ' + options.real + '; they are kept outside the project');
}
const damaged = join(work, 'damaged.d88');
writeFileSync(damaged, readFileSync(options.sample).subarray(0, 25000));
await checkImage(damaged, 'damaged');
check((await shown()).damage.length > 0, 'damaged: the page shows damage lines');
// A sector imaged with a data CRC error: told as d88extract tells it, and marked in the map.
const crc = Buffer.from(readFileSync(options.sample));
crc[688 + 2 * 5200 + 8] = 0xb0;  // disk 0, track 2, sector 1: A000
const crcImage = join(work, 'crc.d88');
writeFileSync(crcImage, crc);
await checkImage(crcImage, 'data CRC error');
const bad = await page.$$eval('section.disk[data-disk="0"] .map td.bad', (cells) => cells.map((c) => c.getAttribute('aria-label')));
check(JSON.stringify(bad) === JSON.stringify(['trk:02 (track 2) sec:01: A000, imaged with a data CRC error, marked !']),
      'the map marks the sector imaged with an error: ' + JSON.stringify(bad));
{
  const rows = (await shown()).disks[0].entries.map((entry) => entry.outcome);
  check(rows[0] === 'written; imaged with errors: sector 1 of 1 (trk:02 sec:01), a data CRC error; its bytes may be wrong',
        'the row of A000 says its sector was imaged with an error: ' + rows[0]);
}
// Two sectors of A002 (8 sectors from track 4, sector 1) imaged with errors: the first is named,
// the other counted.
const twice = Buffer.from(readFileSync(options.sample));
twice[688 + 4 * 5200 + 1040 + 8] = 0xa0;
twice[688 + 4 * 5200 + 4 * 1040 + 8] = 0xb0;
const twiceImage = join(work, 'twice.d88');
writeFileSync(twiceImage, twice);
await checkImage(twiceImage, 'two sectors imaged with errors');
{
  const rows = (await shown()).disks[0].entries.map((entry) => entry.outcome);
  check(rows[2] === 'written; imaged with errors: sector 2 of 8 (trk:04 sec:02), an ID CRC error, and 1 more; its bytes may be wrong',
        'the row of A002 says its sectors were imaged with errors: ' + rows[2]);
}
// A disk of another layout (its first sector not of 1024 bytes) says why in place of a map.
// One track of sixteen 256-byte sectors.
const other = Buffer.alloc(688 + 16 * (16 + 256));
other.writeUInt32LE(other.length, 0x1c);
other.writeUInt32LE(688, 0x20);
for (let r = 0; r < 16; ++r) {
  const at = 688 + r * (16 + 256);
  other[at + 2] = r + 1;
  other[at + 3] = 1;
  other.writeUInt16LE(16, at + 4);
  other.writeUInt16LE(256, at + 14);
}
const otherImage = join(work, 'other.d88');
writeFileSync(otherImage, other);
await checkImage(otherImage, 'another layout');
{
  const disk0 = (await shown()).disks[0];
  check(disk0.facts.noMap === 'not as d88extract expects (' + native(otherImage).info.images[0].layoutProblem + ')' &&
        /^not as d88extract expects \(track 0 has no sector 1 of 1024 bytes/.test(disk0.facts.noMap),
        'a disk of another layout gives its reason in place of a map: ' + disk0.facts.noMap);
  check(await page.$('section.disk[data-disk="0"] .map table') === null, 'a disk of another layout has a map table');
}
// 64 disks from d88new, each with an entry: their names of letter numbers up to 64, the last
// ones not ASCII (0x80, 0x81), go into the zip as d88extract's bytes.
{
  const set = join(work, 'set.d88');
  const full = join(work, 'set64.d88');
  const file = join(work, 'one.bin');
  writeFileSync(file, Buffer.alloc(2000, 0x5a));
  execFileSync(options.d88new, ['-o', set, '--disks', '64', file]);
  const made = JSON.parse(execFileSync(options.d88info, ['--json', set], { encoding: 'utf8' }));
  const requests = made.images.slice(1).map((image) =>
    `"$(printf '${[...Buffer.from(image.catalogue.letterHex, 'hex')].map((b) => '\\' + b.toString(8).padStart(3, '0')).join('')}')000=${file}"`);
  execFileSync('sh', ['-c', `"$0" -o "$1" "$2" ${requests.join(' ')}`, options.d88put, full, set]);
  await checkImage(full, '64 disks', false);  // 128 downloads of disks, which the sample checks
  const names = Object.keys(native(full).files);
  check(names.length === 64 && names.some((name) => name.charCodeAt(0) >= 0x80),
        '64 disks: d88extract writes 64 files, some of names outside ASCII: ' + JSON.stringify(names));
  // A far disk's map is made as its card comes into view, or when its sectors are asked for:
  // then it has d88info's map, cell by cell.
  const mapOf = (disk) => page.evaluate((at) => {
    const table = document.querySelector(`section.disk[data-disk="${at}"] .map table`);
    return table === null ? null : [...table.querySelectorAll('tr')].slice(1).map((row) =>
      [...row.querySelectorAll('td')].map((cell) => cell.textContent).join(''));
  }, disk);
  const expectedMap = (disk) => native(full).info.images[disk].map.map((track) => track.map((cell) =>
    cell.use === 'entry' ? '0123456789abcdefghijklmnopqrstuvwxyz'[cell.entry % 36] : { catalogue: 'C', free: '.', unlisted: '#' }[cell.use] || ' ').join(''));
  check((await mapOf(40)) === null && (await mapOf(0)) !== null, '64 disks: a far disk\'s map is made at once');
  await page.$eval('section.disk[data-disk="40"]', (node) => node.scrollIntoView());
  await page.waitForFunction(() => document.querySelector('section.disk[data-disk="40"] .map table') !== null, { timeout: 10000 })
    .catch(() => {});
  check(JSON.stringify(await mapOf(40)) === JSON.stringify(expectedMap(40)), '64 disks: disk 40\'s map, made in view');
  await page.evaluate(() => window.scrollTo(0, 0));
  // Pressed as an element: the cards laid out as the page scrolls move what the pointer aims at.
  await page.$eval('section.disk[data-disk="50"] li[data-number="0"] button', (node) => node.click());
  const lit50 = await page.$$eval('section.disk[data-disk="50"] .map td.lit', (cells) => cells.length);
  check(lit50 === 2 && JSON.stringify(await mapOf(50)) === JSON.stringify(expectedMap(50)),
        `64 disks: "Show sectors" on disk 50 makes its map and lights its ${lit50} sectors`);
}
// Names that are not UTF-8: disk 0 named in Shift-JIS, as on the disks' computers, is shown so.
const sjisNamed = Buffer.from(readFileSync(options.sample));
Buffer.from([0x83, 0x51, 0x81, 0x5b, 0x83, 0x80, 0x22, 0x5c, 0, 0, 0, 0, 0, 0, 0, 0]).copy(sjisNamed, 0);
const namedImage = join(work, 'named.d88');
writeFileSync(namedImage, sjisNamed);
await checkImage(namedImage, 'Shift-JIS name');
const namedFacts = await shown();
check(namedFacts.disks[0].facts.name === 'ゲーム"\\', 'the Shift-JIS name is shown: ' + namedFacts.disks[0].facts.name);
// An empty file: no bytes are handed over, and the tools say what they say of it.
const empty = join(work, 'empty.d88');
writeFileSync(empty, Buffer.alloc(0));
await checkImage(empty, 'empty file');
const text = join(work, 'notes.txt');
writeFileSync(text, 'These are notes, not a disk image.\n'.repeat(40));
const textSaid = await checkImage(text, 'not an image');
check((await shown()).verdict !== null, 'not an image: the page shows a verdict');
check(textSaid === 'notes.txt: no image has an available track that starts inside the file: this is no D88 image',
      'not an image: the status line gives the verdict: ' + textSaid);
check(JSON.stringify((await shown()).damage) ===
      JSON.stringify(['d88extract: notes.txt: no image has an available track that starts inside the file: this is no D88 image']),
      'not an image: d88extract says so in one line');

// The map: an entry's sectors light up, and the keyboard moves through the grid and names
// each sector.
await openImage(options.sample);
await page.click('section.disk[data-disk="0"] li[data-entry="A001"] button');
const lit = await page.$$eval('section.disk[data-disk="0"] .map td.lit', (cells) => cells.length);
check(lit === 3 && (await page.$eval('#status', (node) => node.textContent)) === 'Disk 0, A001: 3 sectors lit in the map.',
      `A001's 3 sectors are lit, not ${lit}`);
await page.click('section.disk[data-disk="0"] li[data-entry="A000"] button');
check((await page.$eval('#status', (node) => node.textContent)) === 'Disk 0, A000: 1 sector lit in the map.',
      'A000\'s one sector is lit, in so many words');
await page.focus('section.disk[data-disk="0"] .map td[tabindex="0"]');
await page.keyboard.press('ArrowDown');
await page.keyboard.press('ArrowRight');
const named = await page.$eval('#tip', (node) => node.textContent);
check(named === 'trk:01 (track 1) sec:02: data no entry lists', 'the focused cell is named: ' + named);

// One entry's download: its bytes as d88extract writes them, read from the image's bytes.
async function downloadedEntry(name) {
  await page.click(`section.disk[data-disk="0"] li[data-entry="${name}"] button[aria-label="Download ${name}"]`);
  const got = await waitForFile(downloads, name);
  if (got !== null) rmSync(join(downloads, name));
  return got;
}
const entryA001 = await downloadedEntry('A001');
check(entryA001 !== null && Buffer.compare(entryA001, native(options.sample).files.A001) === 0,
      'A001 downloaded alone is d88extract\'s A001');

// An edit: a longer A001 for disk 0 of the sample, put by d88put's plan, downloaded, and read
// back by the native d88extract.
await openImage(options.sample);
const edited = Buffer.alloc(3000);
for (let i = 0; i < edited.length; ++i) edited[i] = (i * 7 + 3) & 0xff;
const newFile = join(work, 'longer.bin');
writeFileSync(newFile, edited);
const replaceInput = await page.$('section.disk[data-disk="0"] li[data-entry="A001"] input[type="file"]');
await replaceInput.uploadFile(newFile);
await page.waitForFunction(() => /^(Put|Not put)/.test(document.getElementById('status').textContent), { timeout: 60000 });
const said = await page.$eval('#status', (node) => node.textContent);
check(said.startsWith('Put'), 'the edit was put: ' + said);
const saveButton = await page.$$('#actions button');
if (saveButton.length > 1) {
  await saveButton[saveButton.length - 1].click();
  const image = await waitForFile(downloads, 'sample-edited.d88');
  check(image !== null, 'sample-edited.d88 downloaded');
  if (image !== null) {
    const back = join(work, 'edited.d88');
    writeFileSync(back, image);
    const files = native(back).files;
    const padded = Buffer.concat([edited, Buffer.alloc(3072 - edited.length)]);
    check(files.A001 && Buffer.compare(files.A001, padded) === 0, 'the edited A001 reads back as its file');
    check(files.A000 && Buffer.compare(files.A000, native(options.sample).files.A000) === 0,
          'A000 is as before the edit');
    const editedA001 = await downloadedEntry('A001');
    check(editedA001 !== null && Buffer.compare(editedA001, padded) === 0,
          'A001 downloaded alone after the edit is the edited one');
  }
} else {
  check(false, 'no "Download edited image" button after the edit');
}

// The image's bytes go to the module as they are: no file of its file system holds them, nor
// those of the edited image, once d88info, d88extract and d88put have run.
async function filesHolding(images) {
  return page.evaluate((wanted) => {
    const FS = window.d88Module.FS;
    const sought = wanted.map((text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)));
    const found = [];
    const walk = (folder) => {
      for (const name of FS.readdir(folder)) {
        const path = (folder === '/' ? '' : folder) + '/' + name;
        if (name === '.' || name === '..' || path === '/dev' || path === '/proc') continue;
        const mode = FS.stat(path).mode;
        if (FS.isDir(mode)) walk(path);
        else if (FS.isFile(mode)) {
          const bytes = FS.readFile(path);
          if (sought.some((image) => image.length === bytes.length &&
                                     image.every((byte, k) => byte === bytes[k]))) found.push(path);
        }
      }
    };
    walk('/');
    return found;
  }, images.map((image) => Buffer.from(image).toString('base64')));
}
{
  const images = [readFileSync(options.sample)];
  if (existsSync(join(work, 'edited.d88'))) images.push(readFileSync(join(work, 'edited.d88')));
  const holding = await filesHolding(images);
  check(holding.length === 0, 'the module\'s file system holds the image in ' + holding.join(', '));
  // What the module writes for a download is taken back out of it.
  await page.click('section.disk[data-disk="0"] li[data-entry="A000"] button[aria-label="Download A000"]');
  if ((await waitForFile(downloads, 'A000')) !== null) rmSync(join(downloads, 'A000'));
  const left = await page.evaluate(() => window.d88Module.FS.readdir('/tmp').filter((name) => name !== '.' && name !== '..'));
  check(left.length === 0, 'files of the page are left in the module: ' + JSON.stringify(left));
}

// Entries of a letter that is not ASCII: letter number 113 gives the byte 0xB2, ｲ in Shift-JIS,
// and 201 the byte 0x0A, a line's end. The page names them so, and gives d88put their bytes, as
// the native d88put takes them.
for (const [number, letter] of [[113, 'ｲ'], [201, '\n']]) {
  const lettered = Buffer.from(readFileSync(options.sample));
  lettered[688 + 5200 + 16 + 1023] = number;  // disk 0's catalogue: track 1, sector 1, byte 1023
  const letteredImage = join(work, 'lettered.d88');
  writeFileSync(letteredImage, lettered);
  await openImage(letteredImage);
  const letteredNames = (await shown()).disks[0].entries.map((entry) => entry.name);
  check(JSON.stringify(letteredNames) === JSON.stringify([letter + '000', letter + '001', letter + '002']),
        `the entries of letter number ${number}: ${JSON.stringify(letteredNames)}`);
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  const letteredInput = await page.$('section.disk[data-disk="0"] li[data-number="1"] input[type="file"]');
  await letteredInput.uploadFile(newFile);
  await page.waitForFunction(() => /^(Put|Not put)/.test(document.getElementById('status').textContent), { timeout: 60000 });
  const letteredSaid = await page.$eval('#status', (node) => node.textContent);
  // The name's bytes through the shell: a command line of Node.js is text.
  const octal = ((number + 65) & 0xff).toString(8).padStart(3, '0');
  const put = spawnSync('sh', ['-c', `"$0" -o "$1" "$2" "$(printf '\\${octal}001=%s' "$3")"`, options.d88put,
                               join(work, 'lettered-put.d88'), letteredImage, newFile]);
  check(put.status === 0 && letteredSaid.startsWith('Put ' + basename(newFile) + ' into ' + letter + '001 of disk 0:'),
        `the edit of entry 1 of letter number ${number} was put, as the native d88put puts it (${put.status}): ${letteredSaid}`);
}

// An image whose name is that of a file the page writes for the tools (the file to put, the
// edited image) is no file at all in the module: it is edited as any other.
for (const name of ['put.bin', 'edited.d88']) {
  const folder = mkdtempSync(join(work, 'named-'));
  writeFileSync(join(folder, name), readFileSync(options.sample));
  await openImage(join(folder, name));
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  const input = await page.$('section.disk[data-disk="0"] li[data-entry="A001"] input[type="file"]');
  await input.uploadFile(newFile);
  await page.waitForFunction(() => /^(Put|Not put)/.test(document.getElementById('status').textContent), { timeout: 60000 });
  const saidOf = await page.$eval('#status', (node) => node.textContent);
  check(saidOf.startsWith('Put ' + basename(newFile) + ' into A001 of disk 0:'), `an image named ${name}: ${saidOf}`);
}

const sampleBytes = readFileSync(options.sample);
const a001 = 'section.disk[data-disk="0"] li[data-entry="A001"]';
const slipFile = Buffer.alloc(2500, 0x41);
await openImage(options.sample);
{
  // An image dropped on an entry, of a name in any case, is opened, not put into it.
  const said = await statusAfter(() => dropFile(a001, 'OTHER.D77', sampleBytes), '^Listed');
  check(said.startsWith('Listed OTHER.D77') && (await heading()) === 'OTHER.D77' && !(await guarded()),
        'an image dropped on an entry is opened: ' + said);
  // Any other file dropped on an entry asks first; Escape keeps the entry.
  await dropFile(a001, 'x.bin', slipFile);
  const question = await asked();
  check(question !== null && question.question === 'Replace A001 with x.bin (2,500 bytes)?' && question.focusInside &&
        question.focused === 'Keep A001',
        'a file dropped on an entry asks first: ' + JSON.stringify(question));
  const saidOnDrop = await page.$eval('#status', (node) => node.textContent);
  check(!saidOnDrop.startsWith('x.bin is not opened'), 'the drop on an entry is taken by the page too: ' + saidOnDrop);
  await page.keyboard.press('Escape');
  check((await asked()) === null && (await heading()) === 'OTHER.D77' && !(await guarded()),
        'Escape keeps the entry as it is');
  // A question asked at once after another takes its own answer, not the close of the one
  // before: "Keep A001", and in the same task the file dropped again.
  await dropFile(a001, 'x.bin', slipFile);
  await page.evaluate((where) => {
    document.getElementById('ask-no').click();
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(2500).fill(0x41)], 'x.bin'));
    document.querySelector(where).dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                       cancelable: true }));
  }, a001);
  await new Promise((resolve) => setTimeout(resolve, 200));
  check((await asked()) !== null, 'a question asked at once after another is still asked');
  // Said yes to, it is put; the tab then asks before it is closed.
  const put = await statusAfter(() => answer('#ask-yes'), '^(Put|Not put)');
  check(put.startsWith('Put x.bin into A001 of disk 0: A001  trk:02 sec:04  2500 bytes from x.bin.'),
        'the file dropped and agreed to is put: ' + put);
  check((await heading()) === 'OTHER.D77 (edited)' && (await guarded()), 'the edit guards the tab');
  // Another image, by drop anywhere or chosen, asks before the edit is dropped.
  await dropFile('#report', 'next.d88', sampleBytes);
  const drop = await asked();
  check(drop !== null && JSON.stringify(drop.buttons) === JSON.stringify(['Open next.d88 and drop the edit', 'Keep the edit']) &&
        drop.focusInside && drop.focused === 'Keep the edit', 'an image dropped over an edit asks first: ' + JSON.stringify(drop));
  await answer('#ask-no');
  check((await heading()) === 'OTHER.D77 (edited)' && (await guarded()), '"Keep the edit" keeps it');
  await page.evaluate(() => { document.getElementById('image').value = ''; });
  await (await page.$('#image')).uploadFile(options.sample);
  await page.waitForFunction(() => document.getElementById('ask').open, { timeout: 10000 });
  check((await asked()).buttons[0] === 'Open sample.d88 and drop the edit', 'an image chosen over an edit asks first');
  await page.keyboard.press('Escape');
  check((await heading()) === 'OTHER.D77 (edited)' && (await guarded()), 'Escape keeps the edit');
  // Downloaded, the edit is safe: nothing asks.
  const buttons = await page.$$('#actions button');
  await buttons[buttons.length - 1].click();
  const saved = await waitForFile(downloads, 'OTHER-edited.d88');
  if (saved !== null) rmSync(join(downloads, 'OTHER-edited.d88'));
  check(saved !== null && !(await guarded()), 'a downloaded edit does not guard the tab');
  const next = await statusAfter(() => dropFile('#report', 'next.d88', sampleBytes), '^Listed');
  check((await asked()) === null && next.startsWith('Listed next.d88'), 'with no edit left, another image opens at once: ' + next);
  // A file that is no image, dropped outside an entry, is neither opened nor put.
  const other = await statusAfter(() => dropFile('#report', 'x.bin', slipFile), 'x\\.bin');
  check((await heading()) === 'next.d88' && other.startsWith('x.bin is not opened'), 'a file dropped beside the entries: ' + other);
  // Said yes to, another image is opened over an edit.
  await dropFile(a001, 'x.bin', slipFile);
  await statusAfter(() => answer('#ask-yes'), '^(Put|Not put)');
  await dropFile(a001, 'again.D88', sampleBytes);
  await statusAfter(() => answer('#ask-yes'), '^Listed');
  check((await heading()) === 'again.D88' && !(await guarded()), '"Open again.D88 and drop the edit" opens it');
}
// While the page asks, a file dropped is not taken, so the answer goes to the question as it was
// asked; a file that cannot be read is said, opened or put; an image opened over what had the
// focus gives it to the image's heading.
{
  await openImage(options.sample);
  await dropFile(a001, 'x.bin', slipFile);
  const said = await statusAfter(() => dropFile('#ask', 'other.d88', sampleBytes), 'is not taken');
  check(said === 'other.d88 is not taken: answer the question first.' && (await asked()) !== null &&
        (await heading()) === 'sample.d88', 'an image dropped over a question is not opened: ' + said);
  const put = await statusAfter(() => answer('#ask-yes'), '^(Put|Not put)');
  check(put.startsWith('Put x.bin into A001 of disk 0:') && (await heading()) === 'sample.d88 (edited)',
        'the question is answered for the image it was asked of: ' + put);
  // Files whose bytes cannot be had: dropped as an image, and put into an entry.
  const unreadable = (where, name) => page.evaluate((at, fileName) => {
    const file = new File([new Uint8Array(10)], fileName);
    file.arrayBuffer = () => Promise.reject(new DOMException('The file is gone.', 'NotReadableError'));
    const transfer = { files: [file], types: ['Files'] };
    const event = new DragEvent('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: transfer });
    document.querySelector(at).dispatchEvent(event);
  }, where, name);
  await unreadable(a001, 'gone.bin');
  const notPut = await statusAfter(() => answer('#ask-yes'), '^Not put');
  const row = await page.$eval(a001 + ' .result', (node) => node.textContent);
  check(notPut === 'Not put: gone.bin cannot be read.' && row === notPut, 'a file that cannot be read is not put: ' + notPut);
  await page.evaluate(() => { window.onbeforeunload = null; });  // the edit given up
  await page.$eval('#image', (node) => node.focus());
  const gone = await statusAfter(async () => {
    await unreadable('#report', 'gone.d88');
    await answer('#ask-yes');
  }, 'gone\\.d88');
  check(gone === 'gone.d88 cannot be read: The file is gone.', 'an image that cannot be read is said: ' + gone);
  // The focus on a button of the image: opening another by a drop gives it to the new heading.
  await openImage(options.sample);
  await page.focus(a001 + ' button');
  await statusAfter(() => dropFile('#report', 'next.d88', sampleBytes), '^Listed');
  const focused = await page.evaluate(() => ({ tag: document.activeElement.tagName, text: document.activeElement.textContent }));
  check(focused.tag === 'H2' && focused.text === 'next.d88', 'an image opened by a drop has the focus on its heading: ' + JSON.stringify(focused));
}

// Feedback where the user looks, at 360 px: a replace's result in the entry's row, which has the
// focus and is in view, clear of the bar of downloads; the bar stays in view.
{
  await openImage(options.sample);
  const rowSeen = () => page.evaluate((where) => {
    const row = document.querySelector(where);
    const result = row.querySelector('.result');
    const box = row.getBoundingClientRect();
    const bar = document.getElementById('actions').getBoundingClientRect();
    return { result: result ? result.textContent : null, status: document.getElementById('status').textContent,
             focused: document.activeElement === row,
             inView: box.top >= (bar.height > 0 ? bar.bottom : 0) - 1 && box.bottom <= window.innerHeight };
  }, a001);
  const tooLong = join(work, 'toolong.bin');
  writeFileSync(tooLong, Buffer.alloc(70000, 0x20));
  await statusAfter(async () => (await page.$(a001 + ' input[type="file"]')).uploadFile(tooLong), '^(Put|Not put)');
  const refused = await rowSeen();
  check(refused.result === 'Not put: A001: it needs a run of 69 sectors, and the longest run of free sectors on disk 0 is 30' &&
        refused.result === refused.status && refused.focused && refused.inView,
        'a refusal is told in the entry\'s row, which has the focus: ' + JSON.stringify(refused));
  await page.evaluate(() => window.scrollTo(0, 0));
  await statusAfter(async () => (await page.$(a001 + ' input[type="file"]')).uploadFile(newFile), '^(Put|Not put)');
  const put = await rowSeen();
  check(put.result !== null && put.result.startsWith('Put longer.bin into A001 of disk 0:') &&
        put.result === put.status && put.focused && put.inView,
        'a replace is told in the entry\'s row, which has the focus: ' + JSON.stringify(put));
  const bar = await page.evaluate(() => {
    window.scrollTo(0, document.documentElement.scrollHeight);
    const box = document.getElementById('actions').getBoundingClientRect();
    const save = [...document.querySelectorAll('#actions button')].find((b) => b.textContent === 'Download edited image');
    const button = save ? save.getBoundingClientRect() : null;
    // Brought into view, a row is below the bar, not under it.
    const row = document.querySelector('section.disk[data-disk="0"] li');
    row.scrollIntoView({ block: 'start' });
    const rowTop = row.getBoundingClientRect().top;
    const after = document.getElementById('actions').getBoundingClientRect();
    return { scrolled: window.scrollY, top: box.top, bottom: box.bottom, height: window.innerHeight,
             button: button && button.top >= 0 && button.bottom <= window.innerHeight && button.right <= window.innerWidth,
             wide: document.documentElement.scrollWidth, rowTop, barBottom: after.bottom };
  });
  check(bar.scrolled > 0 && Math.abs(bar.top) < 1 && bar.button && bar.bottom < bar.height / 4 && bar.wide <= 360 &&
        bar.rowTop >= bar.barBottom - 1,
        'the bar of downloads stays in view at 360 px, covering nothing brought into view: ' + JSON.stringify(bar));
  // A sector's details next to its cell, inside the window: the last cell of an 80-track map.
  const d88new = options.d88new || join(dirname(options.d88info), 'd88new');
  const blank = join(work, 'blank.d88');
  execFileSync(d88new, ['-o', blank]);
  await openImage(blank);
  const last = 'section.disk[data-disk="0"] .map tr:last-child td:last-child';
  await page.hover(last);
  const tipSeen = await page.evaluate((where) => {
    const tip = document.getElementById('tip');
    const own = tip.getBoundingClientRect();
    const cell = document.querySelector(where).getBoundingClientRect();
    const gap = Math.max(own.top - cell.bottom, cell.top - own.bottom);
    return { text: tip.textContent, shown: !tip.hidden && own.width > 0, gap,
             inside: own.left >= 0 && own.top >= 0 && own.right <= document.documentElement.clientWidth &&
                     own.bottom <= document.documentElement.clientHeight,
             beside: own.left < cell.right && own.right > cell.left - 200 };
  }, last);
  check(tipSeen.text === 'trk:4f (track 79) sec:05: free' && tipSeen.shown && tipSeen.inside && tipSeen.gap >= 0 &&
        tipSeen.gap < 12 && tipSeen.beside, 'the last cell\'s details are next to it, inside the window: ' + JSON.stringify(tipSeen));
  await page.mouse.move(0, 0);
  check(await page.$eval('#tip', (tip) => tip.hidden), 'the details go when the pointer leaves the cell');
  check(await page.$('.map td[title]') === null, 'a cell has a title, which the browser shows at the pointer too');
}

// The page names the user's files, never the module's folders.
{
  const said = await page.evaluate(() => window.statusSaid);
  const leaks = said.filter((text) => /\/(in|out|tmp)\//.test(text));
  check(leaks.length === 0, 'the status line named the module\'s folders: ' + JSON.stringify(leaks));
}

// Nothing but the page itself was asked for.
const network = requests.filter((url) => !url.startsWith('file:'));
check(network.length === 0, 'requests left the page: ' + network.join(', '));
check(requests.length === 1, 'the page asked for ' + requests.length + ' things');

// Closing the tab with an edit not downloaded asks first: the browser's own question.
{
  await openImage(options.sample);
  await dropFile(a001, 'x.bin', slipFile);
  await statusAfter(() => answer('#ask-yes'), '^(Put|Not put)');
  const question = new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      resolve(dialog.type());
      await dialog.dismiss();
    });
    setTimeout(() => resolve('none'), 5000);
  });
  await page.close({ runBeforeUnload: true });
  const type = await question;
  check(type === 'beforeunload', 'closing the tab over an edit asks first: ' + type);
}

const imagesNote = `web page (${imagesChecked} images)`;
await finish(imagesNote);
