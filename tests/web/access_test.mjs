// Accessibility, measured. axe-core's rules of WCAG 2.0, 2.1 and 2.2 at levels A and AA and its
// best practices (its tags wcag2a, wcag2aa, wcag21a, wcag21aa, wcag22aa, best-practice, with
// target-size, off by default, turned on; not its AAA or experimental rules) find no violation
// on the page at 360 and 1280 px: before an image is opened, with the sample, a damaged image
// and the question of the dialog open, after an edit, and with the hex view open. And the page
// driven by the keyboard alone: Tab from the top until it wraps, and Shift+Tab back, reaches every
// action, in the page's order (each next stop later in the document, and not above the one before
// by more than a line unless it starts a column to its right), each in the window and clear of the
// bar of downloads, each map one stop with the arrows within; the actions taken by keys work.
//   node access_test.mjs --page PAGE --modules web/node_modules --d88info BIN --d88extract BIN
//                        --sample SAMPLE
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { check, downloads, finish, native, options, page, startPage, waitForFile, work } from './harness.mjs';

const started = Date.now();
let axeSource;
try {
  axeSource = readFileSync(createRequire(resolve(options.modules, 'package.json')).resolve('axe-core/axe.min.js'), 'utf8');
} catch (error) {
  console.log(`skipped: axe-core is not in ${options.modules} (npm ci in web/)`);
  process.exit(77);
}

const widths = [360, 1280];
const tags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

// axe-core over the whole page at each width; each violation printed by its rule, impact and
// the elements it is found on. Checks that the rules of contrast and names ran at all.
async function audit(state) {
  for (const width of widths) {
    await page.setViewport({ width, height: 800 });
    if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
    const result = await page.evaluate(async (values) => {
      const found = await window.axe.run(document, { runOnly: { type: 'tag', values },
                                                     rules: { 'target-size': { enabled: true } },
                                                     resultTypes: ['violations'] });
      const ran = [...found.passes, ...found.violations, ...found.incomplete, ...found.inapplicable].map((rule) => rule.id);
      return { ran, violations: found.violations.map((rule) => ({ id: rule.id, impact: rule.impact, help: rule.help,
                                                                 targets: rule.nodes.map((node) => node.target.join(' ')) })),
               incomplete: found.incomplete.map((rule) => rule.id + ' (' + rule.nodes.map((node) => node.target.join(' ')).join(', ') + ')') };
    }, tags);
    for (const rule of result.violations) {
      console.log(`  ${state}, ${width} px: ${rule.id} (${rule.impact}): ${rule.help}: ${rule.targets.join(', ')}`);
    }
    check(result.violations.length === 0,
          `${state}, ${width} px: axe-core finds ${result.violations.length} violation(s): ${result.violations.map((rule) => rule.id).join(', ')}`);
    check(['color-contrast', 'target-size', 'button-name', 'label', 'region'].every((id) => result.ran.includes(id)),
          `${state}, ${width} px: axe-core did not run its rules of contrast, size, names and landmarks`);
    if (result.incomplete.length > 0) console.log(`note: ${state}, ${width} px: for review: ${result.incomplete.join(', ')}`);
  }
}

// Nothing focused, at the top of the page: the next Tab goes to its first control. (A blur alone
// leaves Tab going on from the element blurred.)
const fromTop = () => page.evaluate(() => {
  window.scrollTo(0, 0);
  document.body.tabIndex = -1;
  document.body.focus();
  document.body.removeAttribute('tabindex');
});

// The element that has the focus, in words: its label, or its text.
const focusedName = () => page.evaluate(() => {
  const node = document.activeElement;
  if (node === null || node === document.body) return '';
  const label = node.getAttribute('aria-label') || (node.labels && node.labels[0] ? node.labels[0].textContent : '');
  return (label || node.textContent).trim();
});

