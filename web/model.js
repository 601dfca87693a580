// The model of an opened image: what the tools say of it, and the names the user knows.

let state = null;

// The bytes of a name, from d88info's hex (nameHex, letterHex): its JSON text has U+FFFD
// for every byte that is not UTF-8. They are shown read as Shift-JIS, the code of the disks'
// computers; each name once, as a map names an entry in each of its cells.
const namesShown = new Map();
function shownName(hex) {
  if (!namesShown.has(hex)) namesShown.set(hex, shiftJis.decode(hexBytes(hex)));
  return namesShown.get(hex);
}

// The bytes as text, one column a byte: read as Shift-JIS by the browser's decoder, from the
// first byte on, as it reads them all at once. A two-byte character stands in its first byte's
// column, and the second column is blank (''); an invalid byte, one of an invalid pair, and a
// byte whose character is a control or has no glyph (private use) is '.'. A first byte at the
// end has no second: it is '.'. Single-byte katakana (0xa1 to 0xdf) are a column each.
function textColumns(bytes) {
  const decoder = new TextDecoder('shift_jis');
  const columns = [];
  let first = -1;  // the column of a first byte the decoder holds
  bytes.forEach((byte, at) => {
    const got = [...decoder.decode(Uint8Array.of(byte), { stream: true })];
    columns.push('');
    if (got.length === 0) {
      first = at;
    } else if (first < 0) {
      columns[at] = shownCharacter(got[0]);
    } else if (got.length === 1 && got[0] !== '\ufffd') {
      columns[first] = shownCharacter(got[0]);
    } else {
      // Not a pair: both bytes invalid, or the first alone, the second read on its own.
      columns[first] = '.';
      columns[at] = got.length === 1 ? '.' : shownCharacter(got[1]);
    }
    if (got.length > 0) first = -1;
  });
  if (first >= 0) columns[first] = '.';
  return columns;
}

function shownCharacter(character) {
  return /[\u0000-\u001f\u007f-\u009f\ue000-\uf8ff\ufffd]/.test(character) ? '.' : character;
}

// A disk's name, from d88info's nameHex: its bytes as textColumns reads them.
function diskName(hex) {
  return textColumns(hexBytes(hex)).join('');
}


// The name the tools give the image in their messages: its own, as a plain name.
function plainName(name) {
  const base = name.replace(/^.*[\\/]/, '').replace(/[^\x20-\x7e]/g, '_');
  return base === '' || base === '.' || base === '..' ? 'image.d88' : base;
}

// The tools' lines name the module's files; the user knows them by their own names. One pass,
// so that a name given in place of one path is not read again as another.
function inUserNames(lines, names) {
  const paths = Object.keys(names).sort((a, b) => b.length - a.length);
  const pattern = new RegExp(paths.map((path) => path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('|'), 'g');
  return lines.map((line) => line.replace(pattern, (path) => names[path]));
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}


// Everything the tools say of the image, from a fresh file system. Its bytes go into the
// module's memory, where every call reads them until the next image is opened; the file
// system holds no copy of them.
function learn(name, bytes) {
  const FS = module.FS;
  FS.chdir('/');
  removeTree('/in');
  removeTree('/out');
  FS.mkdir('/in');
  FS.mkdir('/out');
  const path = '/in/' + plainName(name);
  const room = module.ccall('d88_web_open', 'number', ['number'], [bytes.length]);
  if (room === 0) throw new Error('no room for ' + bytes.length + ' bytes');
  module.HEAPU8.set(bytes, room);
  const info = runTool('d88_web_info', ['d88info', '--json', '--map', path]);
  const brief = runTool('d88_web_info', ['d88info', '--brief', path]);
  FS.chdir('/out');
  const pack = '/in/files.pack';
  const extract = runTool('d88_web_extract', ['d88extract', path], ['string'], [pack]);
  const files = writtenFiles(pack);
  return {
    name,
    path,
    bytes,
    info: info.status === 0 && info.out.length > 0 ? JSON.parse(utf8Text(info.outBytes)) : null,
    infoErrors: inUserNames(info.err, { [path]: name }),
    // d88info's one line an image, each without its "PATH: ".
    brief: brief.out.map((line) => (line.startsWith(path + ': ') ? line.slice(path.length + 2) : line)),
    listing: listingOf(extract.out),
    damage: inUserNames(extract.err, { [path]: name }),
    extractStatus: extract.status,
    files,
  };
}


// The entries' lines of d88extract's listing: those after its banner, `[IMAGE] -> FILES`. A
// line of an entry may start with `[` too: it is the letter of letter number 26.
function listingOf(lines) {
  const banner = lines.findIndex((line) => line.startsWith('['));
  return lines.slice(banner + 1).filter((line) => line !== '');
}

// The image objects of d88info, one for each image index: a run of repeated headers stands
// for each of its images.
function imagesByIndex(info) {
  if (info.byIndex) return info.byIndex;  // asked for by every cell of a map
  const images = [];
  for (const image of info.images) {
    if (image.lastIndex === undefined) {
      images.push(image);
    } else {
      for (let index = image.index; index <= image.lastIndex; ++index) {
        images.push(Object.assign({ repeatOf: image.repeats }, info.images[image.repeats]));
      }
    }
  }
  Object.defineProperty(info, 'byIndex', { value: images });
  return images;
}


function outcomeText(entry) {
  if (!entry.written) return 'not written: ' + entry.reason;
  if (entry.zeroKiB > 0) {
    return 'written; the last ' + entry.zeroKiB + ' KiB ' + (entry.zeroKiB === 1 ? 'is' : 'are') +
           ' zeros: its sectors ran out';
  }
  return 'written';
}


const statusNames = { 0xa0: 'an ID CRC error', 0xb0: 'a data CRC error', 0xe0: 'no address mark',
                      0xf0: 'no data mark' };


// Why a disk has no map, as d88info says it.
function noMapReason(image) {
  if (image.layoutProblem) return 'not as d88extract expects (' + image.layoutProblem + ')';
  if (image.catalogue === null) return 'no catalogue (track 1 has no sector 1 of 1024 bytes)';
  return 'the disk\'s structure cannot be checked';
}


function isImageName(name) {
  return /\.d(88|77)$/i.test(name);
}

function bytesText(count) {
  return count.toLocaleString('en-US') + (count === 1 ? ' byte' : ' bytes');
}
