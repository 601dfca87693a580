// What the browser tests of the web page share: their options, Chromium with the page opened
// from file:// (its module kept where the checks can look into its file system), what the native
// tools say of an image, and the page's own ways in (choosing, dropping, answering). Exits 77
// (skipped), with the reason, when the page, Chromium, or puppeteer-core or fflate in
// web/node_modules is missing.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

for (const key of ['page', 'modules', 'd88info', 'd88extract', 'd88conv', 'd88new', 'd88put', 'sample', 'real', 'readme']) {
  if (options[key]) options[key] = resolve(options[key]);
}

function skip(reason) {
  console.log('skipped: ' + reason);
  process.exit(77);
}

const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
if (!options.page || !existsSync(options.page)) skip(`${options.page} is not built (cmake --preset web && cmake --build --preset web)`);
if (!chromium) skip('chromium is not installed');
export let puppeteer, fflate;
try {
  const require = createRequire(resolve(options.modules, 'package.json'));
  puppeteer = require('puppeteer-core');
  fflate = require('fflate');
} catch (error) {
  skip(`puppeteer-core or fflate is not in ${options.modules} (npm ci in web/)`);
}

let failures = 0;
export function check(holds, what) {
  if (!holds) {
    ++failures;
    console.log('FAILED: ' + what);
  }
  return holds;
}

export const work = mkdtempSync(join(tmpdir(), 'd88-web-'));

// What the native tools say of an image, and the files d88extract writes of it.
export function native(image) {
  const info = JSON.parse(execFileSync(options.d88info, ['--json', '--map', image], { encoding: 'utf8' }));
  const folder = mkdtempSync(join(work, 'native-'));
  const run = spawnSync(options.d88extract, [image], { cwd: folder, encoding: 'latin1' });
  const lines = run.stdout.split('\n');
  // By their names' bytes, as latin1 text: a name need not be UTF-8.
  const files = {};
  if (existsSync(join(folder, 'FILES'))) {
    for (const name of readdirSync(join(folder, 'FILES'), { encoding: 'buffer' })) {
      files[name.toString('latin1')] = readFileSync(Buffer.concat([Buffer.from(join(folder, 'FILES') + '/'), name]));
    }
  }
  // What d88info says of the entries whose sectors were imaged with errors, in their order.
  const suspect = execFileSync(options.d88info, [image], { encoding: 'latin1' }).split('\n')
    .filter((line) => line.startsWith('      imaged with errors: ')).map((line) => line.trim());
  return {
    info,
    suspect,
    // The lines after the banner: an entry's line starts with [ too, for letter number 26.
    listing: lines.slice(lines.findIndex((line) => line.startsWith('[')) + 1).filter((line) => line !== ''),
    damage: run.stderr.split('\n').filter((line) => line !== ''),
    files,
  };
}

