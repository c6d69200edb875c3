// The mapping form: a CSV whose header is not the profile form (time_s,
// then variable ids) is read once the user says which column is the time
// and which variable, in which unit, each other column is, as `--time` and
// `--column NAME=ID[:UNIT]` say it on the command line.
import { element } from './dom.js';
import { cards } from './exchange.js';

// The header's column names: the first line that is not blank or a
// comment, its cells trimmed and unquoted.
export async function csvHeader(file) {
  const text = await file.slice(0, 64 << 10).text();
  const line = text.split(/\r?\n/).map((l) => l.trim()).find((l) => l && !l.startsWith('#')) ?? '';
  return line.split(',').map((cell) => cell.trim().replace(/^"(.*)"$/, '$1').replaceAll('""', '"'));
}

// True when `header` is the profile form, which needs no mapping.
export const profileForm = (header) => header[0] === 'time_s' && header.slice(1).every((h) => /^-?\d+$/.test(h));

// The variables the cards read, by id: { label, unit (the host's), units (others it can be given in) }.
function variables() {
  const known = new Map();
  for (const card of cards.values())
    for (const v of card.module.variables || [])
      if (!known.has(v.id)) known.set(v.id, { label: v.label, unit: v.unit, units: v.units || [] });
  return known;
}

const guessTime = (header) => header.find((h) => /^(time|t|sec|seconds|time_s)$/i.test(h)) ?? header[0];

// The form for `header`; `read({ time, columns })` reads the file with the
// mapping chosen (columns: "NAME=ID[:UNIT]" words), `cancel()` drops it.
export function mappingForm(header, read, cancel) {
  const known = variables();
  const time = element('select', { 'data-role': 'mapping-time' },
    ...header.map((h) => element('option', { value: h, text: h })));
  time.value = guessTime(header);
  const rows = header.map((column) => {
    const variable = element('select', { 'data-column': column, title: `the variable column ${column} holds` },
      element('option', { value: '', text: 'not used' }),
      ...[...known].map(([id, v]) => element('option', { value: String(id), text: v.label })));
    const unit = element('select', { 'data-unit': column, title: `the unit of column ${column}` });
    const units = () => {
      const v = known.get(Number(variable.value));
      unit.replaceChildren(...(v ? [element('option', { value: '', text: v.unit || 'as the host reads it' }),
        ...v.units.map((u) => element('option', { value: u, text: u }))] : []));
      unit.disabled = !v;
    };
    variable.addEventListener('change', units);
    units();
    const row = element('tr', {}, element('td', { class: 'column', text: column }), element('td', {}, variable),
      element('td', {}, unit));
    return { column, variable, unit, row };
  });
  const shown = () => {
    for (const r of rows) r.row.hidden = r.column === time.value;
  };
  time.addEventListener('change', shown);
  shown();
  const go = element('button', { type: 'submit', 'data-role': 'mapping-read', text: 'Read with these columns' });
  const drop = element('button', { type: 'button', text: 'Cancel' });
  const form = element('form', { class: 'mapping', 'data-role': 'mapping' },
    element('p', { text: 'Which column is the time in seconds, and which variable, in which unit, each other one is:' }),
    element('label', { class: 'tool', text: 'time ' }, time),
    element('table', {}, element('tbody', {}, ...rows.map((r) => r.row))),
    element('div', { class: 'mapping-buttons' }, go, drop));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const columns = rows.filter((r) => r.column !== time.value && r.variable.value)
      .map((r) => `${r.column}=${r.variable.value}${r.unit.value ? `:${r.unit.value}` : ''}`);
    read({ time: time.value, columns });
  });
  drop.addEventListener('click', cancel);
  return form;
}
