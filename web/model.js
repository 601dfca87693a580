// The model of an opened image: what the tools say of it, and the names the user knows.

let state = null;

// The bytes of a name, from d88info's hex (nameHex, letterHex): its JSON text has U+FFFD
// for every byte that is not UTF-8. They are shown read as Shift-JIS, the code of the disks'
// computers.

const shiftJis = new TextDecoder('shift_jis');

function shownName(hex) {
  return shiftJis.decode(hexBytes(hex));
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
    info: info.status === 0 && info.out.length > 0 ? JSON.parse(info.out.join('\n')) : null,
    infoErrors: inUserNames(info.err, { [path]: name }),
    // d88info's one line an image, each without its "PATH: ".
    brief: brief.out.map((line) => (line.startsWith(path + ': ') ? line.slice(path.length + 2) : line)),
    listing: extract.out.filter((line) => line !== '' && !line.startsWith('[')),
    damage: inUserNames(extract.err, { [path]: name }),
    extractStatus: extract.status,
    files,
  };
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
