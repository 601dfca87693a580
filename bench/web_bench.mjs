// Times the page in headless Chromium against the native tools on the benchmark's image: the
// page opens and lists it and makes the zip of its files ("Download all files"); natively,
// d88extract writes FILES and zip -q -r -6 zips them. Prints both medians and their ratio;
// fails when the page takes more than 3 times as long. Says why and exits 0 (skipping) where
// the page, Chromium, puppeteer-core or zip is missing.
//   node web_bench.mjs --page PAGE --modules web/node_modules --d88extract BIN --d88bench BIN
//                      [--rounds N] [--disks N]
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const options = { rounds: '3', disks: '64' };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const key of ['page', 'modules', 'd88extract', 'd88bench']) options[key] = resolve(options[key]);

function skip(reason) {
  console.log('bench-web skipped: ' + reason);
  process.exit(0);
}
const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((path) => existsSync(path));
if (!existsSync(options.page)) skip(`${options.page} is not built (cmake --preset web && cmake --build --preset web)`);
if (!chromium) skip('chromium is not installed');
if (spawnSync('zip', ['-v']).status !== 0) skip('zip is not installed (apt-get install zip)');
let puppeteer;
try {
  puppeteer = createRequire(resolve(options.modules, 'package.json'))('puppeteer-core');
} catch (error) {
  skip(`puppeteer-core is not in ${options.modules} (npm ci in web/)`);
}

const work = mkdtempSync(join(tmpdir(), 'd88-web-bench-'));
const image = join(work, 'bench.d88');
execFileSync(options.d88bench, ['--write-bench', image, '--disks', options.disks]);
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

// The native tools: d88extract into a fresh folder, then zip of its FILES.
function nativeRound(round) {
  const folder = join(work, 'native-' + round);
  execFileSync('mkdir', [folder]);
  const start = process.hrtime.bigint();
  execFileSync(options.d88extract, [image], { cwd: folder, stdio: 'ignore' });
  execFileSync('zip', ['-q', '-r', '-6', 'files.zip', 'FILES'], { cwd: folder });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const files = readdirSync(join(folder, 'FILES')).length;
  rmSync(folder, { recursive: true, force: true });
  return { seconds, files };
}

async function waitForFile(path) {
  for (let i = 0; i < 12000; ++i) {
    if (existsSync(path) && !existsSync(path + '.crdownload')) return statSync(path).size;
    await new Promise((done) => setTimeout(done, 5));
  }
  throw new Error('the zip was not downloaded');
}

const browser = await puppeteer.launch({ executablePath: chromium, headless: true,
                                         args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage();
await page.setViewport({ width: 1280, height: 800 });
const downloads = join(work, 'downloads');
execFileSync('mkdir', [downloads]);
const session = await page.target().createCDPSession();
await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
await page.goto(pathToFileURL(options.page).href);
await page.waitForSelector('body[data-ready="true"]', { timeout: 60000 });

// The page: the image chosen, listed, and its files zipped and downloaded.
async function pageRound() {
  await page.evaluate(() => {
    document.getElementById('status').textContent = '';
    document.getElementById('image').value = '';
  });
  const input = await page.$('#image');
  const start = process.hrtime.bigint();
  await input.uploadFile(image);
  await page.waitForFunction(() => /^Listed/.test(document.getElementById('status').textContent),
                             { timeout: 300000, polling: 5 });
  const listed = Number(process.hrtime.bigint() - start) / 1e9;
  await page.click('#actions button');
  const size = await waitForFile(join(downloads, 'bench.zip'));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const said = await page.$eval('#status', (node) => node.textContent);
  rmSync(join(downloads, 'bench.zip'));
  return { seconds, listed, size, said };
}

const nativeTimes = [], pageTimes = [], listTimes = [];
let files = 0, said = '';
for (let round = 0; round < Number(options.rounds); ++round) {
  const native = nativeRound(round);
  nativeTimes.push(native.seconds);
  files = native.files;
  const inPage = await pageRound();
  pageTimes.push(inPage.seconds);
  listTimes.push(inPage.listed);
  said = inPage.said;
}
await browser.close();
rmSync(work, { recursive: true, force: true });
const ratio = median(pageTimes) / median(nativeTimes);
console.log(`input: ${options.disks} disks, ${files} files`);
console.log(`page: ${said}`);
console.log(`rounds: ${options.rounds} each, alternating`);
console.log(`median page (list and zip):             ${median(pageTimes).toFixed(3)} s`);
console.log(`  of which listed:                       ${median(listTimes).toFixed(3)} s`);
console.log(`median native (d88extract, zip -q -r -6): ${median(nativeTimes).toFixed(3)} s`);
console.log(`ratio page/native: ${ratio.toFixed(2)} (at most 3)`);
process.exit(ratio <= 3 ? 0 : 1);
