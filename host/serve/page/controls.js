// A card's row per variable: its name and unit, the value in the module's
// record after the cycle, and an input. A number gets a slider over a range
// the user can edit and a number box; a switch a choice of its settings.
// Each sends what the user sets through `set`, a Map of variable id to value.
import { element, formatNumber } from './dom.js';

function numberInput(v, id, set) {
  const low = element('input', { type: 'number', class: 'range-low', value: v.range.low, step: 'any', title: 'low end' });
  const high = element('input', { type: 'number', class: 'range-high', value: v.range.high, step: 'any', title: 'high end' });
  const slider = element('input', { type: 'range', 'data-slider': id, min: v.range.low, max: v.range.high,
    step: 'any', value: v.host_value ?? 0 });
  const box = element('input', { type: 'number', class: 'value', 'data-variable': id, value: v.host_value ?? 0, step: 'any' });
  slider.addEventListener('input', () => {
    box.value = slider.value;
    set(new Map([[id, Number(slider.value)]]));
  });
  box.addEventListener('change', () => {
    const value = Number(box.value);
    if (box.value === '' || !Number.isFinite(value)) return;
    slider.value = value;
    set(new Map([[id, value]]));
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
  const range = element('span', { class: 'range', title: `range from the ${v.range.source}` },
    low, element('span', { text: '–' }), high);
  return {
    input: element('div', { class: 'variable-input' }, slider, box),
    range,
    slider,
    box,
    show(value) {
      box.value = +value.toPrecision(7);
      slider.value = value;
    },
  };
}

// A switch's settings: what the host's table says each means, else the
// low and high ends of its range. A value set otherwise (by a profile)
// shows as one more choice.
function switchInput(v, id, set) {
  const settings = v.choices || [{ value: v.range.high }, { value: v.range.low }];
  const box = element('select', { class: 'value', 'data-variable': id, title: 'setting' },
    ...settings.map(({ value, meaning }) => element('option', { value, text: meaning ? `${meaning} (${value})` : String(value) })));
  const other = element('option', { class: 'other' });
  box.addEventListener('change', () => set(new Map([[id, Number(box.value)]])));
  const show = (value) => {
    const known = settings.some((s) => s.value === value);
    if (!known) {
      other.value = value;
      other.textContent = `set to ${formatNumber(value)}`;
      box.append(other);
    } else {
      other.remove();
    }
    box.value = String(value);
  };
  if (v.host_value !== null) show(v.host_value);
  return { input: element('div', { class: 'variable-input' }, box), range: null, slider: null, box, show };
}

export function variableRow(v, set) {
  const id = String(v.id);
  const control = v.kind === 'switch' ? switchInput(v, id, set) : numberInput(v, id, set);
  const after = element('span', { class: 'after', title: 'the value in the module\'s record after the update cycle (highlighted when the module changed it)' });
  const readers = element('span', { class: 'readers', text: v.records.flatMap((r) => r.readers).join(', ') });
  const node = element('div', { class: 'variable' },
    element('div', { class: 'variable-head' }, element('span', { class: 'label', text: v.label }), readers),
    v.unit ? element('div', { class: 'unit', text: v.unit }) : null,
    control.input,
    element('div', { class: 'variable-foot' }, control.range, after));
  return { node, label: v.label, after, ...control };
}
