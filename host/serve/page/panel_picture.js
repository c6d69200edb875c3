// The panel of `serve --panel`: one picture, composed in the page from the
// frames the cards already get, at the screen's pixel ratio: the layout's
// background (or the plain dark panel), then each gauge in layout order,
// resampled to its box (as the stand places it) with the browser's
// high-quality smoothing. A click goes to the topmost gauge under it, in
// that gauge's own pixels, through the cards' exchange, and the panel's
// event log names the gauge and the area.
import { requestImage, requestJson } from './api.js';
import { clockTime, element, wallClock } from './dom.js';
import { cards } from './exchange.js';

const plainPanel = 'rgb(38, 40, 43)';  // as gauge-host panel draws a panel without background

export class PanelPicture {
  // layout: GET /api/panel's answer; background: its picture, or null.
  constructor(layout, background) {
    this.layout = layout;
    this.background = background;
    [this.width, this.height] = layout.size;
    this.canvas = element('canvas', { 'data-role': 'panel-picture', role: 'img', class: 'panel-picture',
      'aria-label': `the panel ${layout.file}` });
    this.context = this.canvas.getContext('2d');
    this.events = element('ol', { class: 'events', 'data-role': 'panel-events', reversed: '' });
    this.status = element('p', { class: 'status build-status', 'data-role': 'panel-status', role: 'status' });
    this.node = element('section', { class: 'panel-view' }, this.status, this.canvas,
      element('div', { class: 'log' }, element('h3', { text: 'Panel events' }), this.events));
    this.frames = 0;
    this.due = false;
    this.canvas.addEventListener('click', (event) => this.click(event));
    this.canvas.addEventListener('mousemove', (event) => {
      const hit = this.gaugeAt(event);
      this.canvas.classList.toggle('clickable', Boolean(hit && !hit.card.stopped && hit.card.areas.at(hit.point)));
    });
  }

  // When the layout was read again ("layout reloaded 14:03:27"), or why the
  // newest layout file was not taken (this one stays).
  showReading({ load_error: error }, reloadedAt) {
    this.status.textContent = error ? `new layout not loaded: ${error}` : reloadedAt ? `layout reloaded ${wallClock(reloadedAt)}` : '';
    this.status.classList.toggle('warning', Boolean(error));
  }

  // The layout's gauges placed on the panel (a module that did not load
  // has no box) whose cards are on the page, in drawing order.
  placed() {
    return this.layout.gauges.filter((g) => g.box).map((g) => ({ box: g.box, card: cards.get(g.name) }))
      .filter(({ card }) => card);
  }

  // Composes again once the frames at hand are all in (a panel exchange
  // brings every card's at once).
  schedule() {
    if (this.due) return;
    this.due = true;
    queueMicrotask(() => this.compose());
  }

  compose() {
    this.due = false;
    const ratio = window.devicePixelRatio;
    const width = Math.round(this.width * ratio), height = Math.round(this.height * ratio);
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const style = this.canvas.style;
    if (style.width !== `${this.width}px`) style.width = `${this.width}px`;
    const c = this.context;
    c.setTransform(width / this.width, 0, 0, height / this.height, 0, 0);
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'high';
    if (this.background) {
      c.drawImage(this.background, 0, 0, this.width, this.height);
    } else {
      c.fillStyle = plainPanel;
      c.fillRect(0, 0, this.width, this.height);
    }
    for (const { box, card } of this.placed()) {
      const source = card.picture.canvas;
      if (!source.width || !source.height) continue;
      c.drawImage(source, box.x, box.y, box.width, box.height);
    }
    this.canvas.dataset.frame = ++this.frames;
  }

  // The topmost gauge under the mouse and the gauge pixel it is over.
  gaugeAt(event) {
    const rect = this.canvas.getBoundingClientRect();
    const px = (event.clientX - rect.left) * this.width / rect.width;
    const py = (event.clientY - rect.top) * this.height / rect.height;
    for (const { box: b, card } of this.placed().reverse()) {
      if (px < b.x || py < b.y || px >= b.x + b.width || py >= b.y + b.height) continue;
      const point = {
        x: Math.floor((px - b.x) * card.module.width / b.width),
        y: Math.floor((py - b.y) * card.module.height / b.height),
      };
      return { card, point };
    }
    return null;
  }

  click(event) {
    const hit = this.gaugeAt(event);
    if (hit) hit.card.press(hit.point, (click) => this.log(hit.card, click));
  }

  // One line per click: the gauge, the gauge pixel, the area hit (as its
  // card's legend numbers it) and what it sent (the state's `click`).
  log(card, answer) {
    const area = answer.hit ? card.areas.name(answer.area) : 'no area';
    const sent = answer.events.length ? answer.events.map((e) => `${e.code} parameter ${e.parameter}`).join('; ') : 'nothing sent';
    this.events.prepend(element('li', { 'data-gauge': card.name },
      element('span', { class: 'gauge', text: card.name }),
      element('span', { class: 'point', text: `(${answer.x}, ${answer.y})` }),
      element('span', { class: 'area', text: area }),
      element('code', { class: 'code', text: sent }),
      element('time', { text: clockTime(Date.now()) })));
  }
}

// The panel of `serve --panel`, from its layout and background.
export async function loadPanel() {
  const layout = await requestJson('GET', '/api/panel');
  const background = layout.background ? await requestImage('/api/panel/background') : null;
  return new PanelPicture(layout, background);
}
