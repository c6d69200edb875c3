// A card's controls: a row per variable (slider, number box, the range the
// user can edit, the value in the module's record after the cycle) and the
// sweep that plays one variable over its range. Each sends what the user
// sets through `set`, a Map of variable id to value.
import { element } from './dom.js';

export function variableRow(v, set) {
  const id = String(v.id);
  const low = element('input', { type: 'number', class: 'range-low', value: v.range.low, step: 'any', title: 'low end' });
  const high = element('input', { type: 'number', class: 'range-high', value: v.range.high, step: 'any', title: 'high end' });
  const slider = element('input', { type: 'range', 'data-slider': id, min: v.range.low, max: v.range.high,
    step: 'any', value: v.host_value ?? 0 });
  const box = element('input', { type: 'number', class: 'value', 'data-variable': id, value: v.host_value ?? 0, step: 'any' });
  const after = element('span', { class: 'after', title: 'the value in the module\'s record after the update cycle (highlighted when the module changed it)' });
  const readers = element('span', { class: 'readers', text: v.records.flatMap((r) => r.readers).join(', ') });
  const node = element('div', { class: 'variable' },
    element('div', { class: 'variable-head' }, element('span', { class: 'id', text: v.label }), readers),
    element('div', { class: 'variable-input' }, slider, box),
    element('div', { class: 'variable-foot' },
      element('span', { class: 'range', title: `range from the ${v.range.source}` }, low, element('span', { text: '–' }), high),
      after));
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
  return { node, slider, box, after };
}

// Plays the chosen variable from the low end of its slider to the high end
// and back, every 4 s, on each animation frame until stopped.
export class Sweep {
  constructor(variables, set) {
    this.variables = variables;  // id -> row
    this.set = set;
    this.frame = null;
    this.choice = element('select', { 'data-role': 'sweep-variable', title: 'Variable to sweep' });
    for (const id of variables.keys()) this.choice.append(element('option', { value: id, text: `var ${id}` }));
    this.button = element('button', { type: 'button', 'data-role': 'sweep', text: 'Sweep' });
    this.button.addEventListener('click', () => this.toggle());
    this.node = element('div', { class: 'sweep' }, element('span', { class: 'label', text: 'Play' }), this.choice, this.button);
    this.node.hidden = variables.size === 0;
  }

  toggle() {
    if (this.frame) {
      this.stop();
      return;
    }
    const id = this.choice.value;
    const row = this.variables.get(id);
    const lo = Number(row.slider.min), hi = Number(row.slider.max);
    const period = 4000;  // low to high and back
    const start = performance.now();
    this.button.textContent = 'Stop';
    this.button.classList.add('active');
    const step = (now) => {
      if (!this.frame) return;
      const phase = ((now - start) % period) / period;
      const value = lo + (hi - lo) * (phase < 0.5 ? phase * 2 : 2 - phase * 2);
      row.slider.value = value;
      row.box.value = +value.toPrecision(6);
      this.set(new Map([[id, value]]));
      this.frame = requestAnimationFrame(step);
    };
    this.frame = requestAnimationFrame(step);
  }

  stop() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = null;
    this.button.textContent = 'Sweep';
    this.button.classList.remove('active');
  }
}
