// The bridge to the module: d88info, d88extract and d88put compiled to WebAssembly, run over
// the bytes of the image the page hands over; what they print comes back line by line.

let module = null;
// What the module prints comes byte by byte, a line at a time: the tools print a name as its
// own bytes, which need not be UTF-8. A run's lines are read as Shift-JIS, the code of the
// disks' computers, as the page shows names; their bytes are kept for d88info's JSON, which is
// UTF-8.
const printed = { out: [], err: [] };
const pending = { out: [], err: [] };
function printer(stream) {
  return (byte) => {
    if (byte === 10) endLine(stream);
    else if (byte !== null) pending[stream].push(byte);
  };
}
function endLine(stream) {
  printed[stream].push(Uint8Array.from(pending[stream]));
  pending[stream] = [];
}

// Runs one of the module's functions; returns its status and the lines it printed, as text
// (`out`, `err`) and as bytes (`outBytes`).
function run(name, argumentTypes, values) {
  printed.out = [];
  printed.err = [];
  const status = module.ccall(name, 'number', argumentTypes, values);
  for (const stream of ['out', 'err']) {
    if (pending[stream].length > 0) endLine(stream);  // a last line without its end
  }
  const text = (lines) => lines.map((line) => shiftJis.decode(line));
  return { status, out: text(printed.out), err: text(printed.err), outBytes: printed.out };
}

// The arguments go over as bytes, each ended by a zero byte, after four bytes of their length
// (least significant first): an entry's name is given as its own bytes (a Uint8Array), which
// need not be UTF-8 and may hold a line's end; a text as UTF-8.
function runTool(name, argv, moreTypes, moreValues) {
  const parts = argv.map((argument) => (typeof argument === 'string' ? utf8.encode(argument)
                                                                       : argument));
  const length = parts.reduce((size, part) => size + part.length + 1, 0);
  const given = new Uint8Array(4 + length);
  new DataView(given.buffer).setUint32(0, length, true);
  let at = 4;
  for (const part of parts) {
    given.set(part, at);
    at += part.length + 1;  // and its zero
  }
  return run(name, ['array', ...(moreTypes || [])], [given, ...(moreValues || [])]);
}

// Runs a call of the module that writes a file (its path the last argument), and takes the
// file: the call's status, and the file's bytes where it succeeded (null otherwise). The file
// is kept apart from /in, where the image's name is.
function fileOf(call, argumentTypes, values) {
  const out = '/tmp/out.bin';
  const status = run(call, [...argumentTypes, 'string'], [...values, out]).status;
  const bytes = module.FS.analyzePath(out).exists ? module.FS.readFile(out) : null;
  if (bytes !== null) module.FS.unlink(out);
  return { status, bytes: status === 0 ? bytes : null };
}

const utf8 = new TextEncoder();
const shiftJis = new TextDecoder('shift_jis');
const utf8Decoder = new TextDecoder();
function utf8Text(lines) {
  return lines.map((line) => utf8Decoder.decode(line)).join('\n');
}

function hexBytes(hex) {
  return Uint8Array.from(hex.match(/../g) || [], (pair) => parseInt(pair, 16));
}

function removeTree(path) {
  const FS = module.FS;
  if (!FS.analyzePath(path).exists) return;
  for (const entry of FS.readdir(path)) {
    if (entry === '.' || entry === '..') continue;
    const child = path + '/' + entry;
    if (FS.isDir(FS.stat(child).mode)) removeTree(child);
    else FS.unlink(child);
  }
  FS.rmdir(path);
}


// The files d88extract writes, from its pack, by the bytes of their names (the file system's names are text,
// which a name outside ASCII need not survive): a later disk's file in place of an earlier
// one's, as in its folder; in the order of the names' bytes.
function writtenFiles(pack) {
  const bytes = module.FS.readFile(pack);
  module.FS.unlink(pack);
  const word = (from) => (bytes[from] | (bytes[from + 1] << 8) | (bytes[from + 2] << 16) | (bytes[from + 3] << 24)) >>> 0;
  const byName = new Map();
  for (let at = 0; at < bytes.length;) {
    const name = bytes.slice(at + 1, at + 1 + bytes[at]);
    at += 1 + name.length;
    const size = word(at);
    const crc = word(at + 4);
    at += 8;
    byName.set(String.fromCharCode(...name), { name, crc, bytes: bytes.subarray(at, at + size) });
    at += size;
  }
  return [...byName.keys()].sort().map((key) => byName.get(key));
}
