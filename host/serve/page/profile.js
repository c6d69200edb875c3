// A recorded profile: a CSV file whose first column is time_s and whose
// other columns are variable ids, played back into the cards that read
// them by linear interpolation, at the toolbar's speed.
import { cards, setShared } from './panel.js';
import { Playback } from './playback.js';

const profile = {
  rows: null,  // [[t, v1, v2, ...]]
  ids: [],
  summary: 'no profile loaded',  // the status line at rest

  parse(text) {
    const lines = text.split(/\r?\n/).map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
    if (lines.length < 2) throw new Error('a profile needs a header and at least one row');
    const header = lines[0].split(',').map((h) => h.trim());
    if (header[0] !== 'time_s') throw new Error('the first column of a profile must be time_s');
    const ids = header.slice(1);
    for (const id of ids) if (!/^-?\d+$/.test(id)) throw new Error(`"${id}" is not a variable id`);
    const rows = lines.slice(1).map((line, n) => {
      const cells = line.split(',').map(Number);
      if (cells.length !== header.length || cells.some((c) => !Number.isFinite(c)))
        throw new Error(`line ${n + 2} of the profile does not hold ${header.length} numbers`);
      return cells;
    });
    for (let i = 1; i < rows.length; ++i)
      if (!(rows[i][0] > rows[i - 1][0])) throw new Error(`time_s does not rise at line ${i + 2}`);
    this.rows = rows;
    this.ids = ids.map((id) => String(Number(id)));
  },

  // The values at time `t`: a Map of variable id to value.
  at(t) {
    const rows = this.rows;
    let i = 0;
    while (i + 1 < rows.length && rows[i + 1][0] <= t) ++i;
    const a = rows[i], b = rows[Math.min(i + 1, rows.length - 1)];
    const f = b[0] > a[0] ? Math.min(Math.max((t - a[0]) / (b[0] - a[0]), 0), 1) : 0;
    return new Map(this.ids.map((id, k) => [id, a[k + 1] + (b[k + 1] - a[k + 1]) * f]));
  },

  // The ids some card reads, which a playing profile drives.
  driven() {
    return this.ids.filter((id) => [...cards.values()].some((card) => card.reads(id)));
  },

  // Plays from the first row's time; false once at the last.
  step(elapsed) {
    const begin = this.rows[0][0], end = this.rows[this.rows.length - 1][0];
    const t = Math.min(begin + elapsed, end);
    setShared(this.at(t));
    document.getElementById('profile-status').textContent = `t = ${t.toFixed(1)} s of ${end.toFixed(0)} s`;
    document.body.dataset.profileTime = t.toFixed(3);
    return t < end;
  },
};

const byId = (id) => document.getElementById(id);
let playback = null;

// Names the profile's columns that no card reads: their values go nowhere.
// Play is for a loaded profile.
export function checkProfile() {
  byId('profile-play').disabled = !profile.rows;
  const unread = profile.ids.filter((id) => !profile.driven().includes(id));
  const warning = byId('profile-warning');
  warning.textContent = unread.length ? `no module reads ${unread.join(', ')}` : '';
  warning.hidden = unread.length === 0;
}

async function load(file) {
  playback.stop();
  const status = byId('profile-status');
  try {
    profile.parse(await file.text());
    const end = profile.rows[profile.rows.length - 1][0];
    profile.summary = `${file.name}: ${profile.rows.length} row${profile.rows.length === 1 ? '' : 's'}, ${end} s, variables ${profile.ids.join(', ')}`;
  } catch (error) {
    profile.rows = null;
    profile.ids = [];
    profile.summary = error.message;
  }
  status.textContent = profile.summary;
  checkProfile();
}

// The connection is lost: no profile can play.
export function holdProfile() {
  byId('profile-play').disabled = true;
}

// Wires the toolbar's profile controls.
export function setUpProfile() {
  playback = new Playback('profile',
    { play: byId('profile-play'), stop: byId('profile-stop'), status: byId('profile-status'), playText: 'Play' },
    { rate: () => Number(byId('profile-speed').value), drives: () => profile.driven(), step: (t) => profile.step(t),
      idle: () => profile.summary });
  byId('profile-file').addEventListener('change', (event) => {
    if (event.target.files.length) load(event.target.files[0]);
  });
}
