// A recorded profile: a CSV file whose first column is time_s and whose
// other columns are variable ids, played back into the cards that read
// them by linear interpolation.
import { cards } from './panel.js';

const profile = {
  rows: null,  // [[t, v1, v2, ...]]
  ids: [],
  frame: null,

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
    this.ids = ids;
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

  play() {
    const button = document.getElementById('profile-play');
    const status = document.getElementById('profile-status');
    if (this.frame) {
      cancelAnimationFrame(this.frame);
      this.frame = null;
      button.textContent = 'Play';
      button.classList.remove('active');
      return;
    }
    const speed = Number(document.getElementById('profile-speed').value);
    const begin = this.rows[0][0], end = this.rows[this.rows.length - 1][0];
    const start = performance.now();
    button.textContent = 'Stop';
    button.classList.add('active');
    const step = (now) => {
      const t = Math.min(begin + (now - start) / 1000 * speed, end);
      const values = this.at(t);
      for (const card of cards.values()) {
        const own = new Map([...values].filter(([id]) => card.reads(id)));
        if (own.size) card.set(own);
      }
      status.textContent = `t = ${t.toFixed(1)} s of ${end.toFixed(0)} s`;
      document.body.dataset.profileTime = t.toFixed(3);
      if (t < end) this.frame = requestAnimationFrame(step);
      else this.play();  // ends: back to Play
    };
    this.frame = requestAnimationFrame(step);
  },
};

async function load(file) {
  const status = document.getElementById('profile-status');
  const button = document.getElementById('profile-play');
  try {
    profile.parse(await file.text());
    const end = profile.rows[profile.rows.length - 1][0];
    status.textContent = `${file.name}: ${profile.rows.length} row${profile.rows.length === 1 ? '' : 's'}, ${end} s, variables ${profile.ids.join(', ')}`;
    button.disabled = false;
  } catch (error) {
    status.textContent = error.message;
    button.disabled = true;
  }
}

// Wires the toolbar's profile controls.
export function setUpProfile() {
  document.getElementById('profile-file').addEventListener('change', (event) => {
    if (event.target.files.length) load(event.target.files[0]);
  });
  document.getElementById('profile-play').addEventListener('click', () => profile.play());
}
