// Makes the one self-contained page: the template with the zip library, the WebAssembly module
// (its wasm inlined by emscripten) and the page's script put in as inline scripts.
//   node build-page.mjs --template page.html --zip fflate.js --module d88web.js
//                       --wasm d88web.wasm --script app.js --output d88extract.html
// The wasm goes in as base64, in a script element of its own type that the page decodes.
import { readFileSync, writeFileSync } from 'node:fs';

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
}
for (const name of ['template', 'zip', 'module', 'wasm', 'script', 'output']) {
  if (!options[name]) {
    console.error(`build-page: --${name} is missing`);
    process.exit(2);
  }
}

// A script's text may not close its own element.
const inline = (path) =>
  '<script>\n' + readFileSync(path, 'utf8').replace(/<\/(script)/gi, '<\\/$1') + '\n</script>';

let page = readFileSync(options.template, 'utf8');
const wasm = '<script type="application/wasm-base64" id="d88-wasm">' +
             readFileSync(options.wasm).toString('base64') + '</script>';
page = page.replace('<!--D88-WASM-->', () => wasm);
for (const [mark, path] of [['<!--D88-ZIP-->', options.zip], ['<!--D88-MODULE-->', options.module],
                            ['<!--D88-APP-->', options.script]]) {
  if (!page.includes(mark)) {
    console.error(`build-page: the template has no ${mark}`);
    process.exit(2);
  }
  page = page.replace(mark, () => inline(path));
}
writeFileSync(options.output, page);
const size = Buffer.byteLength(page);
console.log(`build-page: ${options.output}, ${size} bytes`);
if (size > 1024 * 1024) {
  console.error('build-page: the page is larger than 1 MiB');
  process.exit(1);
}