// Tab, from the top of the page with nothing focused, until the focus wraps, then Shift+Tab from
// the last stop back to the first: the stops by name, and every break of the page's order. Every
// control of the page must be a stop, and each stop in the window, not under the bar of downloads.
async function tabOrder(width) {
  await page.setViewport({ width, height: 800 });
  await fromTop();
  await page.evaluate(() => {
    window.stops = [];
    window.back = [];
    // Where the focus is: false once it has left the page or come back to a stop of `list`.
    window.record = (list) => {
      const node = document.activeElement;
      if (node === null || node === document.body || list.some((stop) => stop.node === node)) return false;
      const box = node.getBoundingClientRect();
      const bar = document.getElementById('actions');
      const barBox = bar.getBoundingClientRect();
      const under = !bar.contains(node) && box.top < barBox.bottom - 1 && box.bottom > barBox.top + 1;
      list.push({ node, top: box.top + window.scrollY, left: box.left, right: box.right,
                  inView: !under && box.bottom > 0 && box.top < window.innerHeight && box.width > 0 });
      return true;
    };
  });
  for (let i = 0; i < 2000; ++i) {
    await page.keyboard.press('Tab');
    if (!(await page.evaluate(() => window.record(window.stops)))) break;
  }
  let more = await page.evaluate(() => {
    if (window.stops.length > 0) window.stops[window.stops.length - 1].node.focus();
    return window.record(window.back);
  });
  await page.keyboard.down('Shift');
  for (let i = 0; i < 2000 && more; ++i) {
    await page.keyboard.press('Tab');
    more = await page.evaluate(() => window.record(window.back));
  }
  await page.keyboard.up('Shift');
  return page.evaluate(() => {
    const line = 1.5 * parseFloat(getComputedStyle(document.documentElement).fontSize);
    const name = (node) => {
      const label = node.getAttribute('aria-label') || (node.labels && node.labels[0] ? node.labels[0].textContent : '');
      return (node.tagName === 'TD' ? 'cell ' : '') + (label || node.textContent).trim();
    };
    const stops = window.stops;
    const breaks = [];
    const back = window.back.map((stop) => stop.node).reverse();
    if (back.length !== stops.length || back.some((node, k) => node !== stops[k].node)) {
      breaks.push('Shift+Tab goes back by ' + JSON.stringify(back.map(name).reverse()));
    }
    for (const stop of window.back) {
      if (!stop.inView) breaks.push(name(stop.node) + ' is not in view, or is under the bar of downloads, by Shift+Tab');
    }
    stops.forEach((stop, k) => {
      if (!stop.inView) breaks.push(name(stop.node) + ' is not in view, or is under the bar of downloads');
      // A control hidden in favour of its label (a file input under "Replace…") is where the
      // label is, so that the focus is seen there.
      const box = stop.node.getBoundingClientRect();
      if (box.width < 2 || box.height < 2) {
        const label = stop.node.labels && stop.node.labels[0] ? stop.node.labels[0].getBoundingClientRect() : null;
        if (label === null || box.left < label.left - 2 || box.right > label.right + 2 ||
            box.top < label.top - 2 || box.bottom > label.bottom + 2) {
          breaks.push(name(stop.node) + ' is hidden, and not where its label is');
        }
      }
      if (k === 0) return;
      const before = stops[k - 1];
      if (!(before.node.compareDocumentPosition(stop.node) & Node.DOCUMENT_POSITION_FOLLOWING)) {
        breaks.push(name(stop.node) + ' comes before ' + name(before.node) + ' in the page');
      }
      // Up by more than a line only to the top of a column to the right (of a card whose
      // catalogue and map are side by side): right of every stop before it that is lower.
      const newColumn = stops.slice(0, k).every((earlier) => earlier.top < stop.top - line || earlier.right <= stop.left);
      if (stop.top < before.top - line && !newColumn) {
        breaks.push(name(stop.node) + ' is ' + Math.round(before.top - stop.top) + ' px above ' + name(before.node));
      }
    });
    // The page's controls: what takes the focus by Tab, outside the dialog when it is closed
    // and outside what is hidden (the hex view while it is closed).
    const controls = [...document.querySelectorAll('button, input, select, textarea, a[href], [tabindex="0"]')]
      .filter((node) => !node.disabled && node.closest('dialog:not([open])') === null && node.closest('[hidden]') === null);
    const missed = controls.filter((node) => !stops.some((stop) => stop.node === node)).map(name);
    const gridStops = [...document.querySelectorAll('.map table')]
      .map((table) => stops.filter((stop) => table.contains(stop.node)).length);
    return { names: stops.map((stop) => name(stop.node)), breaks, missed, gridStops };
  });
}

// The stops the keyboard must reach, from what the native tools say of the image.
function expectedStops(image, edited) {
  const want = ['D88 image'];
  if (Object.keys(image.files).length > 0) want.push('Download all files');
  if (edited) want.push('Name of the edited image', 'Download edited image');
  image.info.images.filter((disk) => disk.lastIndex === undefined).forEach((disk) => {
    for (const entry of disk.catalogue && disk.readable ? disk.catalogue.entries : []) {
      const name = Buffer.from(entry.nameHex, 'hex').toString('latin1');
      want.push('Show sectors of ' + name, 'Replace ' + name + ' with a file');
      if (entry.written) want.push('Download ' + name);
    }
  });
  return want;
}

