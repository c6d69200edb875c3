// A flight: a file in any form `gauge-host flight` reads (a profile CSV,
// the recorder's too, a CSV whose columns serve maps, an IGC file),
// uploaded to the stand and read there, then shown on a timeline and
// played into every card that reads its variables: play, pause, speed,
// stop (space plays and pauses, the arrow keys step a second, ten with
// Shift), and a playhead that can be dragged to any time, with the values
// at the playhead in the pilot's unit beside the host's. Times read as UTC
// time of day, local time or time from the start (the time-mode switch).
// The page's one reader and interpolation of values over time.
import { ApiError, uploadFile } from './api.js';
import { connection } from './connection.js';
import { element, formatNumber } from './dom.js';
import { cards, setShared } from './exchange.js';
import { Clock } from './clock.js';
import { csvHeader, mappingForm, profileForm } from './mapping.js';
import { Playback } from './playback.js';
import { Timeline, columnLabel } from './timeline.js';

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
  data: null,  // the stand's answer: file, format, duration, rows, skipped, times, columns, start_utc, climbs
  clock: new Clock(null),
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
    byId('flight-time').textContent = `${this.clock.text(time)} ${this.clock.name} (${time.toFixed(1)} s of ${formatNumber(this.data.duration)} s)`;
    for (const c of this.data.columns) {
      const value = values.get(String(c.id)), cells = this.cells.get(String(c.id));
      cells.user.textContent = formatNumber(value * c.user_factor);
      cells.host.textContent = formatNumber(value);
    }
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
    this.clock = new Clock(data.start_utc);
    const mode = byId('time-mode');
    for (const option of mode.options) option.disabled = option.value !== 'start' && !this.clock.dated;
    this.clock.mode = this.clock.dated ? mode.dataset.chosen || 'utc' : 'start';
    mode.value = this.clock.mode;
    byId('timeline').hidden = false;
    byId('playhead-row').hidden = false;
    this.timeline = new Timeline(byId('timeline-chart'), data, this.clock, (t) => this.moveTo(t));
    const playhead = byId('playhead');
    playhead.max = data.duration;
    this.cells.clear();
    byId('flight-values').replaceChildren(...data.columns.map((c) => {
      const cells = { user: element('td', { class: 'number' }), host: element('td', { class: 'host number' }) };
      this.cells.set(String(c.id), cells);
      return element('tr', { 'data-variable': c.id }, element('td', { text: `${columnLabel(c)}, ${c.id}` }), cells.user,
        element('td', { class: 'unit', text: c.user_unit }), cells.host, element('td', { class: 'unit', text: c.unit }),
        element('td', { class: 'source', text: c.source }));
    }));
    for (const id of ['flight-play', 'playhead']) byId(id).disabled = false;
    this.seek(0);
  },

  // Times read on the clock chosen now.
  retime(mode) {
    byId('time-mode').dataset.chosen = mode;
    if (!this.data) return;
    this.clock.mode = mode;
    this.timeline.retime();
    this.seek(Number(byId('playhead').dataset.time));
  },

  // A key pressed anywhere but in a field of its own: space plays and
  // pauses, the arrows step a second (ten with Shift).
  key(event) {
    if (!this.data || event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target.id !== 'playhead' && target.closest?.('input, select, textarea')) return;
    if (event.key === ' ') {
      if (target.closest?.('button')) return;  // a button takes its own space
      event.preventDefault();
      byId('flight-play').click();
    } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      event.preventDefault();
      const step = (event.key === 'ArrowLeft' ? -1 : 1) * (event.shiftKey ? 10 : 1);
      this.moveTo(Number(byId('playhead').dataset.time) + step);
    }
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

// Reads `file` on the stand (with `mapping`, { time, columns }, for a CSV
// of named columns) and shows it; a refusal is the status line, and for a
// CSV whose header is not the profile form also the mapping form (which
// stays, as the user left it, when the stand refuses the mapping itself).
export async function loadFlight(file, mapping = null) {
  const place = byId('mapping-place');
  if (!mapping) place.replaceChildren();
  if (file.size > maxBytes) {
    say(`${file.name}: ${file.size} bytes, more than the ${maxBytes >> 20} MB a flight may have here`, true);
    return;
  }
  say(`reading ${file.name}…`, false);
  let query = `file=${encodeURIComponent(file.name)}`;
  if (mapping) query += `&time=${encodeURIComponent(mapping.time)}&columns=${encodeURIComponent(mapping.columns.join('\n'))}`;
  try {
    const data = await uploadFile(`/api/flight?${query}`, file);
    place.replaceChildren();
    flight.show(data);
    say(summary(data), false);
    // The file and its mapping go with it: a film of the panel sends them again.
    document.dispatchEvent(new CustomEvent('flight-loaded', { detail: { file, duration: data.duration, mapping } }));
  } catch (error) {
    if (connection.handles(error)) return;
    say(error.message, true);
    if (mapping || !(error instanceof ApiError) || error.status !== 400 || !/\.csv$/i.test(file.name)) return;
    const header = await csvHeader(file);
    if (header.length < 2 || profileForm(header)) return;
    // Not the command line's advice but the form that does what it says.
    say(`${file.name}: its columns are not the profile form (time_s, then variable ids); say below what they hold`, false);
    place.append(mappingForm(header, (chosen) => loadFlight(file, chosen), () => {
      place.replaceChildren();
      say(summary(flight.data), false);
    }));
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
  byId('time-mode').addEventListener('change', (event) => flight.retime(event.target.value));
  addEventListener('keydown', (event) => flight.key(event));
}
