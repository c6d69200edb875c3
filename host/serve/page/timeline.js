// A flight's timeline: its variables plotted over time with uPlot, each in
// the unit a pilot reads (kt, m, m/s) on one axis per unit, labelled with
// it, in a colour that is the variable's own whatever the column order; a
// variable that never changes is named in the legend with its value, not
// drawn. Under the time axis (UTC, local time or time from the start, as
// the clock says) the climbs found in the flight are marked; a click on a
// mark or on the chart asks for that time through `seek`, a drag across
// the chart zooms in on that span and a double click zooms out again. The
// playhead is a line over the chart.
import uPlot from './uPlot.esm.js';
import { element, formatNumber } from './dom.js';

const chartHeight = 200;
const grid = '#33373c';
const axisText = '#b8bcc2';
// The host variables a flight brings, each in its colour.
const variableColours = new Map([[61, '#4fc3f7'], [74, '#81c784'], [65, '#ffb74d'], [75, '#ba68c8'], [335, '#b0bec5']]);
const otherColours = ['#e57373', '#fff176', '#4db6ac', '#f06292', '#9575cd', '#a1887f'];
const unitOrder = ['kt', 'm', 'm/s'];  // the axes' order, left to right; other units after them

export function variableColour(id) {
  return variableColours.get(id) ?? otherColours[Math.abs(id) % otherColours.length];
}

// How the legend and the values name a column: "vertical speed (m/s)".
// A variable without a unit (a switch) is named alone.
export function columnLabel(c) {
  const name = c.name || `variable ${c.id}`;
  return c.user_unit ? `${name} (${c.user_unit})` : name;
}

// The column's values in its user unit.
export const userValues = (c) => c.values.map((v) => v * c.user_factor);

// An axis as wide as its longest tick label, so that three of them leave
// room for the chart on a phone.
function axisSize(u, values, i, cycle) {
  const axis = u.axes[i];
  if (cycle > 1) return axis._size;
  const longest = (values ?? []).reduce((a, v) => (String(v).length > a.length ? String(v) : a), '');
  u.ctx.font = axis.font[0];
  return Math.ceil(axis.ticks.size + axis.gap + u.ctx.measureText(longest).width / devicePixelRatio);
}

const clickSlop = 4;  // CSS pixels a press may move and still be a click, not a drag

export class Timeline {
  // flight: the stand's answer for an uploaded flight; clock: how times
  // read (see clock.js); seek(t) moves the playhead.
  constructor(container, flight, clock, seek) {
    this.clock = clock;
    this.time = 0;
    const units = [...new Set(flight.columns.filter((c) => !c.constant && c.user_unit).map((c) => c.user_unit))]
      .sort((a, b) => (unitOrder.indexOf(a) + 1 || 99) - (unitOrder.indexOf(b) + 1 || 99));
    const series = [{ label: 'time', value: (u, t) => (t === null ? '–' : this.clock.text(t)) }];
    const scales = { x: { time: false } };
    const axes = [{
      stroke: axisText, grid: { stroke: grid }, ticks: { stroke: grid }, size: 40,
      label: clock.name, labelSize: 18, labelFont: '12px sans-serif',
      splits: (u, i, min, max) => this.clock.ticks(min, max, Math.max(2, Math.floor(u.bbox.width / devicePixelRatio / 80))),
      values: (u, ticks) => ticks.map((t) => this.clock.text(t)),
    }];
    units.forEach((unit, i) => {
      scales[unit] = {};
      axes.push({ scale: unit, label: unit, labelSize: 18, labelFont: '12px sans-serif', side: i === 0 ? 3 : 1,
        stroke: axisText, grid: { show: i === 0, stroke: grid }, ticks: { stroke: grid }, size: axisSize });
    });
    for (const c of flight.columns) {
      const shown = { label: columnLabel(c), stroke: variableColour(c.id), width: 1.5 };
      if (c.constant) {
        // In the legend with its one value; no line, and a scale of its
        // own so that it stretches no axis.
        scales[`constant ${c.id}`] = {};
        const value = formatNumber(c.values[0] * c.user_factor);
        series.push({ ...shown, scale: `constant ${c.id}`, paths: () => null, points: { show: false }, value: () => value });
      } else {
        // A switch, which has no unit, is drawn on a scale of its own without an axis.
        const scale = c.user_unit || `unitless ${c.id}`;
        scales[scale] ??= {};
        series.push({ ...shown, scale, value: (u, v) => (v === null ? '–' : String(+v.toPrecision(6))) });
      }
    }
    const chart = element('div', { class: 'chart', 'data-units': units.join(' ') });
    container.replaceChildren(chart);
    this.line = element('div', { class: 'playhead-line' });
    this.marks = flight.climbs.map((climb) => this.climbMark(climb, seek));
    this.plot = new uPlot({
      width: Math.max(300, container.clientWidth), height: chartHeight, series, axes, scales,
      cursor: { drag: { x: true, y: false, setScale: true }, points: { show: false } },
      legend: { live: true },
      hooks: { draw: [(u) => this.place(u)] },
    }, [flight.times, ...flight.columns.map(userValues)], chart);
    this.plot.over.append(...this.marks.flatMap((m) => [m.band, m.node]), this.line);
    this.clicks(seek);
    this.resizing = new ResizeObserver(() => this.plot.setSize({ width: Math.max(300, container.clientWidth), height: chartHeight }));
    this.resizing.observe(container);
    this.place();
  }