async function checkTabOrder(state, image, edited) {
  for (const width of widths) {
    const order = await tabOrder(width);
    const absent = expectedStops(image, edited).filter((name) => !order.names.includes(name));
    check(absent.length === 0 && order.missed.length === 0,
          `${state}, ${width} px: Tab does not reach ${JSON.stringify([...absent, ...order.missed])}; it reaches ${JSON.stringify(order.names)}`);
    check(order.breaks.length === 0, `${state}, ${width} px: the focus order is not the page's: ${order.breaks.join('; ')}`);
    const maps = image.info.images.filter((disk) => disk.map && disk.map.length > 0).length;
    check(order.gridStops.length === maps && order.gridStops.every((count) => count === 1),
          `${state}, ${width} px: each map is one stop of Tab: ${JSON.stringify(order.gridStops)} for ${maps} maps`);
  }
}

// Tab (or Shift+Tab) until the focus is on the control of that name; false if it wraps first.
async function tabTo(name, back = false) {
  for (let i = 0; i < 400; ++i) {
    if ((await focusedName()) === name) return true;
    if (back) {
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
    } else {
      await page.keyboard.press('Tab');
    }
  }
  return false;
}

// Chooses a file by the keyboard: its input reached by Tab, then Space (or Enter). Returns the
// status line once it matches `said` (with `said` null, at once), or null where it does not.
async function chooseByKeys(inputName, path, said, key = 'Space') {
  if (!check(await tabTo(inputName), `Tab does not reach ${inputName}`)) return null;
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  const [chooser] = await Promise.all([page.waitForFileChooser({ timeout: 10000 }), page.keyboard.press(key)]);
  await chooser.accept([path]);
  return said === null ? '' : statusSays(said);
}

const statusSays = (pattern) =>
  page.waitForFunction((text) => new RegExp(text).test(document.getElementById('status').textContent),
                       { timeout: 30000 }, pattern)
    .then(() => page.$eval('#status', (node) => node.textContent), () => null);
const heading = () => page.$eval('section[data-file] h2', (node) => node.textContent);
const sample = native(options.sample);

await startPage(1280, 800);
await audit('before an image is opened');

// The image chosen by the keyboard.
await fromTop();
const opened = await chooseByKeys('D88 image', options.sample, '^Listed');
check(opened !== null && opened.startsWith('Listed sample.d88'), 'the sample chosen by the keyboard is listed: ' + opened);
await audit('the sample open');
await checkTabOrder('the sample open', sample, false);

// "Show sectors" by Enter and by Space lights the entry's sectors.
for (const [entry, number, key] of [['A001', 1, 'Enter'], ['A000', 0, 'Space']]) {
  await fromTop();
  const sectors = sample.info.images[0].map.flat().filter((cell) => cell.use === 'entry' && cell.disk === 0 && cell.entry === number).length;
  if (!check(await tabTo('Show sectors of ' + entry), `Tab does not reach "Show sectors" of ${entry}`)) continue;
  await page.keyboard.press(key);
  const lit = await page.$$eval('section.disk[data-disk="0"] .map td.lit', (cells) => cells.map((cell) => cell.dataset.entry));
  check(lit.length === sectors && sectors > 0 && lit.every((at) => at === String(number)),
        `${key} on "Show sectors" of ${entry} lights its ${sectors} sectors: ${JSON.stringify(lit)}`);
}

// Downloads by Enter and by Space: an entry, as d88extract writes it, and a disk as its own file.
{
  const disk0 = sample.info.images[0];
  const ownFile = readFileSync(options.sample).subarray(disk0.offset, disk0.offset + disk0.diskSize);
  for (const [control, file, bytes, key] of [['Download A000', 'A000', sample.files.A000, 'Enter'],
                                             ['Download this disk (disk 0) as its own D88 file', 'sample-0.d88', ownFile, 'Space']]) {
    await fromTop();
    if (!check(await tabTo(control), `Tab does not reach "${control}"`)) continue;
    await page.keyboard.press(key);
    const got = await waitForFile(downloads, file);
    if (got !== null) rmSync(join(downloads, file));
    check(got !== null && Buffer.compare(got, bytes) === 0, `${key} on "${control}" downloads ${file}`);
  }
}

