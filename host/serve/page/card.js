// One module's card: its picture, controls, results and event log, and
// with the areas toggle on, the legend of its click areas. What it is to
// show next (values in `pending`, clicks in `clicks`) waits for the next
// exchange. When the stand runs another build of the module (rebuilt, or
// restarted here), the card says so with a 'gauge-build' event, and the page
// makes it again.
import { ApiError, requestJson } from './api.js';
import { Areas } from './areas.js';
import { connection } from './connection.js';
import { variableRow } from './controls.js';
import { clockTime, element, wallClock } from './dom.js';
import { exchange, view } from './exchange.js';
import { Picture } from './picture.js';
import { recorder } from './recorder.js';
import { Results } from './results.js';
import { Sweep } from './sweep.js';

export class Card {
  constructor(module) {
    this.name = module.name;
    this.module = module;
    this.pending = null;  // variable id -> value, for the next exchange
    this.clicks = [];  // { point, done }: gauge pixels clicked, each for an exchange of its own
    this.stopped = false;
    this.lastEvent = 0;
    this.variables = new Map();  // id -> row (see variableRow)
    this.build();
    this.showBuild(module.build);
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
    this.restart = element('button', { type: 'button', class: 'restart', 'data-role': 'restart', hidden: '',
      title: 'Start the module again from its last build that loaded, with the values set last' });
    this.restart.textContent = 'Restart';
    this.restart.addEventListener('click', () => this.restartModule());
    this.buildStatus = element('p', { class: 'status build-status', 'data-role': 'build-status', role: 'status' });
    this.warnings = element('p', { class: 'status warning result-warnings', 'data-role': 'warnings' });
    this.picture = new Picture(m.name, m.width, m.height);
    this.picture.size((m.width || 0) * view.scale, (m.height || 0) * view.scale);
    this.areas = new Areas();
    this.clickStatus = element('p', { class: 'status click-status', 'data-role': 'click-status', role: 'status' });
    const canvas = this.picture.canvas;
    canvas.addEventListener('click', (event) => this.click(event));
    canvas.addEventListener('mousemove', (event) => canvas.classList.toggle('clickable',
      !this.stopped && this.areas.at(this.picture.gaugePoint(event, m.width, m.height)) !== undefined));
    canvas.addEventListener('mouseleave', () => canvas.classList.remove('clickable'));
    const bezel = element('div', { class: 'bezel' }, canvas);

    const controls = element('div', { class: 'variables' });
    const set = (values) => this.set(values);
    for (const v of m.variables || []) {
      const row = variableRow(v, m.name, set);
      this.variables.set(String(v.id), row);
      controls.append(row.node);
    }
    this.sweep = new Sweep(this.variables, set);
    this.results = new Results();

    this.events = element('ol', { class: 'events', 'data-role': 'events', reversed: '' });
    const log = element('div', { class: 'log' }, element('h3', { text: 'Events' }), this.events);

    // The picture beside the controls when the card is wide enough, above them when not.
    this.node.append(title, this.buildStatus, this.error, this.restart, this.warnings, element('div', { class: 'card-body' },
      element('div', { class: 'card-face' }, bezel, this.clickStatus),
      element('div', { class: 'card-side' }, this.areas.node, controls, this.sweep.node, this.results.node, log)));
  }

  // Sends `values` (a Map of id to number), merged into what waits.
  set(values) {
    if (this.stopped || connection.lost) return;
    if (values.size) recorder.note(values);
    this.pending = new Map([...(this.pending || []), ...values]);
    exchange.run();
  }

  // Shows a new picture (after a view change or a click).
  refresh() {
    this.areas.node.hidden = !view.areas;
    this.set(new Map());
  }

