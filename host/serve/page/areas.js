// A card's click areas, numbered as the outlines on the picture number
// them: 1, 2, ... over the registered mouse-area list's child areas, in
// list order, and named in the user's words: two areas side by side that
// show the turning cursors are a knob's left and right halves ("knob, left
// half"). Gives the legend shown with the outlines (each area's box, cursor
// and the events its function sends; the gaps between areas that no click
// reaches), the area a click at a gauge pixel goes to, the gap it falls
// in, and the name of the area that sent an event.
import { element } from './dom.js';

const boxText = ({ x, y, width, height }) => `(${x}, ${y}) ${width} × ${height}`;
const turning = (area) => /^turn /.test(area.cursor_name);
const inside = ({ x, y }, box) => x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;

function sends(area) {
  if (!area.events) return 'not known (its function could not be called)';
  if (!area.events.length) return 'nothing';
  return area.events.map((e) => `${e.code}, parameter ${e.parameter}`).join('; ');
}

// Each child area's name: the halves of a pair that share a row (or a
// column), else "area N".
function names(children) {
  const named = children.map((a, i) => `area ${i + 1}`);
  const pairs = [['y', 'height', 'x', ['left', 'right']], ['x', 'width', 'y', ['upper', 'lower']]];
  for (const [at, size, along, sides] of pairs) {
    for (let i = 0; i < children.length; ++i) {
      const a = children[i].box;
      const mates = children.filter(({ box }) => box[at] === a[at] && box[size] === a[size]);
      if (mates.length !== 2 || !/^area /.test(named[i])) continue;
      const thing = mates.every(turning) ? 'knob' : 'control';
      const first = mates[0].box[along] <= mates[1].box[along] ? 0 : 1;
      named[i] = `${thing}, ${sides[mates.indexOf(children[i]) === first ? 0 : 1]} half`;
    }
  }
  return named;
}

export class Areas {
  constructor() {
    this.children = [];  // the child areas, in list order
    this.gaps = [];
    this.numbers = new Map();  // list index -> number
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
    this.gaps = gaps;
    const named = names(this.children);
    this.numbers = new Map(this.children.map((a, i) => [a.index, i + 1]));
    this.names = new Map(this.children.map((a, i) => [a.index, named[i]]));
    const row = (...cells) => element('tr', {}, ...cells.map((text) => element('td', { text })));
    this.rows.replaceChildren(
      ...this.children.map((a, i) => row(`${i + 1}: ${named[i]}`, boxText(a.box), `${a.cursor_name} (${a.cursor})`, sends(a))),
      ...gaps.map((g) => row(`gap ${g.first}–${g.second}`, boxText(g), '', 'nothing (no area)')));
    this.table.hidden = !this.children.length;
    this.none.hidden = this.children.length > 0;
  }

  // What names the area at list index `index` in the event log.
  name(index) {
    return this.names.get(index) ?? `mouse-area list entry ${index}`;
  }

  // The child area a click at gauge pixel `point` goes to: the first in the
  // list that holds it, as the host finds it.
  at(point) {
    return this.children.find(({ box }) => inside(point, box));
  }

  // What a click at `point` that no area took fell on: a gap between two
  // areas, or no area.
  missed(point) {
    const gap = this.gaps.find((g) => inside(point, g));
    if (!gap) return `(${point.x}, ${point.y}): no click area there`;
    const [a, b] = [gap.first, gap.second].map((n) => this.names.get(this.children[n - 1]?.index) ?? `area ${n}`);
    return `(${point.x}, ${point.y}) is in the ${Math.min(gap.width, gap.height)} px gap between ${a} and ${b}: no area takes the click`;
  }
}