  // A press that does not move is a click: it seeks there. (A press that
  // moves is uPlot's drag, which zooms in; a double click zooms out.)
  clicks(seek) {
    const over = this.plot.over;
    let down = null;
    over.addEventListener('pointerdown', (event) => {
      down = { x: event.clientX, y: event.clientY };
    });
    over.addEventListener('click', (event) => {
      if (!down || Math.hypot(event.clientX - down.x, event.clientY - down.y) > clickSlop) return;
      seek(this.plot.posToVal(event.clientX - over.getBoundingClientRect().left, 'x'));
    });
  }

  // A climb's mark: a band over the chart, and a handle along its top that
  // seeks to the climb's start.
  climbMark(climb, seek) {
    const node = element('button', { type: 'button', class: 'climb', 'data-role': 'climb',
      'data-start': String(climb.start), 'data-end': String(climb.end), title: this.climbText(climb) });
    node.addEventListener('pointerdown', (event) => event.stopPropagation());
    node.addEventListener('mousedown', (event) => event.stopPropagation());
    node.addEventListener('click', (event) => {
      event.stopPropagation();
      seek(climb.start);
    });
    return { climb, node, band: element('div', { class: 'climb-band' }) };
  }

  climbText(climb) {
    return `climb ${this.clock.text(climb.start)}–${this.clock.text(climb.end)} ${this.clock.name}: ` +
      `${formatNumber(climb.gain_m)} m gained, ${formatNumber(climb.average_ms)} m/s on average, ` +
      `${formatNumber(climb.best_ms)} m/s at best`;
  }

  // Puts the playhead's line and the climbs' marks where the times are
  // on the chart `plot` as it is zoomed now.
  place(plot = this.plot) {
    const at = (t) => plot.valToPos(t, 'x');
    this.line.style.left = `${at(this.time)}px`;
    const { min, max } = plot.scales.x;
    for (const { climb, node, band } of this.marks) {
      const shown = climb.end >= min && climb.start <= max;
      node.hidden = band.hidden = !shown;
      if (!shown) continue;
      const left = at(Math.max(climb.start, min)), right = at(Math.min(climb.end, max));
      for (const part of [node, band]) {
        part.style.left = `${left}px`;
        part.style.width = `${Math.max(6, right - left)}px`;
      }
    }
  }

  // Puts the playhead at time `t`.
  show(t) {
    this.time = t;
    this.place();
  }

  // Times read on another clock: the axis, its label and the legend follow.
  retime() {
    this.plot.axes[0].label = this.clock.name;
    this.plot.redraw(false, true);
    for (const { climb, node } of this.marks) node.title = this.climbText(climb);
  }

  destroy() {
    this.resizing.disconnect();
    this.plot.destroy();
  }
}
