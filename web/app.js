// The page: it runs d88info, d88extract and d88put, compiled to WebAssembly, over the image's
// bytes, handed to the module, and shows what they say and write.
'use strict';

(function () {
  const report = document.getElementById('report');
  const actions = document.getElementById('actions');
  const statusLine = document.getElementById('status');
  const tip = document.getElementById('tip');
  let module = null;
  let captured = { out: [], err: [] };
  let state = null;

  function say(text) {
    statusLine.textContent = text;
  }

  function element(tag, properties, children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(properties || {})) {
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else if (key.startsWith('data-') || key.startsWith('aria-') || key === 'role' ||
               key === 'for' || key === 'tabindex') node.setAttribute(key, value);
      else node[key] = value;
    }
    for (const child of children || []) node.append(child);
    return node;
  }

  // Runs one of the module's functions; returns its status and the lines it printed.
  function run(name, argumentTypes, values) {
    captured = { out: [], err: [] };
    const status = module.ccall(name, 'number', argumentTypes, values);
    return { status, out: captured.out, err: captured.err };
  }

  // The arguments go over one a line, as bytes: an entry's name is given as its own bytes
  // (a Uint8Array), which need not be UTF-8; a text as UTF-8.
  function runTool(name, argv, moreTypes, moreValues) {
    const parts = argv.map((argument) => (typeof argument === 'string' ? utf8.encode(argument)
                                                                         : argument));
    const lines = new Uint8Array(parts.reduce((size, part) => size + part.length + 1, 0));
    let at = 0;
    parts.forEach((part, k) => {
      lines.set(part, at);
      at += part.length;
      lines[at++] = k + 1 < parts.length ? 10 : 0;  // a line's end, or the text's
    });
    return run(name, ['array', ...(moreTypes || [])], [lines, ...(moreValues || [])]);
  }

  // The bytes of a name, from d88info's hex (nameHex, letterHex): its JSON text has U+FFFD
  // for every byte that is not UTF-8. They are shown read as Shift-JIS, the code of the disks'
  // computers.
  const utf8 = new TextEncoder();
  const shiftJis = new TextDecoder('shift_jis');
  function hexBytes(hex) {
    return Uint8Array.from(hex.match(/../g) || [], (pair) => parseInt(pair, 16));
  }
  function shownName(hex) {
    return shiftJis.decode(hexBytes(hex));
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

  function entryColour(index) {
    return 'hsl(' + Math.round((index * 137.508) % 360) + ', 62%, 68%)';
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
      listing: extract.out.filter((line) => line !== '' && !line.startsWith('[')),
      damage: inUserNames(extract.err, { [path]: name }),
      extractStatus: extract.status,
      files,
    };
  }

  // The files d88extract writes, from its pack, by the bytes of their names (the file system's names are text,
  // which a name outside ASCII need not survive): a later disk's file in place of an earlier
  // one's, as in its folder; in the order of the names' bytes.
  function writtenFiles(pack) {
    const bytes = module.FS.readFile(pack);
    module.FS.unlink(pack);
    const byName = new Map();
    for (let at = 0; at < bytes.length;) {
      const name = bytes.slice(at + 1, at + 1 + bytes[at]);
      at += 1 + name.length;
      const size = (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
      at += 4;
      byName.set(String.fromCharCode(...name), { name, bytes: bytes.subarray(at, at + size) });
      at += size;
    }
    return [...byName.keys()].sort().map((key) => byName.get(key));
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

  function fact(list, label, key, value, shown) {
    list.append(element('dt', { text: label }),
                element('dd', { 'data-fact': key, 'data-value': String(value),
                                text: shown === undefined ? String(value) : shown }));
  }

  function show() {
    report.replaceChildren();
    actions.replaceChildren();
    const info = state.info;
    if (info === null) {
      report.append(element('p', { class: 'verdict', text: state.infoErrors.join('\n') }));
      return;
    }
    const summary = element('section', { 'data-file': '' });
    summary.append(element('h2', { text: state.name + (state.edited ? ' (edited)' : '') }));
    const facts = element('dl', { class: 'facts' });
    fact(facts, 'Images', 'imageCount', info.imageCount);
    summary.append(facts);
    if (info.verdict !== null) {
      summary.append(element('p', { class: 'verdict', 'data-fact': 'verdict',
                                    'data-value': info.verdict, text: 'Verdict: ' + info.verdict }));
    }
    if (state.damage.length > 0) {
      summary.append(element('h3', { text: 'What d88extract says' }));
      summary.append(element('pre', { class: 'damage', 'data-damage': '',
                                      text: state.damage.join('\n') }));
    }
    report.append(summary);
    let line = 0;
    const images = imagesByIndex(info);
    images.forEach((image, index) => {
      const entries = image.catalogue === null || !image.readable ? [] : image.catalogue.entries;
      const lines = state.listing.slice(line, line + entries.length);
      line += entries.length;
      if (image.repeatOf !== undefined && index > image.repeatOf + 1) return;
      report.append(showDisk(image, index, entries, lines));
    });
    showActions();
  }

  function showDisk(image, index, entries, lines) {
    const section = element('section', { class: 'disk', 'data-disk': String(index) });
    if (image.repeatOf !== undefined) {
      const last = state.info.images[state.info.images.length - 1].lastIndex;
      section.append(element('h2', { text: 'Images ' + index + ' to ' + last }));
      section.append(element('p', { 'data-fact': 'repeats', 'data-value': String(image.repeatOf),
                                    text: 'The same header as image ' + image.repeatOf + ' again.' }));
      return section;
    }
    section.append(element('h2', { text: 'Disk ' + index }));
    const facts = element('dl', { class: 'facts' });
    fact(facts, 'Index', 'index', image.index);
    const name = shownName(image.nameHex);
    fact(facts, 'Name', 'name', name, name === '' ? '(none)' : name);
    fact(facts, 'Media type', 'media',
         '0x' + image.mediaType.toString(16).padStart(2, '0') + ' (' + image.media + ')');
    fact(facts, 'Disk size', 'diskSize', image.diskSize, image.diskSize + (image.diskSize === 1 ? ' byte' : ' bytes'));
    fact(facts, 'Available tracks', 'availableTracks', image.availableTracks);
    fact(facts, 'Layout', 'layout',
         image.expectedLayout ? 'as d88extract expects' : image.layoutProblem,
         image.expectedLayout ? 'as d88extract expects' : 'not as d88extract expects (' +
                                image.layoutProblem + ')');
    if (image.verdict) fact(facts, 'Verdict', 'imageVerdict', image.verdict);
    section.append(facts);
    section.append(diskDownloads(index));
    section.append(element('h3', { text: 'Catalogue' }));
    if (image.catalogue === null) {
      section.append(element('p', { text: 'none (track 1 has no sector 1 of 1024 bytes)' }));
    } else {
      const letter = shownName(image.catalogue.letterHex);
      section.append(element('p', { text: 'letter ' + letter + ' (letter number ' +
                                           image.catalogue.letterNumber + ')' }));
      const list = element('ul', { class: 'entries', 'aria-label': 'Entries of disk ' + index });
      entries.forEach((entry, k) => list.append(showEntry(index, entry, k, lines[k] || '')));
      section.append(list);
    }
    section.append(showMap(index));
    return section;
  }

  // The disk as its own D88 file, as d88conv split writes it, and as a raw sector image, where
  // d88conv raw makes one without --fill.
  function diskDownloads(disk) {
    const box = element('p', { class: 'disk-downloads', 'data-downloads': String(disk) });
    const base = baseName(state.name) + '-' + disk;
    if (run('d88_web_has_disk', ['number'], [disk]).status === 1) {
      const own = element('button', { type: 'button', text: 'Download this disk',
                                       'aria-label': 'Download disk ' + disk + ' as its own D88 file' });
      own.addEventListener('click', () => downloadDisk('d88_web_disk', disk, base + '.d88'));
      box.append(own);
    }
    if (run('d88_web_has_raw', ['number'], [disk]).status === 1) {
      const raw = element('button', { type: 'button', text: 'Download as raw image',
                                       'aria-label': 'Download disk ' + disk + ' as a raw image' });
      raw.addEventListener('click', () => downloadDisk('d88_web_raw', disk, base + '.img'));
      box.append(raw);
    }
    return box;
  }

  function downloadDisk(call, disk, name) {
    const out = '/in/disk.bin';
    if (run(call, ['number', 'string'], [disk, out]).status !== 0) {
      say('Disk ' + disk + ' cannot be written as ' + name + '.');
      return;
    }
    download(name, module.FS.readFile(out));
    module.FS.unlink(out);
    say('Downloading disk ' + disk + ' as ' + name + '.');
  }

  function outcomeText(entry) {
    if (!entry.written) return 'not written: ' + entry.reason;
    if (entry.zeroKiB > 0) {
      return 'written; the last ' + entry.zeroKiB + ' KiB ' + (entry.zeroKiB === 1 ? 'is' : 'are') +
             ' zeros: its sectors ran out';
    }
    return 'written';
  }

  // The outcome, and what d88extract says of sectors imaged with errors.
  function entryOutcome(disk, entry, number) {
    const outcome = outcomeText(entry);
    if (!(entry.suspectSectors > 0)) return outcome;
    const told = run('d88_web_suspect', ['number', 'number'], [disk, number]);
    return told.status === 0 ? outcome + '; ' + told.out.join(' ') : outcome;
  }

  // Entry `number` of the disk: the entries are listed in the order of their numbers.
  function showEntry(disk, entry, number, listing) {
    const name = shownName(entry.nameHex);
    const item = element('li', { 'data-entry': name, 'data-number': String(number) });
    item.style.setProperty('--entry', entryColour(number));
    item.append(element('span', { class: 'listing', 'data-fact': 'listing', text: listing }));
    item.append(element('span', { class: 'outcome', 'data-fact': 'outcome', text: entryOutcome(disk, entry, number) }));
    const show = element('button', { type: 'button', text: 'Show sectors',
                                      'aria-label': 'Show the sectors of ' + name });
    show.addEventListener('click', () => light(disk, number, item));
    item.append(show);
    if (entry.written) {
      const download = element('button', { type: 'button', text: 'Download',
                                            'aria-label': 'Download ' + name });
      download.addEventListener('click', () => downloadEntry(disk, number, name));
      item.append(download);
    }
    const id = 'replace-' + disk + '-' + number;
    const input = element('input', { type: 'file', id, class: 'visually-hidden' });
    input.addEventListener('change', () => {
      if (input.files.length > 0) replace(disk, entry, input.files[0]);
    });
    item.append(element('label', { class: 'button', for: id, text: 'Replace…' }), input);
    input.setAttribute('aria-label', 'Replace ' + name + ' with a file');
    item.addEventListener('dragover', (event) => { event.preventDefault(); item.classList.add('over'); });
    item.addEventListener('dragleave', () => item.classList.remove('over'));
    item.addEventListener('drop', (event) => {
      event.preventDefault();
      event.stopPropagation();
      item.classList.remove('over');
      if (event.dataTransfer.files.length > 0) dropOnEntry(disk, entry, event.dataTransfer.files[0]);
    });
    return item;
  }

  function light(disk, number, item) {
    document.querySelectorAll('.map td.lit').forEach((cell) => cell.classList.remove('lit'));
    document.querySelectorAll('ul.entries li.chosen').forEach((li) => li.classList.remove('chosen'));
    item.classList.add('chosen');
    const cells = document.querySelectorAll('.map[data-disk="' + disk + '"] td[data-entry="' + number + '"]');
    cells.forEach((cell) => cell.classList.add('lit'));
    say('Disk ' + disk + ', ' + item.dataset.entry + ': ' + cells.length + ' sector' +
        (cells.length === 1 ? '' : 's') + ' lit in the map.');
  }

  const statusNames = { 0xa0: 'an ID CRC error', 0xb0: 'a data CRC error', 0xe0: 'no address mark',
                        0xf0: 'no data mark' };

  function cellName(cell, disk) {
    let name;
    switch (cell.use) {
      case 'entry': {
        const image = imagesByIndex(state.info)[cell.disk];
        const entry = image && image.catalogue ? image.catalogue.entries[cell.entry] : null;
        name = entry ? shownName(entry.nameHex) : 'entry ' + cell.entry;
        if (cell.disk !== disk) name += ' of disk ' + cell.disk;
        break;
      }
      case 'catalogue': name = 'the catalogue'; break;
      case 'free': name = 'free'; break;
      case 'unlisted': name = 'data no entry lists'; break;
      default: name = 'no sector';
    }
    if (cell.status !== undefined) {
      name += ', imaged with ' + (statusNames[cell.status] ||
                                  'status 0x' + cell.status.toString(16).padStart(2, '0'));
    }
    return name;
  }

  function showMap(disk) {
    const wrap = element('div', { class: 'map', 'data-disk': String(disk) });
    wrap.append(element('h3', { text: 'Disk map' }));
    const image = imagesByIndex(state.info)[disk];
    const map = image ? image.map : null;
    if (!map) {
      wrap.append(element('p', { text: 'No map: the disk\'s structure cannot be checked.' }));
      return wrap;
    }
    if (map.length === 0) {
      wrap.append(element('p', { 'data-fact': 'noMap', 'data-value': noMapReason(image),
                                 text: 'No map: ' + noMapReason(image) + '.' }));
      return wrap;
    }
    const legend = element('p', { class: 'legend' });
    for (const [kind, text] of [['catalogue', 'catalogue'], ['free', 'free'],
                                ['unlisted', 'data no entry lists'], ['absent', 'no sector']]) {
      const swatch = element('span', { class: kind });
      swatch.style.background = kind === 'free' ? '#d9ead3' : kind === 'catalogue' ? '#3d3d3d' :
                                kind === 'unlisted' ? '#f0c987' : '#eee';
      legend.append(swatch, text);
    }
    legend.append('; an entry has its own colour, as in the list; ! a sector imaged with an error.');
    wrap.append(legend);
    const table = element('table', { role: 'grid', 'aria-label': 'Sectors of disk ' + disk });
    const head = element('tr', {}, [element('th', { text: 'track' })]);
    for (let r = 1; r <= 5; ++r) head.append(element('th', { text: 'sec ' + r, scope: 'col' }));
    table.append(head);
    map.forEach((track, t) => {
      const row = element('tr', {}, [element('th', { text: String(t), scope: 'row' })]);
      track.forEach((cellFacts, r) => {
        const label = 'trk:' + t.toString(16).padStart(2, '0') + ' (track ' + t + ') sec:' +
                      String(r + 1).padStart(2, '0') + ': ' + cellName(cellFacts, disk);
        // One cell of the grid is in the focus order; the arrow keys move within it.
        const cell = element('td', { class: cellFacts.use + (cellFacts.status !== undefined ? ' bad' : ''),
                                     tabindex: t === 0 && r === 0 ? '0' : '-1',
                                     'aria-label': label, title: label, role: 'gridcell' });
        if (cellFacts.status !== undefined) cell.textContent = '!';
        if (cellFacts.use === 'entry') {
          cell.dataset.entry = String(cellFacts.entry);
          cell.dataset.entryDisk = String(cellFacts.disk);
          cell.style.setProperty('--entry', entryColour(cellFacts.entry));
        }
        cell.addEventListener('mouseenter', () => showTip(cell, label));
        cell.addEventListener('focus', () => showTip(cell, label));
        cell.addEventListener('mouseleave', hideTip);
        cell.addEventListener('blur', hideTip);
        row.append(cell);
      });
      table.append(row);
    });
    table.addEventListener('keydown', (event) => moveInGrid(table, event));
    wrap.append(table);
    return wrap;
  }

  // A sector's details next to its cell: below it, or above it where the window ends there, and
  // never past the window's sides.
  function showTip(cell, label) {
    tip.textContent = label;
    tip.hidden = false;
    tip.style.left = '0px';
    tip.style.top = '0px';
    const box = cell.getBoundingClientRect();
    const own = tip.getBoundingClientRect();
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    const margin = 4;
    const left = Math.max(margin, Math.min(box.left, width - own.width - margin));
    const below = box.bottom + margin;
    const top = below + own.height <= height - margin ? below : Math.max(margin, box.top - own.height - margin);
    tip.style.left = left + window.scrollX + 'px';
    tip.style.top = top + window.scrollY + 'px';
  }

  function hideTip() {
    tip.hidden = true;
  }

  // Why a disk has no map, as d88info says it.
  function noMapReason(image) {
    if (image.layoutProblem) return 'not as d88extract expects (' + image.layoutProblem + ')';
    if (image.catalogue === null) return 'no catalogue (track 1 has no sector 1 of 1024 bytes)';
    return 'the disk\'s structure cannot be checked';
  }

  function moveInGrid(table, event) {
    const steps = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
    const step = steps[event.key];
    const cell = event.target.closest('td');
    if (!step || !cell) return;
    event.preventDefault();
    const rows = [...table.querySelectorAll('tr')].slice(1);
    const row = rows.indexOf(cell.parentElement);
    const column = [...cell.parentElement.querySelectorAll('td')].indexOf(cell);
    const target = rows[Math.min(rows.length - 1, Math.max(0, row + step[0]))]
                       .querySelectorAll('td')[Math.min(4, Math.max(0, column + step[1]))];
    cell.tabIndex = -1;
    target.tabIndex = 0;
    target.focus();
  }

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type: type || 'application/octet-stream' }));
    const link = element('a', { href: url, download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // The entry is read from the image's bytes, as the module holds them.
  function downloadEntry(disk, number, name) {
    const out = '/in/entry.bin';
    const status = run('d88_web_entry', ['number', 'number', 'string'], [disk, number, out]).status;
    if (status !== 0) {
      say(name + ' of disk ' + disk + ' is not written.');
      return;
    }
    download(name, module.FS.readFile(out));
    say('Downloading ' + name + ' of disk ' + disk + '.');
  }

  // The files d88extract writes, as FILES/NAME, one for each name: a later disk's file in place
  // of an earlier one's, as in its folder.
  function downloadAll() {
    const zip = zipOf(state.files.map((file) => ({ name: [...folderName, ...file.name], bytes: file.bytes })));
    download(baseName(state.name) + '.zip', zip, 'application/zip');
    say('Downloading ' + state.files.length + ' file' + (state.files.length === 1 ? '' : 's') +
        ' as ' + baseName(state.name) + '.zip.');
  }

  // A zip of the files, deflated at level 6, their names as raw bytes: the language-encoding
  // flag (general purpose bit 11) is off, as the names need not be UTF-8. Dated 1 January 1980.
  const folderName = utf8.encode('FILES/');
  const crcTable = Uint32Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xffffffff;
    for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  }
  function zipOf(files) {
    const made = files.map((file) => ({ name: Uint8Array.from(file.name), size: file.bytes.length,
                                        crc: crc32(file.bytes),
                                        data: fflate.deflateSync(file.bytes, { level: 6 }) }));
    const size = made.reduce((total, file) => total + 76 + 2 * file.name.length + file.data.length, 22);
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let at = 0;
    const header = (signature, file, offset) => {
      view.setUint32(at, signature, true);
      const central = offset !== undefined;
      if (central) view.setUint16(at + 4, 20, true);  // made by version 2.0
      at += central ? 6 : 4;
      view.setUint16(at, 20, true);                    // needs version 2.0
      view.setUint16(at + 2, 0, true);                 // no flags: names as raw bytes
      view.setUint16(at + 4, 8, true);                 // deflated
      view.setUint16(at + 6, 0, true);                 // 00:00
      view.setUint16(at + 8, 0x21, true);              // 1980-01-01
      view.setUint32(at + 10, file.crc, true);
      view.setUint32(at + 14, file.data.length, true);
      view.setUint32(at + 18, file.size, true);
      view.setUint16(at + 22, file.name.length, true);
      at += 26;  // extra field's length 0
      if (central) {
        at += 6;  // no comment, disk 0, no internal attributes
        view.setUint32(at, 0, true);  // nor external ones
        view.setUint32(at + 4, offset, true);
        at += 8;
      }
      out.set(file.name, at);
      at += file.name.length;
    };
    const offsets = made.map((file) => {
      const offset = at;
      header(0x04034b50, file);
      out.set(file.data, at);
      at += file.data.length;
      return offset;
    });
    const directory = at;
    made.forEach((file, k) => header(0x02014b50, file, offsets[k]));
    view.setUint32(at, 0x06054b50, true);
    view.setUint16(at + 8, made.length, true);
    view.setUint16(at + 10, made.length, true);
    view.setUint32(at + 12, at - directory, true);
    view.setUint32(at + 16, directory, true);
    return out;
  }

  function showActions() {
    if (state.files.length > 0) {
      const all = element('button', { type: 'button', text: 'Download all files' });
      all.addEventListener('click', downloadAll);
      actions.append(all);
    }
    if (state.edited) {
      const label = element('label', { for: 'edited-name', text: 'Name of the edited image ' });
      const name = element('input', { type: 'text', id: 'edited-name',
                                      value: baseName(state.name) + '-edited.d88' });
      const save = element('button', { type: 'button', text: 'Download edited image' });
      save.addEventListener('click', () => {
        download(name.value.trim() || baseName(state.name) + '-edited.d88', state.bytes);
        state.unsaved = false;
        guardEdit();
        say('Downloading the edited image as ' + (name.value.trim() || baseName(state.name) + '-edited.d88') + '.');
      });
      actions.append(element('div', { class: 'edit' }, [label, name, save]));
    }
    // What the page scrolls into view is not left under the bar.
    document.documentElement.style.scrollPaddingTop = actions.offsetHeight + 'px';
  }

  function isImageName(name) {
    return /\.d(88|77)$/i.test(name);
  }

  function bytesText(count) {
    return count.toLocaleString('en-US') + (count === 1 ? ' byte' : ' bytes');
  }

  // Asks in the page: resolves to true for `yes`. The safe answer, `no`, has the focus, and
  // Escape gives it too.
  function ask(question, yes, no) {
    const dialog = document.getElementById('ask');
    if (dialog.open) return Promise.resolve(false);
    document.getElementById('ask-question').textContent = question;
    const yesButton = document.getElementById('ask-yes');
    const noButton = document.getElementById('ask-no');
    yesButton.textContent = yes;
    noButton.textContent = no;
    return new Promise((resolve) => {
      const answer = (value) => () => dialog.close(value);
      yesButton.onclick = answer('yes');
      noButton.onclick = answer('no');
      dialog.returnValue = '';
      dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
      dialog.showModal();
      noButton.focus();
    });
  }

  // An image dropped on an entry is opened, as anywhere; any other file replaces the entry only
  // once the user says so.
  async function dropOnEntry(disk, entry, file) {
    if (isImageName(file.name)) {
      await openAsked(file);
      return;
    }
    const name = shownName(entry.nameHex);
    if (await ask('Replace ' + name + ' with ' + file.name + ' (' + bytesText(file.size) + ')?',
                  'Replace ' + name, 'Keep ' + name)) {
      await replace(disk, entry, file);
    } else {
      say(name + ' of disk ' + disk + ' is kept; ' + file.name + ' is not put.');
    }
  }

  // While an edit is not downloaded, closing or reloading the tab asks first.
  function guardEdit() {
    window.onbeforeunload = state !== null && state.unsaved ? (event) => {
      event.preventDefault();
      event.returnValue = '';
    } : null;
  }

  // Opens another image, once the user agrees to drop an edit not downloaded. Returns false when
  // the edit is kept.
  async function openAsked(file) {
    if (state !== null && state.unsaved &&
        !(await ask('The edit of ' + state.name + ' has not been downloaded.',
                    'Open ' + file.name + ' and drop the edit', 'Keep the edit'))) {
      say('The edit of ' + state.name + ' is kept; ' + file.name + ' is not opened.');
      return false;
    }
    await open(file);
    return true;
  }

  // The result of a replace, where the user looks: in the entry's row, which takes the focus
  // (clear of the bar of downloads), and in the live region.
  function tell(disk, number, text) {
    say(text);
    const row = document.querySelector('section.disk[data-disk="' + disk + '"] li[data-number="' + number + '"]');
    if (row === null) return;
    let result = row.querySelector('.result');
    if (result === null) {
      result = element('span', { class: 'result', 'data-fact': 'result' });
      row.append(result);
    }
    result.textContent = text;
    row.tabIndex = -1;
    row.focus({ preventScroll: true });
    row.scrollIntoView({ block: 'center' });
  }

  // Puts a file into an entry with d88put, under its rules; the edited image becomes the one
  // shown, so that edits add up.
  async function replace(disk, entry, file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    const image = imagesByIndex(state.info)[disk];
    const number = image.catalogue.entries.indexOf(entry);
    // The page's own files are kept apart from /in, where the image's name is.
    const putPath = '/tmp/put.bin';
    const editedPath = '/tmp/edited.d88';
    module.FS.writeFile(putPath, bytes);
    const name = shownName(entry.nameHex);
    const request = new Uint8Array([...hexBytes(entry.nameHex), ...utf8.encode('=' + putPath)]);
    const put = runTool('d88_web_put', ['d88put', '-o', editedPath, state.path, request,
                                        '--disk', String(disk)]);
    module.FS.unlink(putPath);
    if (put.status !== 0 && module.FS.analyzePath(editedPath).exists) module.FS.unlink(editedPath);
    const names = { [putPath]: file.name, [editedPath]: 'the edited image', [state.path]: state.name };
    if (put.status !== 0) {
      tell(disk, number, 'Not put: ' +
           inUserNames(put.err, names).map((line) => line.replace(/^d88put: /, '')).join(' '));
      return;
    }
    const edited = module.FS.readFile(editedPath);
    module.FS.unlink(editedPath);
    const original = state.name;
    state = learn(original, edited);
    state.edited = true;
    state.unsaved = true;
    guardEdit();
    show();
    tell(disk, number, 'Put ' + file.name + ' into ' + name + ' of disk ' + disk + ': ' +
         inUserNames(put.out, names).join(' ') + '. The edited image can be downloaded.');
  }

  async function open(file) {
    say('Reading ' + file.name + '…');
    const bytes = new Uint8Array(await file.arrayBuffer());
    try {
      state = learn(file.name, bytes);
    } catch (error) {
      say('Could not read ' + file.name + ': ' + error);
      throw error;
    }
    state.edited = false;
    state.unsaved = false;
    guardEdit();
    show();
    // A file of another kind, whose catalogues list nothing, is told as d88extract tells it.
    const verdict = state.info ? state.info.verdict : null;
    if (verdict !== null && state.listing.length === 0) {
      say(file.name + ': ' + verdict);
      return;
    }
    const disks = state.info ? state.info.imageCount : 0;
    say('Listed ' + file.name + ': ' + disks + ' image' + (disks === 1 ? '' : 's') + ', ' +
        state.listing.length + ' entr' + (state.listing.length === 1 ? 'y' : 'ies') + ', ' +
        state.files.length + ' file' + (state.files.length === 1 ? '' : 's') + ' written.');
  }

  const input = document.getElementById('image');
  input.addEventListener('change', async () => {
    if (input.files.length > 0 && !(await openAsked(input.files[0]))) input.value = '';
  });
  const drop = document.getElementById('drop');
  drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    event.stopPropagation();
    if (event.dataTransfer.files.length > 0) openAsked(event.dataTransfer.files[0]);
  });
  // Elsewhere, an image dropped is opened; another file is not taken for one.
  document.addEventListener('dragover', (event) => event.preventDefault());
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    const file = event.dataTransfer.files[0];
    if (file === undefined) return;
    if (isImageName(file.name)) openAsked(file);
    else say(file.name + ' is not opened: drop it on the box above to open it as an image, or on an entry to put it there.');
  });

  // The module's wasm, which the page holds as base64: handed over, it is fetched from nowhere.
  const wasm = Uint8Array.from(atob(document.getElementById('d88-wasm').textContent.trim()),
                               (c) => c.charCodeAt(0));
  createD88({
    wasmBinary: wasm,
    print: (text) => captured.out.push(text),
    printErr: (text) => captured.err.push(text),
  }).then((instance) => {
    module = instance;
    document.body.dataset.ready = 'true';
    say('Ready: choose a D88 image.');
  });
})();
