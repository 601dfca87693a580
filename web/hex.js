// The hex view: the bytes of an entry, as d88extract writes them, or of a sector of the map, as
// the reader gives them; 256 bytes a page, each row its offset, its 16 bytes in hex and its text
// (textColumns: the row read as Shift-JIS on its own). While it is open it sits at the foot of
// the window, or where that is narrow the page scrolls to it; PageUp, PageDown, Home and End
// turn its pages, Escape closes it.

const hexPanel = document.getElementById('hex');
const hexLabel = document.getElementById('hex-label');
const hexRows = document.getElementById('hex-rows');
const bytesPerRow = 16;
const bytesPerPage = 256;
// What the view shows: its words, its bytes (null: none), the page, and the control that
// opened it, which has the focus back when it closes.
let bytesShown = null;

// "Show bytes" for an entry that d88extract writes.
function bytesButton(disk, number, name) {
  const button = element('button', { type: 'button', text: 'Show bytes',
                                     'aria-label': 'Show bytes of ' + name });
  button.addEventListener('click', () => showEntryBytes(disk, number, name, button));
  return button;
}

// A cell of a map shows its sector's bytes when clicked, or on Enter or Space: handled by the
// table, for all its cells.
function bytesOnCells(table, disk) {
  const showCell = (cell) => {
    const place = cellPlace(cell);
    showSectorBytes(disk, place.track, place.r, cell);
  };
  table.addEventListener('click', (event) => {
    const cell = event.target.closest('td');
    if (cell !== null) showCell(cell);
  });
  table.addEventListener('keydown', (event) => {
    const cell = event.target.closest('td');
    if (cell === null || (event.key !== 'Enter' && event.key !== ' ')) return;
    event.preventDefault();
    showCell(cell);
  });
}

function showEntryBytes(disk, number, name, opener) {
  const { bytes } = fileOf('d88_web_entry', ['number', 'number'], [disk, number]);
  const what = name + ' of disk ' + disk;
  openBytes(bytes !== null ? what : what + ': its bytes could not be read', bytes, opener);
}

function showSectorBytes(disk, track, r, opener) {
  const { status, bytes } = fileOf('d88_web_sector', ['number', 'number', 'number'], [disk, track, r]);
  const what = 'disk ' + disk + ', ' + sectorPlace(track, r);
  const words = { 0: what, 1: what + ': no sector there, so no bytes to show' };
  openBytes(words[status] || what + ': its bytes could not be read', bytes, opener);
}

function openBytes(what, bytes, opener) {
  bytesShown = { what, bytes, page: 0, opener };
  hexPanel.hidden = false;
  drawBytes();
  // Where the panel stays at the foot of the window, what the page scrolls into view is not
  // left under it; elsewhere the page scrolls to the panel.
  const sticky = getComputedStyle(hexPanel).position === 'sticky';
  document.documentElement.style.scrollPaddingBottom = sticky ? hexPanel.offsetHeight + 'px' : '';
  hexPanel.scrollIntoView({ block: 'nearest' });
  hexRows.focus({ preventScroll: true });
}

// Closes the view; the focus goes back to what opened it, unless `quietly`.
function hideBytes(quietly = true) {
  if (bytesShown === null) return;
  const opener = bytesShown.opener;
  bytesShown = null;
  hexPanel.hidden = true;
  hexRows.replaceChildren();
  document.documentElement.style.scrollPaddingBottom = '';
  if (!quietly && opener.isConnected) opener.focus();
}

function pageCount() {
  return Math.max(1, Math.ceil(bytesShown.bytes.length / bytesPerPage));
}

function drawBytes() {
  const { what, bytes, page } = bytesShown;
  if (bytes === null) {
    hexLabel.textContent = what + '.';
    hexRows.replaceChildren();
    return;
  }
  hexLabel.textContent = what + ', ' + bytesText(bytes.length) +
                         (bytes.length > 0 ? ', page ' + (page + 1) + ' of ' + pageCount() : '');
  // The offsets have the digits of the last one, at least four.
  const digits = Math.max(4, Math.max(0, bytes.length - 1).toString(16).length);
  const rows = [];
  const end = Math.min(bytes.length, (page + 1) * bytesPerPage);
  for (let at = page * bytesPerPage; at < end; at += bytesPerRow) {
    const row = bytes.subarray(at, Math.min(end, at + bytesPerRow));
    rows.push(element('div', { class: 'hex-row' }, [
      element('span', { class: 'hex-offset', text: at.toString(16).padStart(digits, '0') }),
      element('span', { class: 'hex-bytes',
                        text: Array.from(row, (byte) => byte.toString(16).padStart(2, '0')).join(' ') }),
      element('span', { class: 'hex-text' }, textColumns(row).map((column) => element('span', { text: column }))),
    ]));
  }
  hexRows.replaceChildren(...rows);
}

// Turns to the page a key or its button names: PageUp, PageDown, Home or End.
function turnPage(key) {
  if (bytesShown === null || bytesShown.bytes === null) return;
  // End goes past the last page, which the bounds below make the last.
  const page = { PageUp: bytesShown.page - 1, PageDown: bytesShown.page + 1, Home: 0, End: Infinity }[key];
  bytesShown.page = Math.min(pageCount() - 1, Math.max(0, page));
  drawBytes();
}

hexPanel.addEventListener('keydown', (event) => {
  if (event.key === 'Escape') {
    event.preventDefault();
    hideBytes(false);
  } else if (['PageUp', 'PageDown', 'Home', 'End'].includes(event.key)) {
    event.preventDefault();
    turnPage(event.key);
  }
});
hexPanel.querySelectorAll('button[data-key]').forEach((button) => {
  button.addEventListener('click', () => turnPage(button.dataset.key));
});
document.getElementById('hex-close').addEventListener('click', () => hideBytes(false));