  // The module's answer in an exchange: its frame, or why it refused;
  // `click`, the click it answers, if any.
  take({ state, pixels }, cssPerPixel, click) {
    if (this.rebuilt(state)) return;
    if (state.error) {
      this.fail(new ApiError(state.status, state.error));
      return;
    }
    if (click && state.click) {
      this.clickStatus.textContent = state.click.missed ?? '';
      click.done?.(state.click);
    }
    // A frame that brings no cycle and no changed pixel (the idle page's
    // asking) is no new picture.
    const unchanged = state.picture.base === this.picture.frameNumber && !pixels.length &&
      String(state.cycles) === this.node.dataset.cycles;
    if (unchanged) this.picture.keep(state.picture, cssPerPixel);
    else this.picture.draw(state.picture, pixels, cssPerPixel);
    this.show(state);
    if (!unchanged) this.node.dispatchEvent(new CustomEvent('gauge-frame', { detail: state }));
  }

  // True when `state` comes from another build than the one the card was
  // made for: the page then makes the card again.
  rebuilt(state) {
    if (!state.build || state.build.number === this.module.build?.number) {
      this.showBuild(state.build);
      return false;
    }
    this.sweep.stop();
    this.node.dispatchEvent(new CustomEvent('gauge-build', { bubbles: true, detail: this.name }));
    return true;
  }

  // How the build running took its place ("reloaded 14:03:27"), or why the
  // newest file did not (the build before goes on).
  showBuild(build) {
    const text = build?.load_error ? `new build not loaded: ${build.load_error}`
      : build?.how ? `${build.how} ${wallClock(build.at_ms)}` : '';
    this.buildStatus.textContent = text;
    this.buildStatus.classList.toggle('warning', Boolean(build?.load_error));
  }

  show(state) {
    this.node.dataset.cycles = state.cycles;
    this.warnings.textContent = (state.warnings || []).map((line) => `warning: ${line}`).join('\n');
    for (const v of state.variables || []) {
      const row = this.variables.get(String(v.id));
      if (!row) continue;
      if (document.activeElement !== row.box && document.activeElement !== row.slider && v.host_value !== null)
        row.show(v.host_value);
      row.held(v.host_value, v.records[0]?.value);
    }
    this.results.show(state.elements || []);
    this.areas.update(state.areas, state.gaps);
    for (const event of state.events || []) {
      if (event.sequence <= this.lastEvent) continue;
      this.lastEvent = event.sequence;
      this.events.prepend(element('li', { 'data-code': event.code },
        element('span', { class: 'area', text: `${this.areas.name(event.area)}:` }),
        element('code', { class: 'code', text: event.code }),
        element('span', { class: 'parameter', text: `parameter ${event.parameter}` }),
        element('time', { text: clockTime(event.time_ms) })));
    }
  }

  click(event) {
    this.press(this.picture.gaugePoint(event, this.module.width, this.module.height));
  }

  // A click on gauge pixel `point`, in the next exchange; `done(click)`
  // hears what it hit (the state's `click`).
  press(point, done) {
    if (this.stopped || connection.lost) return;
    this.clicks.push({ point, done });
    exchange.run();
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

  // The connection is lost: nothing set here could reach the module. (A
  // new connection makes the cards again.)
  hold() {
    for (const input of this.node.querySelectorAll('input, select, button')) input.disabled = true;
  }

  // The module faulted: its card shows why and takes no more input but a
  // restart.
  stop(message) {
    this.stopped = true;
    this.sweep.stop();
    this.showError(message);
    this.node.classList.add('stopped');
    for (const input of this.node.querySelectorAll('input, select, button')) input.disabled = true;
    this.restart.hidden = false;
    this.restart.disabled = false;
  }

  // A stopped card's module started again; the page then makes the card
  // again from the state it answers (its build is another).
  async restartModule() {
    if (connection.lost) return;
    this.restart.disabled = true;
    try {
      const state = await requestJson('POST', `/api/modules/${encodeURIComponent(this.name)}/restart`, {});
      this.rebuilt(state);
    } catch (error) {
      if (!connection.handles(error)) this.showError(error.message);
      this.restart.disabled = false;
    }
  }
}
