// A card's table of results: each element's results with their units, and
// a readout's text in character cells, so that its spaces show ("   7" is
// not " 7"). The rows are made again only when the results are others than
// last time; else only the values that changed are written.
import { element, elementName, formatNumber } from './dom.js';

function writeText(cell, text) {
  cell.replaceChildren(...[...text].map((c) => element('span', { class: c === ' ' ? 'char space' : 'char', text: c })));
}

export class Results {
  constructor() {
    this.body = element('tbody');
    this.node = element('table', { class: 'results', 'data-role': 'results' },
      element('thead', {}, element('tr', {}, ...['element', 'result', 'value', 'unit'].map((text) => element('th', { text })))),
      this.body);
    this.shape = '';
    this.cells = [];
  }

  show(elements) {
    const rows = [];
    for (const e of elements) {
      const role = elementName(e.role);
      for (const r of e.results) rows.push({ role, name: r.name, unit: r.unit, value: formatNumber(r.value) });
      if (e.text !== undefined) rows.push({ role, name: 'readout text', unit: '', text: e.text });
    }
    const shape = JSON.stringify(rows.map(({ role, name, unit }) => [role, name, unit]));
    if (shape !== this.shape) {
      this.shape = shape;
      this.cells = rows.map((row) => element('td', { class: row.text === undefined ? 'number' : 'text' }));
      this.body.replaceChildren(...rows.map((row, i) => element('tr', {},
        element('td', { text: row.role }), element('td', { text: row.name }), this.cells[i],
        element('td', { class: 'unit', text: row.unit }))));
    }
    rows.forEach((row, i) => {
      const cell = this.cells[i];
      if (row.text === undefined) {
        if (cell.textContent !== row.value) cell.textContent = row.value;
      } else if (cell.textContent !== row.text) {
        writeText(cell, row.text);
      }
    });
  }
}
