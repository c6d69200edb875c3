// A card's click areas as the server numbers and names them (the number
// the outlines show, the user's name: "knob, left half"). Gives the legend
// shown with the outlines (each area's box, cursor and the events its
// function sends; the gaps between areas that no click reaches), the area
// under the pointer, and the name of the area that sent an event.
import { element } from './dom.js';

const boxText = ({ x, y, width, height }) => `(${x}, ${y}) ${width} × ${height}`;
const inside = ({ x, y }, box) => x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;

function sends(area) {
  if (!area.events) return 'not known (its function could not be called)';
  if (!area.events.length) return 'nothing';
  return area.events.map((e) => `${e.code}, parameter ${e.parameter}`).join('; ');
}

export class Areas {
  constructor() {
    this.children = [];  // the child areas, in list order
    this.names = new Map();  // list index -> name
    this.shown = '';  // the areas and gaps the legend shows, as JSON
    this.rows = element('tbody');
    this.table = element('table', {},
      element('thead', {}, element('tr', {}, ...['area', 'box', 'cursor', 'sends'].map((text) => element('th', { text })))),
      this.rows);
    this.none = element('p', { class: 'none', text: 'no click areas on this gauge' });
    this.node = element('div', { class: 'legend', 'data-role': 'legend', hidden: '' }, this.table, this.none);
  }

  // The state's areas and gaps; the legend is made again only when they change.
  update(areas = [], gaps = []) {
    const shown = JSON.stringify([areas, gaps]);
    if (shown === this.shown) return;
    this.shown = shown;
    this.children = areas.filter((a) => a.type === 'child');
    this.names = new Map(this.children.map((a) => [a.index, a.name]));
    const row = (...cells) => element('tr', {}, ...cells.map((text) => element('td', { text })));
    this.rows.replaceChildren(
      ...this.children.map((a) => row(`${a.number}: ${a.name}`, boxText(a.box), `${a.cursor_name} (${a.cursor})`, sends(a))),
      ...gaps.map((g) => row(`gap ${g.first}–${g.second}`, boxText(g), '', 'nothing (no area)')));
    this.table.hidden = !this.children.length;
    this.none.hidden = this.children.length > 0;
  }

  // What names the area at list index `index` in the event log.
  name(index) {
    return this.names.get(index) ?? `mouse-area list entry ${index}`;
  }

  // The child area under gauge pixel `point` (the first in the list that
  // holds it, where the host sends a click), for the pointer's shape.
  at(point) {
    return this.children.find(({ box }) => inside(point, box));
  }
}
