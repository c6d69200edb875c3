// One module's card: its picture, controls, results and event log. What it
// is to show next waits in `pending` for the panel's next exchange.
import { ApiError, requestJson } from './api.js';
import { variableRow, Sweep } from './controls.js';
import { clockTime, element, formatNumber } from './dom.js';
import { exchange } from './panel.js';
import { Picture } from './picture.js';

export class Card {
  constructor(module) {
    this.name = module.name;
    this.module = module;
    this.pending = null;  // variable id -> value, for the next exchange
    this.stopped = false;
    this.lastEvent = 0;
    this.variables = new Map();  // id -> { slider, box, after }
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
    this.picture = new Picture(m.name, m.width, m.height);
    this.picture.canvas.addEventListener('click', (event) => this.click(event));
    const bezel = element('div', { class: 'bezel' }, this.picture.canvas);

    const controls = element('div', { class: 'variables' });
    const set = (values) => this.set(values);
    for (const v of m.variables || []) {
      const row = variableRow(v, set);
      this.variables.set(String(v.id), row);
      controls.append(row.node);
    }
    this.sweep = new Sweep(this.variables, set);

    this.results = element('tbody');
    const results = element('table', { class: 'results', 'data-role': 'results' },
      element('thead', {}, element('tr', {}, element('th', { text: 'element' }), element('th', { text: 'result' }),
        element('th', { text: 'value' }))), this.results);

    this.events = element('ol', { class: 'events', 'data-role': 'events', reversed: '' });
    const log = element('div', { class: 'log' }, element('h3', { text: 'Events' }), this.events);

    this.node.append(title, this.error, bezel, controls, this.sweep.node, results, log);
  }

  // Sends `values` (a Map of id to number), merged into what waits.
  set(values) {
    if (this.stopped) return;
    this.pending = new Map([...(this.pending || []), ...values]);
    exchange.run();
  }

  // Shows a new picture (after a view change or a click).
  refresh() {
    this.set(new Map());
  }

  // The module's answer in an exchange: its frame, or why it refused.
  take({ state, pixels }) {
    if (state.error) {
      this.fail(new ApiError(state.status, state.error));
      return;
    }
    this.picture.draw(state.picture, pixels);
    this.show(state);
    this.node.dispatchEvent(new CustomEvent('gauge-frame', { detail: state }));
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
    this.showResults(state.elements || []);
    for (const event of state.events || []) {
      if (event.sequence <= this.lastEvent) continue;
      this.lastEvent = event.sequence;
      this.events.prepend(element('li', { 'data-code': event.code },
        element('code', { class: 'code', text: event.code }),
        element('span', { class: 'parameter', text: `parameter ${event.parameter}` }),
        element('time', { text: clockTime(event.time_ms) })));
    }
  }

  // One row per result; the rows are made again only when the results
  // are others than last time, else only the values that changed are written.
  showResults(elements) {
    const rows = [];
    for (const e of elements) {
      const role = e.role.replace(/^element\[\d+\] /, '');
      for (const r of e.results) rows.push([role, r.name, 'number', formatNumber(r.value)]);
      if (e.text !== undefined) rows.push([role, 'readout text', 'text', `"${e.text}"`]);
    }
    const shape = rows.map(([role, name]) => `${role}/${name}`).join('|');
    if (shape !== this.resultShape) {
      this.resultShape = shape;
      this.resultCells = rows.map(([, , kind]) => element('td', { class: kind }));
      this.results.replaceChildren(...rows.map(([role, name], i) =>
        element('tr', {}, element('td', { text: role }), element('td', { text: name }), this.resultCells[i])));
    }
    rows.forEach((row, i) => {
      if (this.resultCells[i].textContent !== row[3]) this.resultCells[i].textContent = row[3];
    });
  }

  async click(event) {
    if (this.stopped) return;
    const point = this.picture.gaugePoint(event, this.module.width, this.module.height);
    try {
      const answer = await requestJson('POST', `/api/modules/${encodeURIComponent(this.name)}/click`, point);
      this.show(answer.state);
      this.refresh();
    } catch (error) {
      this.fail(error);
    }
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
    this.sweep.stop();
    this.showError(message);
    this.node.classList.add('stopped');
    for (const input of this.node.querySelectorAll('input, select, button')) input.disabled = true;
  }
}
