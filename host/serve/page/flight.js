// A flight: a file in any form `gauge-host flight` reads (a profile CSV,
// the recorder's too, a CSV whose columns serve maps, an IGC file),
// uploaded to the stand and read there, then shown on a timeline and
// played into every card that reads its variables: play, pause, speed,
// stop, and a playhead that can be dragged to any time, with the values at
// the playhead. The page's one reader and interpolation of values over time.
import { uploadFile } from './api.js';
import { connection } from './connection.js';
import { element, formatNumber } from './dom.js';
import { cards, setShared } from './exchange.js';
import { Playback } from './playback.js';
import { Timeline } from './timeline.js';

const maxBytes = 16 << 20;  // as the stand takes at most
const byId = (id) => document.getElementById(id);

// The last row at or before `t` in rising `times` (0 before the first).
function rowAt(times, t) {
  let low = 0, high = times.length - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (times[mid] <= t) low = mid;
    else high = mid - 1;
  }
  return low;
}

const flight = {
  data: null,  // the stand's answer: file, format, duration, rows, skipped, times, columns
  timeline: null,
  playback: null,
  cells: new Map(),  // variable id -> its value cell at the playhead

  // Every column's value at time `t`: linear between rows, held at the ends.
  at(t) {
    const { times, columns } = this.data;
    const i = rowAt(times, t), j = Math.min(i + 1, times.length - 1);
    const f = times[j] > times[i] ? Math.min(Math.max((t - times[i]) / (times[j] - times[i]), 0), 1) : 0;
    return new Map(columns.map((c) => [String(c.id), c.values[i] + (c.values[j] - c.values[i]) * f]));
  },

  // The ids some card reads, which a playing flight drives.
  driven() {
    return this.data ? this.data.columns.map((c) => String(c.id)).filter((id) =>
      [...cards.values()].some((card) => card.reads(id))) : [];
  },

  // The gauges, the playhead and the values shown at time `t`.
  seek(t) {
    const time = Math.min(Math.max(t, 0), this.data.duration);
    const values = this.at(time);
    setShared(values);
    const playhead = byId('playhead');
    playhead.value = time;
    playhead.dataset.time = time.toFixed(3);
    byId('flight-time').textContent = `${time.toFixed(1)} s of ${formatNumber(this.data.duration)} s`;
    for (const [id, value] of values) this.cells.get(id).textContent = formatNumber(value);
    this.timeline.show(time);
    return time;
  },

  // From the playhead: the gauges go there; a stopped playback resumes from there.
  moveTo(t) {
    this.playback.clock = this.seek(t);
    if (this.playback.state === 'stopped') this.playback.pause();
  },

  show(data) {
    this.playback.stop();
    this.timeline?.destroy();
    this.data = data;
    byId('timeline').hidden = false;
    this.timeline = new Timeline(byId('timeline-chart'), data, (t) => this.moveTo(t));
    const playhead = byId('playhead');
    playhead.max = data.duration;
    this.cells.clear();
    byId('flight-values').replaceChildren(...data.columns.map((c) => {
      const cell = element('td', { class: 'number' });
      this.cells.set(String(c.id), cell);
      return element('tr', { 'data-variable': c.id }, element('td', { text: `${c.name || 'variable'} (${c.id})` }), cell,
        element('td', { class: 'unit', text: c.unit }), element('td', { class: 'source', text: c.source }));
    }));
    for (const id of ['flight-play', 'playhead']) byId(id).disabled = false;
    this.seek(0);
  },
};

function say(text, refused) {
  const status = byId('flight-status');
  status.textContent = text;
  status.classList.toggle('error', refused);
}

// The status line at rest: what is loaded, and which of its columns no card reads.
function summary(data) {
  if (!data) return 'no flight loaded: a profile CSV, a CSV whose columns serve maps, or an IGC file';
  const rows = `${data.rows} row${data.rows === 1 ? '' : 's'}`;
  const skipped = data.skipped.count ? `; ${data.skipped.count} skipped, the first at line ${data.skipped.first_line} (${data.skipped.reason})` : '';
  const unread = data.columns.map((c) => String(c.id)).filter((id) => !flight.driven().includes(id));
  const nowhere = unread.length ? `; no module reads ${unread.join(', ')}` : '';
  return `${data.file}: ${data.format}, ${rows} over ${formatNumber(data.duration)} s${skipped}${nowhere}`;
}

// Reads `file` on the stand and shows it; a refusal is the status line.
export async function loadFlight(file) {
  if (file.size > maxBytes) {
    say(`${file.name}: ${file.size} bytes, more than the ${maxBytes >> 20} MB a flight may have here`, true);
    return;
  }
  say(`reading ${file.name}…`, false);
  try {
    const data = await uploadFile(`/api/flight?file=${encodeURIComponent(file.name)}`, file);
    flight.show(data);
    say(summary(data), false);
    // The file goes with it: a film of the panel sends it again.
    document.dispatchEvent(new CustomEvent('flight-loaded', { detail: { file, duration: data.duration } }));
  } catch (error) {
    if (!connection.handles(error)) say(error.message, true);
  }
}

// The cards are new (a new connection): Play is for a loaded flight.
export function checkFlight() {
  byId('flight-play').disabled = !flight.data;
}

// The connection is lost: no flight can play.
export function holdFlight() {
  byId('flight-play').disabled = true;
}

// Wires the flight's controls.
export function setUpFlight() {
  flight.playback = new Playback('flight',
    { play: byId('flight-play'), stop: byId('flight-stop'), status: byId('flight-status') },
    { rate: () => Number(byId('flight-speed').value), drives: () => flight.driven(),
      step: (t) => flight.seek(t) < flight.data.duration, idle: () => summary(flight.data) });
  byId('flight-file').addEventListener('change', (event) => {
    if (event.target.files.length) loadFlight(event.target.files[0]);
    event.target.value = '';
  });
  byId('playhead').addEventListener('input', (event) => flight.moveTo(Number(event.target.value)));
}