export async function waitForFile(folder, name) {
  for (let i = 0; i < 200; ++i) {
    const path = join(folder, name);
    if (existsSync(path) && !existsSync(path + '.crdownload')) {
      const size = statSync(path).size;
      await new Promise((resolve) => setTimeout(resolve, 50));
      if (statSync(path).size === size) return readFileSync(path);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
}

export let browser, page, downloads;
export const requests = [];

// Opens the page in a browser of its own, at the given size; its downloads go to `downloads`.
export async function startPage(width = 360, height = 800) {
  browser = await puppeteer.launch({ executablePath: chromium, headless: true,
                                     args: ['--no-sandbox', '--disable-gpu'] });
  page = await browser.newPage();
  page.on('request', (request) => requests.push(request.url()));
  page.on('pageerror', (error) => check(false, 'the page threw: ' + error.message));
  downloads = mkdtempSync(join(work, 'downloads-'));
  const session = await page.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.setViewport({ width, height });
  // The module the page makes, kept where the checks can look into its file system.
  await page.evaluateOnNewDocument(() => {
    let factory;
    Object.defineProperty(window, 'createD88', {
      configurable: true,
      set: (made) => { factory = made; },
      get: () => (settings) => factory(settings).then((module) => (window.d88Module = module)),
    });
  });
  await page.goto(pathToFileURL(options.page).href);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  // Every text the status line says, for the check that none names the module's folders.
  await page.evaluate(() => {
    window.statusSaid = [];
    const status = document.getElementById('status');
    new MutationObserver(() => window.statusSaid.push(status.textContent))
      .observe(status, { childList: true, characterData: true, subtree: true });
  });
}

export async function openImage(path) {
  const input = await page.$('#image');
  // Cleared, so that choosing the same file again is a change.
  await page.evaluate(() => {
    document.getElementById('status').textContent = '';
    document.getElementById('image').value = '';
  });
  await input.uploadFile(path);
  const listed = () => /^(Listed|.*: .*no D88 image$)/.test(document.getElementById('status').textContent);
  await page.waitForFunction(() => document.getElementById('ask').open ||
                                   /^(Listed|.*: .*no D88 image$)/.test(document.getElementById('status').textContent),
                             { timeout: 60000 });
  // Over an edit not downloaded, the page asks first: here the edit is given up.
  if (await page.$eval('#ask', (dialog) => dialog.open)) await page.click('#ask-yes');
  await page.waitForFunction(listed, { timeout: 60000 });
  return page.$eval('#status', (node) => node.textContent);
}

// The facts the page shows, by disk.
export async function shown() {
  return page.evaluate(() => {
    const disks = [];
    for (const section of document.querySelectorAll('section.disk')) {
      const facts = {};
      for (const node of section.querySelectorAll('[data-fact]')) {
        if (node.closest('li') === null) facts[node.dataset.fact] = node.dataset.value;
      }
      const entries = [...section.querySelectorAll('li[data-entry]')].map((li) => ({
        name: li.dataset.entry,
        listing: li.querySelector('[data-fact="listing"]').textContent,
        outcome: li.querySelector('[data-fact="outcome"]').textContent,
      }));
      disks.push({ index: Number(section.dataset.disk), facts, entries });
    }
    const verdict = document.querySelector('[data-fact="verdict"]');
    const damage = document.querySelector('[data-damage]');
    return { disks, verdict: verdict ? verdict.dataset.value : null,
             damage: damage ? damage.textContent.split('\n') : [],
             all: document.querySelector('#actions button') !== null };
  });
}

// The CRC-32 of the zip format, bit by bit: the test's own, apart from the page's.
export function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) {
    c ^= byte;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

// A zip's entries as a reader that keeps the names' bytes sees them: from the central directory,
// each name as latin1 text, its general purpose flags, its CRC-32 (central and local) and its
// inflated bytes.
export function zipEntries(zip) {
  const bytes = Buffer.from(zip);
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const entries = [];
  let at = bytes.readUInt32LE(end + 16);
  for (let k = 0; k < bytes.readUInt16LE(end + 10); ++k) {
    const nameLength = bytes.readUInt16LE(at + 28);
    const local = bytes.readUInt32LE(at + 42);
    const data = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const packed = bytes.subarray(data, data + bytes.readUInt32LE(at + 20));
    entries.push({ name: bytes.subarray(at + 46, at + 46 + nameLength).toString('latin1'),
                   flags: bytes.readUInt16LE(at + 8), localFlags: bytes.readUInt16LE(local + 6),
                   crc: bytes.readUInt32LE(at + 16), localCrc: bytes.readUInt32LE(local + 14),
                   bytes: Buffer.from(fflate.inflateSync(packed)) });
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return entries;
}

export function outcomeOf(entry) {
  if (!entry.written) return 'not written: ' + entry.reason;
  if (entry.zeroKiB > 0) {
    return 'written; the last ' + entry.zeroKiB + ' KiB ' + (entry.zeroKiB === 1 ? 'is' : 'are') +
           ' zeros: its sectors ran out';
  }
  return 'written';
}

// Lines as the page shows what the tools print: their bytes (here latin1 text, as native()
// keeps them) read as Shift-JIS by the browser's decoder.
export async function shownText(lines) {
  return page.evaluate((list) => list.map((line) => new TextDecoder('shift_jis').decode(
    Uint8Array.from(line, (c) => c.charCodeAt(0)))), lines);
}

// Names as the page shows them: their bytes (d88info's nameHex) read so. The JSON text of a
// name that is not UTF-8 has lost bytes to U+FFFD.
export async function shownNames(hexes) {
  return shownText(hexes.map((hex) => Buffer.from(hex, 'hex').toString('latin1')));
}

// No slip loses work. A file dropped as the user drops it: the page's own drop handlers, given
// a DataTransfer that holds it.
export async function dropFile(selector, name, bytes) {
  await page.evaluate((where, fileName, data) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], fileName));
    document.querySelector(where).dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                       cancelable: true }));
  }, selector, name, Buffer.from(bytes).toString('base64'));
}
export const asked = () => page.evaluate(() => {
  const dialog = document.getElementById('ask');
  return dialog.open ? { question: document.getElementById('ask-question').textContent,
                         buttons: [...dialog.querySelectorAll('button')].map((b) => b.textContent),
                         focusInside: dialog.contains(document.activeElement),
                         focused: document.activeElement.textContent } : null;
});
// A button of the dialog, clicked once the dialog is open.
export async function answer(button) {
  await page.waitForFunction(() => document.getElementById('ask').open, { timeout: 10000 });
  await page.click(button);
  // Now and then the pointer's click misses in headless Chromium; the button is then pressed
  // as an element, so that what it does is checked all the same.
  const closed = await page.waitForFunction(() => !document.getElementById('ask').open, { timeout: 2000 })
    .then(() => true, () => false);
  if (!closed) {
    console.log('note: the click on ' + button + ' missed; pressed as an element');
    await page.$eval(button, (node) => node.click());
  }
}
export const heading = () => page.$eval('section[data-file] h2', (node) => node.textContent);
export const guarded = () => page.evaluate(() => typeof window.onbeforeunload === 'function');
export async function statusAfter(action, pattern) {
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await action();
  await page.waitForFunction((text) => new RegExp(text).test(document.getElementById('status').textContent),
                             { timeout: 60000 }, pattern);
  return page.$eval('#status', (node) => node.textContent);
}

// Closes the browser and the work folder; exits 1 if a check failed.
export async function finish(what) {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
  if (failures > 0) {
    console.log(failures + ' check(s) failed');
    process.exit(1);
  }
  console.log(what + ': every check passed');
}
