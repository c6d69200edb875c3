// A card's row per variable: its name and unit, the value in the module's
// record after the cycle, and an input. A number gets a slider over a range
// the user can edit (kept for the module across reloads) and a number box;
// a switch a choice of its settings. Each sends what the user sets through
// `set`, a Map of variable id to value. A value or range the row refuses
// leaves the last good one in place and says why beside it.
import { element, elementName, formatNumber } from './dom.js';

// A typed value as the command line reads one: a decimal number, or nan,
// inf, infinity with or without a sign, in any case. { value } or { reason }.
export function parseValue(text) {
  const word = text.trim();
  if (/^[+-]?(nan|inf|infinity)$/i.test(word))
    return { value: /nan/i.test(word) ? NaN : word.startsWith('-') ? -Infinity : Infinity };
  if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(word)) return { reason: 'not a number' };
  const value = Number(word);
  return Number.isFinite(value) ? { value } : { reason: 'out of range' };
}

// The slider's step over [low, high]: a power of ten that both ends are
// multiples of, fine enough for a thousand steps; and its decimals.
export function rangeStep(low, high) {
  const multiple = (x, k) => Math.abs(x / 10 ** k - Math.round(x / 10 ** k)) < 1e-6;
  let k = Math.floor(Math.log10((high - low) / 1000));
  while (k > -12 && !(multiple(low, k) && multiple(high, k))) --k;
  return { step: 10 ** k, decimals: Math.max(0, -k) };
}

// The user's range for a module's variable, kept in the browser's storage.
const rangeKey = (module, id) => `gauge-stand range ${module} ${id}`;

function storedRange(module, id, fallback) {
  try {
    const { low, high } = JSON.parse(localStorage.getItem(rangeKey(module, id)));
    if (Number.isFinite(low) && Number.isFinite(high) && low < high) return { low, high };
  } catch {
    // nothing kept, or not ours: the module's own range
  }
  return fallback;
}

function numberInput(v, id, module, set, refuse) {
  let range = storedRange(module, id, v.range);
  let { step, decimals } = rangeStep(range.low, range.high);
  let good = v.host_value ?? 0;  // what the box last held that was taken
  const low = element('input', { type: 'text', class: 'range-low', value: range.low, title: 'low end' });
  const high = element('input', { type: 'text', class: 'range-high', value: range.high, title: 'high end' });
  const slider = element('input', { type: 'range', 'data-slider': id, min: range.low, max: range.high, step });
  const box = element('input', { type: 'text', class: 'value', 'data-variable': id, spellcheck: 'false',
    autocomplete: 'off' });
  const show = (value) => {
    good = value;
    box.value = Number.isFinite(value) ? String(+value.toPrecision(7)) : Number.isNaN(value) ? 'nan' : value > 0 ? 'inf' : '-inf';
    if (Number.isFinite(value)) slider.value = value;
  };
  show(good);
  slider.addEventListener('input', () => {
    const value = Number(Number(slider.value).toFixed(decimals));
    show(value);
    refuse('');
    set(new Map([[id, value]]));
  });
  box.addEventListener('change', () => {
    const { value, reason } = parseValue(box.value);
    if (reason) {
      show(good);
      refuse(reason);
      return;
    }
    show(value);
    refuse('');
    set(new Map([[id, value]]));
  });
  const editRange = () => {
    const lo = parseValue(low.value), hi = parseValue(high.value);
    const reason = lo.reason || hi.reason || (!(Number.isFinite(lo.value) && Number.isFinite(hi.value)) && 'not a finite number')
      || (!(lo.value < hi.value) && 'the low end must be below the high end');
    if (reason) {
      low.value = range.low;
      high.value = range.high;
      refuse(`range refused: ${reason}`);
      return;
    }
    range = { low: lo.value, high: hi.value };
    ({ step, decimals } = rangeStep(range.low, range.high));
    localStorage.setItem(rangeKey(module, id), JSON.stringify(range));
    Object.assign(slider, { min: range.low, max: range.high, step });
    if (Number.isFinite(good)) slider.value = good;
    refuse('');
  };
  low.addEventListener('change', editRange);
  high.addEventListener('change', editRange);
  const rangeNode = element('span', { class: 'range', title: `range from the ${v.range.source}` },
    low, element('span', { text: '–' }), high);
  return {
    input: element('div', { class: 'variable-input' }, slider, box),
    range: rangeNode,
    slider,
    box,
    show,
    // The value a sweep's phase (0 to 1) of the range stands for, rounded as the slider rounds.
    at(phase) {
      return Number((range.low + (range.high - range.low) * phase).toFixed(decimals));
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

// "5850 (clamped)": what the module's record holds after the cycle, and
// whether the module changed what was sent.
function heldText(held, sent) {
  if (held === null || held === undefined) return 'not a finite number';
  if (held === sent || (sent === null && !Number.isFinite(held))) return formatNumber(held);
  const clamped = sent === null || Math.abs(sent) > Math.abs(held);
  return `${formatNumber(held)} (${clamped ? 'clamped' : 'changed by the module'})`;
}

// `module`: the card's module name, under which edited ranges are kept.
export function variableRow(v, module, set) {
  const id = String(v.id);
  const refusal = element('span', { class: 'refusal', 'data-role': 'refusal', role: 'status' });
  const refuse = (text) => { refusal.textContent = text; };
  const control = v.kind === 'switch' ? switchInput(v, id, set) : numberInput(v, id, module, set, refuse);
  const after = element('span', { class: 'after', 'data-role': 'held',
    title: 'the value in the module\'s record after the update cycle (highlighted when the module changed it)' });
  const conversion = v.conversion
    ? element('span', { class: 'converted', 'data-role': 'converted' }) : null;
  // Which elements read it, and through which services: a details line.
  const readers = [...new Set(v.records.flatMap((r) => r.readers))];
  const elements = readers.filter((r) => elementName(r) !== r).map(elementName);
  const services = readers.filter((r) => elementName(r) === r);
  const readBy = elements.length ? `read by the ${elements.join(' and ')}` : 'read by the module';
  const details = services.length
    ? element('details', { class: 'readers', 'data-role': 'readers' }, element('summary', { text: readBy }),
      element('span', { text: `through the services ${services.join(', ')}` }))
    : element('div', { class: 'readers', 'data-role': 'readers', text: readBy });
  const node = element('div', { class: 'variable' },
    element('div', { class: 'variable-head' }, element('span', { class: 'label', text: v.label }),
      v.unit ? element('span', { class: 'unit', text: v.unit }) : null),
    control.input,
    element('div', { class: 'variable-note' }, conversion, refusal),
    element('div', { class: 'variable-foot' }, control.range, after),
    details);
  return {
    node, label: v.label, after, ...control,
    // The state's value of the variable: what the module holds, and the
    // value in the user's unit where the host gives one.
    held(sent, held) {
      after.textContent = `module holds: ${heldText(held, sent)}`;
      after.classList.toggle('changed', held !== sent && !(sent === null && held === null));
      if (conversion && held !== null && held !== undefined)
        conversion.textContent = `= ${formatNumber(+(held / v.conversion.per).toPrecision(6))} ${v.conversion.unit}`;
    },
  };
}
