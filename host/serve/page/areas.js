// A card's click areas, numbered as the outlines on the picture number
// them: 1, 2, ... over the registered mouse-area list's child areas, in
// list order. Gives the legend shown with the outlines (each area's box,
// cursor code and the events its function sends; the gaps between areas
// that no click reaches), the area a click at a gauge pixel goes to, and
// the number of the area that sent an event.
import { element } from './dom.js';

const boxText = ({ x, y, width, height }) => `(${x}, ${y}) ${width} × ${height}`;

function sends(area) {
  if (!area.events) return 'not known (its function could not be called)';
  if (!area.events.length) return 'nothing';
  return area.events.map((e) => `${e.code}, parameter ${e.parameter}`).join('; ');
}

export class Areas {
  constructor() {
    this.children = [];  // the child areas, in list order
    this.numbers = new Map();  // list index -> number
    this.shown = '';  // the areas and gaps the legend shows, as JSON
    this.rows = element('tbody');
    this.node = element('table', { class: 'legend', 'data-role': 'legend', hidden: '' },
      element('thead', {}, element('tr', {}, ...['area', 'box', 'cursor', 'sends'].map((text) => element('th', { text })))),
      this.rows);
  }

  // The state's areas and gaps; the legend is made again only when they change.
  update(areas = [], gaps = []) {
    const shown = JSON.stringify([areas, gaps]);
    if (shown === this.shown) return;
    this.shown = shown;
    this.children = areas.filter((a) => a.type === 'child');
    this.numbers = new Map(this.children.map((a, i) => [a.index, i + 1]));
    const row = (...cells) => element('tr', {}, ...cells.map((text) => element('td', { text })));
    this.rows.replaceChildren(
      ...this.children.map((a, i) => row(String(i + 1), boxText(a.box), String(a.cursor), sends(a))),
      ...gaps.map((g) => row(`gap ${g.first}–${g.second}`, boxText(g), '', 'nothing (no area)')));
    if (!this.children.length)
      this.rows.append(element('tr', {}, element('td', { class: 'none', colspan: 4, text: 'no click areas' })));
  }

  // What names the area at list index `index` in the event log.
  name(index) {
    const number = this.numbers.get(index);
    return number ? `area ${number}` : `mouse-area list entry ${index}`;
  }

  // The child area a click at gauge pixel (x, y) goes to: the first in the
  // list that holds it, as the host finds it.
  at({ x, y }) {
    return this.children.find(({ box }) => x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height);
  }
}
