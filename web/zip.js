// The zip of the files d88extract writes.

// A zip of the files, deflated at level 6, their names as raw bytes: the language-encoding
// flag (general purpose bit 11) is off, as the names need not be UTF-8. Dated 1 January 1980.
// Each file comes with its CRC-32, which the module computes as it writes the file.
const folderName = utf8.encode('FILES/');
function zipOf(files) {
  const made = files.map((file) => ({ name: Uint8Array.from(file.name), size: file.bytes.length,
                                      crc: file.crc,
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
