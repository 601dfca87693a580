// Makes docs/web.png: the page, 1280 px wide, with the sample image open, its first screenful.
// Run from the project's root after the native build (which makes build/sample.d88) and the web
// build:
//   node web/screenshot.mjs [--page build-web/d88extract.html] [--image build/sample.d88]
//                           [--output docs/web.png] [--chromium /usr/bin/chromium]
import puppeteer from 'puppeteer-core';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const options = { page: 'build-web/d88extract.html', image: 'build/sample.d88', output: 'docs/web.png',
                  chromium: '/usr/bin/chromium' };
for (let i = 2; i + 1 < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];

const width = 1280;
const height = 900;
const browser = await puppeteer.launch({ executablePath: options.chromium, headless: true,
                                         args: ['--no-sandbox', '--disable-gpu'] });
try {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  await page.goto(pathToFileURL(resolve(options.page)).href);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 30000 });
  await (await page.$('#image')).uploadFile(resolve(options.image));
  await page.waitForFunction(() => /^Listed/.test(document.getElementById('status').textContent),
                             { timeout: 60000 });
  // An entry's sectors lit, as after "Show sectors".
  await page.click('section.disk[data-disk="0"] li[data-entry="A002"] button');
  await page.evaluate(() => document.activeElement.blur());
  await page.screenshot({ path: options.output, clip: { x: 0, y: 0, width, height } });
  console.log(`screenshot: ${options.output}, ${width}x${height}`);
} finally {
  await browser.close();
}
