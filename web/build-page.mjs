// Makes the one self-contained page: the template with the zip library, the WebAssembly module
// and the page's scripts put in as inline scripts.
//   node build-page.mjs --template page.html --zip fflate.js --module d88web.js
//                       --wasm d88web.wasm --scripts bridge.js,model.js,... --output d88extract.html
// The wasm goes in as base64, in a script element of its own type that the page decodes. The
// page's scripts, in the order given, make one script in a function of its own, so that what
// they share is not the window's.
import { readFileSync, writeFileSync } from 'node:fs';

const options = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
}
for (const name of ['template', 'zip', 'module', 'wasm', 'scripts', 'output']) {
  if (!options[name]) {
    console.error(`build-page: --${name} is missing`);
    process.exit(2);
  }
}

// A script's text may not close its own element.
const inline = (text) => '<script>\n' + text.replace(/<\/(script)/gi, '<\\/$1') + '\n</script>';
const app = "'use strict';\n(function () {\n" +
            options.scripts.split(',').map((path) => readFileSync(path, 'utf8')).join('\n') + '})();\n';

let page = readFileSync(options.template, 'utf8');
const wasm = '<script type="application/wasm-base64" id="d88-wasm">' +
             readFileSync(options.wasm).toString('base64') + '</script>';
page = page.replace('<!--D88-WASM-->', () => wasm);
for (const [mark, text] of [['<!--D88-ZIP-->', readFileSync(options.zip, 'utf8')],
                            ['<!--D88-MODULE-->', readFileSync(options.module, 'utf8')],
                            ['<!--D88-APP-->', app]]) {
  if (!page.includes(mark)) {
    console.error(`build-page: the template has no ${mark}`);
    process.exit(2);
  }
  page = page.replace(mark, () => inline(text));
}
writeFileSync(options.output, page);
const size = Buffer.byteLength(page);
console.log(`build-page: ${options.output}, ${size} bytes`);
if (size > 1024 * 1024) {
  console.error('build-page: the page is larger than 1 MiB');
  process.exit(1);
}
