// The recorder: while it runs, every value the page sends to a card (a
// slider, a number box, a choice, a sweep, a profile's or a flight's
// playback) is noted with its time. Stop offers the recording as a profile
// CSV (time_s, then one column per variable id): a row at the start with
// the values then, and at each change a row holding the values before it
// (a millisecond earlier) and one with the change, so that playing it back,
// which interpolates between rows, gives the same values at the same times.
import { cards } from './exchange.js';

const held = 0.001;  // seconds before a change that the values before it still hold
const byId = (id) => document.getElementById(id);

export const recorder = {
  started: null,  // performance.now() at the start, null when not recording
  first: new Map(),  // variable id -> its value at the start
  changes: [],  // [time in s, id, value]
  url: null,

  // Notes `values` (a Map of variable id to value) sent now.
  note(values) {
    if (this.started === null) return;
    const t = Math.round(performance.now() - this.started) / 1000;
    for (const [id, value] of values) this.changes.push([t, String(id), value]);
  },

  start() {
    this.first = new Map();
    for (const card of cards.values())
      for (const [id, row] of card.variables) this.first.set(id, Number(row.box.value));
    this.changes = [];
    this.started = performance.now();
  },

  // The recording in the profile form, ending at `end` seconds.
  csv(end) {
    const ids = [...new Set(this.changes.map(([, id]) => id))].sort((a, b) => Number(a) - Number(b));
    const now = new Map(ids.map((id) => [id, this.first.get(id) ?? this.changes.find(([, i]) => i === id)[2]]));
    const rows = [[0, ...now.values()]];
    const put = (t) => {
      const last = rows[rows.length - 1];
      if (last[0] === t) rows.pop();
      rows.push([t, ...now.values()]);
    };
    for (const [t, id, value] of this.changes) {
      if (now.get(id) === value) continue;
      if (t - held > rows[rows.length - 1][0]) put(+(t - held).toFixed(3));
      now.set(id, value);
      put(t);
    }
    if (end > rows[rows.length - 1][0]) put(end);
    return [['time_s', ...ids].join(','), ...rows.map((row) => row.join(','))].join('\n') + '\n';
  },

  // Ends the recording and offers it for saving.
  stop() {
    const end = Math.round(performance.now() - this.started) / 1000;
    this.started = null;
    const text = this.csv(end);
    if (this.url) URL.revokeObjectURL(this.url);
    this.url = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
    const link = byId('record-save');
    link.href = this.url;
    link.textContent = `Save recording.csv (${end.toFixed(1)} s)`;
    link.hidden = false;
  },
};

// Wires the record button: Record, then Stop recording.
export function setUpRecorder() {
  const button = byId('record');
  button.addEventListener('click', () => {
    if (recorder.started === null) recorder.start();
    else recorder.stop();
    const recording = recorder.started !== null;
    button.textContent = recording ? 'Stop recording' : 'Record';
    button.classList.toggle('active', recording);
    button.dataset.state = recording ? 'recording' : 'stopped';
  });
}