// The map: one stop; the arrows move within it and name the cell; Tab leaves it, Shift+Tab comes
// back to the cell last focused.
{
  await fromTop();
  const first = 'trk:00 (track 0) sec:01: data no entry lists, marked #';
  check(await tabTo(first), 'Tab does not reach the map of disk 0');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowRight');
  const moved = await focusedName();
  const tip = await page.$eval('#tip', (node) => (node.hidden ? '' : node.textContent));
  check(moved === 'trk:01 (track 1) sec:02: data no entry lists, marked #' && tip === 'trk:01 (track 1) sec:02: data no entry lists',
        `the arrows move within the map and name the cell: ${moved}, ${tip}`);
  await page.keyboard.press('Tab');
  const after = await focusedName();
  await page.keyboard.down('Shift');
  await page.keyboard.press('Tab');
  await page.keyboard.up('Shift');
  check(!after.startsWith('trk:') && (await focusedName()) === moved,
        `Tab leaves the map (to ${after}), Shift+Tab comes back to its cell (${await focusedName()})`);
}

// The hex view: "Show bytes" reached and pressed by the keyboard, then axe-core over the view.
{
  await fromTop();
  const control = await page.evaluate(() => {
    const button = [...document.querySelectorAll('button')].find((node) => node.textContent.trim().startsWith('Show bytes'));
    if (button === undefined) return null;
    return button.getAttribute('aria-label') || button.textContent.trim();
  });
  if (check(control !== null, 'the page has no "Show bytes" button')) {
    check(await tabTo(control), `Tab does not reach ${control}`);
    await page.keyboard.press('Enter');
  }
  const open = await page.evaluate(() => !document.getElementById('hex').hidden);
  if (check(open, 'Enter on ' + control + ' does not open the hex view')) {
    await audit('the hex view open');
    await checkTabOrder('the hex view open', sample, false);
  }
}

// An edit made by the keyboard: "Replace…" of A001, then the file; focus goes to the entry's row.
const longer = join(work, 'longer.bin');
writeFileSync(longer, Buffer.alloc(3000, 0x5a));
await fromTop();
const put = await chooseByKeys('Replace A001 with a file', longer, '^(Put|Not put)');
check(put !== null && put.startsWith('Put longer.bin into A001 of disk 0:') &&
      (await page.evaluate(() => document.activeElement.dataset.entry)) === 'A001',
      'Replace… by the keyboard puts the file and moves the focus to its row: ' + put);
await audit('after an edit');
await checkTabOrder('after an edit', sample, true);

// Another image chosen over the edit: the dialog has the focus, both its buttons are reached by
// Tab and Shift+Tab, Escape keeps the edit and gives the focus back; Enter on "Open …" opens it.
// Damaged: cut short, and a sector of A000 imaged with a data CRC error, marked `!` in the map.
const damaged = join(work, 'damaged.d88');
const damagedBytes = Buffer.from(readFileSync(options.sample).subarray(0, 25000));
damagedBytes[688 + 2 * 5200 + 8] = 0xb0;  // disk 0, track 2, sector 1: A000
writeFileSync(damaged, damagedBytes);
await fromTop();
const dialogOpen = () => page.waitForFunction(() => document.getElementById('ask').open, { timeout: 10000 })
  .then(() => true, () => false);
const inDialog = () => page.evaluate(() => document.getElementById('ask').contains(document.activeElement));
if ((await chooseByKeys('D88 image', damaged, null)) !== null && check(await dialogOpen(), 'no question over the edit')) {
  check((await focusedName()) === 'Keep the edit' && (await inDialog()), 'the question has the focus on "Keep the edit"');
  await audit('the question asked');
  const open = 'Open damaged.d88 and drop the edit';
  check((await tabTo(open, true)) && (await tabTo('Keep the edit')) && (await inDialog()),
        'Tab and Shift+Tab reach both buttons of the question, and stay in it');
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await page.keyboard.press('Escape');
  const kept = await statusSays('kept|^Listed');
  check(kept === 'The edit of sample.d88 is kept; damaged.d88 is not opened.' && (await heading()) === 'sample.d88 (edited)' &&
        (await focusedName()) === 'D88 image',
        `Escape keeps the edit (${kept}, ${await heading()}) and gives the focus back (${await focusedName()})`);
  if ((await chooseByKeys('D88 image', damaged, null, 'Enter')) !== null && check(await dialogOpen(), 'no question the second time')) {
    check(await tabTo(open, true), `Shift+Tab reaches "${open}"`);
    await page.evaluate(() => { document.getElementById('status').textContent = ''; });
    await page.keyboard.press('Enter');
    const listed = await statusSays('^Listed');
    check(listed !== null && (await heading()) === 'damaged.d88', `Enter on "${open}" opens it: ${listed}, ${await heading()}`);
  }
}
await audit('a damaged image open');
await checkTabOrder('a damaged image open', native(damaged), false);

console.log(`access: ${((Date.now() - started) / 1000).toFixed(1)} s`);
await finish('accessibility');
