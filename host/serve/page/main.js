// The live gauge test stand: one card per module, driven through gauge-host's
// JSON API (/api/). No framework, nothing from the network.
'use strict';

const api = {
  async json(method, path, body) {
    const response = await fetch(path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new ApiError(response.status, answer.error || `HTTP ${response.status}`);
    return answer;
  },
  // A panel's frames in one exchange: `parts` maps a module's name to
  // { values, base } (values: none, no update cycle; base: the number of
  // the frame its card holds). Each module answers with its state and
  // picture, or with its refusal ({ name, error, status }): a list of
  // { state, pixels }, the pixels straight RGBA or, where state.picture.base
  // says so, the runs changed since that frame.
  async frames(parts, scale, areas) {
    const response = await fetch(`/api/frames?scale=${scale}&areas=${areas ? 1 : 0}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(parts),
    });
    if (!response.ok) {
      const answer = await response.json();
      throw new ApiError(response.status, answer.error || `HTTP ${response.status}`);
    }
    // Each module's answer behind its 4-byte length: the state's JSON
    // behind its own, then the pixels.
    const bytes = await response.arrayBuffer();
    const view = new DataView(bytes);
    const answers = [];
    for (let at = 0; at < bytes.byteLength;) {
      const size = view.getUint32(at, true), length = view.getUint32(at + 4, true);
      const state = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes, at + 8, length)));
      answers.push({ state, pixels: new Uint8Array(bytes, at + 8 + length, size - 4 - length) });
      at += 4 + size;
    }
    return answers;
  },
};

// Runs of changed pixels (a 4-byte first pixel, a 4-byte count, their
// RGBA bytes) written over `image`; the rows they touch, [first, last].
function applyChangedSpans(image, spans) {
  const view = new DataView(spans.buffer, spans.byteOffset, spans.byteLength);
  const pixels = image.width * image.height;
  let first = image.height, last = -1;
  for (let at = 0; at < spans.byteLength;) {
    const start = view.getUint32(at, true), count = view.getUint32(at + 4, true);
    if (start + count > pixels || at + 8 + count * 4 > spans.byteLength) throw new Error('a run of changed pixels lies outside the picture');
    image.data.set(spans.subarray(at + 8, at + 8 + count * 4), start * 4);
    first = Math.min(first, Math.floor(start / image.width));
    last = Math.max(last, Math.floor((start + count - 1) / image.width));
    at += 8 + count * 4;
  }
  return [first, last];
}

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const view = { scale: 1, areas: false };
const cards = [];

function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value);
  }
  for (const child of children) if (child) node.append(child);
  return node;
}

function formatNumber(value) {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return '0';
  const text = Math.abs(value) >= 1e6 || Math.abs(value) < 1e-3 ? value.toExponential(4) : String(+value.toPrecision(7));
  return text;
}

function clockTime(ms) {
  const t = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}.${String(t.getMilliseconds()).padStart(3, '0')}`;
}

// One module's card. What it is to show next waits in `pending` for the
// panel's next exchange (see `exchange`).
class Card {
  constructor(module) {
    this.name = module.name;
    this.module = module;
    this.pending = null;
    this.stopped = false;
    this.lastEvent = 0;
    this.variables = new Map();  // id -> { slider, box, after, low, high }
    this.frames = 0;
    this.frameNumber = 0;  // the server's number of the frame on the canvas
    this.build();
    if (module.error) this.stop(module.error);
    else this.show(module);
  }

  build() {
    const m = this.module;
    this.node = element('section', { class: 'card', 'data-gauge': m.name });
    const title = element('header', { class: 'card-head' },
      element('h2', { text: m.name }),
      element('span', { class: 'gauge-name', text: m.gauge_name || '' }));
    this.error = element('p', { class: 'error', 'data-role': 'error', hidden: '' });
    this.picture = element('canvas', { 'data-role': 'picture', role: 'img', 'aria-label': `${m.name} gauge`,
      width: m.width || 0, height: m.height || 0 });
    this.context = this.picture.getContext('2d');
    this.picture.addEventListener('click', (event) => this.click(event));
    const bezel = element('div', { class: 'bezel' }, this.picture);

    this.controls = element('div', { class: 'variables' });
    for (const v of m.variables || []) this.controls.append(this.variableRow(v));

    this.sweepVariable = element('select', { 'data-role': 'sweep-variable', title: 'Variable to sweep' });
    for (const v of m.variables || []) this.sweepVariable.append(element('option', { value: v.id, text: `var ${v.id}` }));
    this.sweepButton = element('button', { type: 'button', 'data-role': 'sweep', text: 'Sweep' });
    this.sweepButton.addEventListener('click', () => this.toggleSweep());
    const sweep = element('div', { class: 'sweep' }, element('span', { class: 'label', text: 'Play' }),
      this.sweepVariable, this.sweepButton);
    if (!(m.variables || []).length) sweep.hidden = true;

    this.results = element('tbody');
    const results = element('table', { class: 'results', 'data-role': 'results' },
      element('thead', {}, element('tr', {}, element('th', { text: 'element' }), element('th', { text: 'result' }),
        element('th', { text: 'value' }))), this.results);

    this.events = element('ol', { class: 'events', 'data-role': 'events', reversed: '' });
    const log = element('div', { class: 'log' }, element('h3', { text: 'Events' }), this.events);

    this.node.append(title, this.error, bezel, this.controls, sweep, results, log);
  }

  variableRow(v) {
    const id = String(v.id);
    const low = element('input', { type: 'number', class: 'range-low', value: v.range.low, step: 'any', title: 'low end' });
    const high = element('input', { type: 'number', class: 'range-high', value: v.range.high, step: 'any', title: 'high end' });
    const slider = element('input', { type: 'range', 'data-slider': id, min: v.range.low, max: v.range.high,
      step: 'any', value: v.host_value ?? 0 });
    const box = element('input', { type: 'number', class: 'value', 'data-variable': id, value: v.host_value ?? 0, step: 'any' });
    const after = element('span', { class: 'after', title: 'the value in the module\'s record after the update cycle (highlighted when the module changed it)' });
    const readers = element('span', { class: 'readers', text: v.records.flatMap((r) => r.readers).join(', ') });
    const row = element('div', { class: 'variable' },
      element('div', { class: 'variable-head' }, element('span', { class: 'id', text: v.label }), readers),
      element('div', { class: 'variable-input' }, slider, box),
      element('div', { class: 'variable-foot' },
        element('span', { class: 'range', title: `range from the ${v.range.source}` }, low, element('span', { text: '–' }), high),
        after));
    slider.addEventListener('input', () => {
      box.value = slider.value;
      this.set({ [id]: Number(slider.value) });
    });
    box.addEventListener('change', () => {
      const value = Number(box.value);
      if (box.value === '' || !Number.isFinite(value)) return;
      slider.value = value;
      this.set({ [id]: value });
    });
    const editRange = () => {
      const lo = Number(low.value), hi = Number(high.value);
      if (!(Number.isFinite(lo) && Number.isFinite(hi) && lo < hi)) return;
      slider.min = lo;
      slider.max = hi;
      slider.value = box.value;
    };
    low.addEventListener('change', editRange);
    high.addEventListener('change', editRange);
    this.variables.set(id, { slider, box, after, low, high });
    return row;
  }

  // Sends `values` (id -> number), merged into what waits.
  set(values) {
    if (this.stopped) return;
    this.pending = Object.assign(this.pending || {}, values);
    exchange.run();
  }

  // Shows a new picture (after a view change or a click).
  refresh() {
    if (this.stopped) return;
    this.pending = this.pending || {};
    exchange.run();
  }

  // The module's answer in an exchange: its frame, or why it refused.
  take({ state, pixels }) {
    if (state.error) {
      this.fail(new ApiError(state.status, state.error));
      return;
    }
    this.draw(state.picture, pixels);
    this.show(state);
    this.node.dispatchEvent(new CustomEvent('gauge-frame', { detail: state }));
  }

  // On screen with the browser's next frame; data-frame counts the pictures.
  // The canvas keeps the pixels as they came (its `pixels`): it stores
  // them premultiplied, so partly transparent ones read back rounded.
  // Changed pixels go over the kept ones, and only their rows are put.
  draw(picture, pixels) {
    const { width, height } = picture;
    let rows = [0, height - 1];
    if (picture.base && picture.base === this.frameNumber) {
      rows = applyChangedSpans(this.picture.pixels, pixels);
    } else {
      this.picture.pixels = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, width * height * 4), width, height);
      if (this.picture.width !== width || this.picture.height !== height) {
        this.picture.width = width;
        this.picture.height = height;
      }
    }
    this.frameNumber = picture.frame;
    if (rows[0] <= rows[1]) this.context.putImageData(this.picture.pixels, 0, 0, 0, rows[0], width, rows[1] - rows[0] + 1);
    this.picture.dataset.frame = ++this.frames;
  }

  show(state) {
    this.node.dataset.cycles = state.cycles;
    for (const v of state.variables || []) {
      const row = this.variables.get(String(v.id));
      if (!row) continue;
      const held = v.records[0]?.value;
      if (document.activeElement !== row.box && document.activeElement !== row.slider && v.host_value !== null) {
        row.box.value = +v.host_value.toPrecision(7);
        row.slider.value = v.host_value;
      }
      row.after.textContent = `after cycle ${formatNumber(held)}`;
      row.after.classList.toggle('changed', held !== v.host_value);
    }
    // One row per result; the rows are made again only when the results
    // are others than last time, else only the values that changed are written.
    const rows = [];
    for (const e of state.elements || []) {
      const role = e.role.replace(/^element\[\d+\] /, '');
      for (const r of e.results) rows.push([role, r.name, 'number', formatNumber(r.value)]);
      if (e.text !== undefined) rows.push([role, 'readout text', 'text', `"${e.text}"`]);
    }
    const shape = rows.map(([role, name]) => `${role}/${name}`).join('|');
    if (shape !== this.resultShape) {
      this.resultShape = shape;
      this.resultCells = rows.map(([role, name, kind]) => element('td', { class: kind }));
      this.results.replaceChildren(...rows.map(([role, name], i) =>
        element('tr', {}, element('td', { text: role }), element('td', { text: name }), this.resultCells[i])));
    }
    rows.forEach((row, i) => {
      if (this.resultCells[i].textContent !== row[3]) this.resultCells[i].textContent = row[3];
    });
    for (const event of state.events || []) {
      if (event.sequence <= this.lastEvent) continue;
      this.lastEvent = event.sequence;
      this.events.prepend(element('li', { 'data-code': event.code },
        element('code', { class: 'code', text: event.code }),
        element('span', { class: 'parameter', text: `parameter ${event.parameter}` }),
        element('time', { text: clockTime(event.time_ms) })));
    }
  }

  async click(event) {
    if (this.stopped) return;
    const box = this.picture.getBoundingClientRect();
    const x = Math.floor((event.clientX - box.left) * this.module.width / box.width);
    const y = Math.floor((event.clientY - box.top) * this.module.height / box.height);
    try {
      const answer = await api.json('POST', `/api/modules/${encodeURIComponent(this.name)}/click`, { x, y });
      this.show(answer.state);
      this.refresh();
    } catch (error) {
      this.fail(error);
    }
  }

  toggleSweep() {
    if (this.sweep) {
      this.stopSweep();
      return;
    }
    const row = this.variables.get(this.sweepVariable.value);
    const lo = Number(row.slider.min), hi = Number(row.slider.max);
    const period = 4000;  // low to high and back
    const start = performance.now();
    this.sweepButton.textContent = 'Stop';
    this.sweepButton.classList.add('active');
    const step = (now) => {
      if (!this.sweep) return;
      const phase = ((now - start) % period) / period;
      const value = lo + (hi - lo) * (phase < 0.5 ? phase * 2 : 2 - phase * 2);
      row.slider.value = value;
      row.box.value = +value.toPrecision(6);
      this.set({ [this.sweepVariable.value]: value });
      this.sweep = requestAnimationFrame(step);
    };
    this.sweep = requestAnimationFrame(step);
  }

  stopSweep() {
    if (this.sweep) cancelAnimationFrame(this.sweep);
    this.sweep = null;
    this.sweepButton.textContent = 'Sweep';
    this.sweepButton.classList.remove('active');
  }

  reads(id) {
    return this.variables.has(String(id));
  }

  fail(error) {
    if (error instanceof ApiError && error.status === 409) this.stop(error.message);
    else this.showError(error.message);
  }

  showError(message) {
    this.error.textContent = message;
    this.error.hidden = false;
  }

  // The module faulted: its card shows why and takes no more input.
  stop(message) {
    this.stopped = true;
    this.stopSweep();
    this.showError(message);
    this.node.classList.add('stopped');
    for (const input of this.node.querySelectorAll('input, select, button')) input.disabled = true;
  }
}

// The panel's exchanges with the stand: one at a time, each carrying what
// every card has waiting (the latest values, merged) and bringing their
// pictures back together, so that cards driven at once cost one round
// trip, not one each.
const exchange = {
  busy: false,

  // Starts once the task at hand is done, so that what it set for several
  // cards (a profile's step, say) goes in one exchange.
  run() {
    if (this.busy) return;
    this.busy = true;
    queueMicrotask(() => this.exchange());
  },

  async exchange() {
    try {
      for (let due = waiting(); due.length; due = waiting()) {
        const parts = {};
        for (const card of due) {
          parts[card.name] = { values: card.pending, base: card.frameNumber };
          card.pending = null;
        }
        try {
          for (const answer of await api.frames(parts, view.scale, view.areas))
            cards.find((card) => card.name === answer.state.name)?.take(answer);
        } catch (error) {
          for (const card of due) card.fail(error);
        }
      }
    } finally {
      this.busy = false;
    }
  },
};

function waiting() {
  return cards.filter((card) => card.pending && !card.stopped);
}

// A recorded profile: a CSV file whose first column is time_s and whose
// other columns are variable ids, played back by linear interpolation.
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

  at(t) {
    const rows = this.rows;
    let i = 0;
    while (i + 1 < rows.length && rows[i + 1][0] <= t) ++i;
    const a = rows[i], b = rows[Math.min(i + 1, rows.length - 1)];
    const f = b[0] > a[0] ? Math.min(Math.max((t - a[0]) / (b[0] - a[0]), 0), 1) : 0;
    const values = {};
    this.ids.forEach((id, k) => { values[id] = a[k + 1] + (b[k + 1] - a[k + 1]) * f; });
    return values;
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
      for (const card of cards) {
        const own = {};
        for (const [id, value] of Object.entries(values)) if (card.reads(id)) own[id] = value;
        if (Object.keys(own).length) card.set(own);
      }
      status.textContent = `t = ${t.toFixed(1)} s of ${end.toFixed(0)} s`;
      document.body.dataset.profileTime = t.toFixed(3);
      if (t < end) this.frame = requestAnimationFrame(step);
      else this.play();  // ends: back to Play
    };
    this.frame = requestAnimationFrame(step);
  },
};

async function loadProfile(file) {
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

async function start() {
  const scale = document.getElementById('scale');
  const areas = document.getElementById('areas');
  scale.addEventListener('change', () => {
    view.scale = Number(scale.value);
    for (const card of cards) card.refresh();
  });
  areas.addEventListener('change', () => {
    view.areas = areas.checked;
    for (const card of cards) card.refresh();
  });
  document.getElementById('profile-file').addEventListener('change', (event) => {
    if (event.target.files.length) loadProfile(event.target.files[0]);
  });
  document.getElementById('profile-play').addEventListener('click', () => profile.play());

  try {
    const { modules } = await api.json('GET', '/api/modules');
    const panel = document.getElementById('panel');
    for (const module of modules) {
      const card = new Card(module);
      cards.push(card);
      panel.append(card.node);
      card.refresh();
    }
    document.body.dataset.ready = 'true';
  } catch (error) {
    const line = document.getElementById('load-error');
    line.textContent = `cannot reach the stand: ${error.message}`;
    line.hidden = false;
  }
}

start();
