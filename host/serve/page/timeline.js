// A flight's timeline: its variables plotted over time with uPlot (each on
// a scale of its own, the first two with their axes), and the playhead, a
// line over the chart. Dragging on the chart, or the playhead's slider
// under it, asks for that time through `seek`.
import uPlot from './uPlot.esm.js';
import { element } from './dom.js';

const colours = ['#4fc3f7', '#ffb74d', '#81c784', '#e57373', '#ba68c8', '#fff176'];
const chartHeight = 180;

export class Timeline {
  // flight: the stand's answer for an uploaded flight; seek(t) moves the playhead.
  constructor(container, flight, seek) {
    const series = [{ label: 'time (s)' }];
    const axes = [{ stroke: '#b8bcc2', grid: { stroke: '#33373c' }, ticks: { stroke: '#33373c' } }];
    const scales = { x: { time: false } };
    flight.columns.forEach((c, i) => {
      const scale = `v${c.id}`;
      scales[scale] = {};
      series.push({ label: `${c.name || 'variable'} (${c.id})`, scale, stroke: colours[i % colours.length], width: 1.5,
        value: (u, v) => (v === null ? '–' : String(+v.toPrecision(6))) });
      if (i < 2)
        axes.push({ scale, side: i === 0 ? 3 : 1, stroke: colours[i], grid: { show: i === 0, stroke: '#33373c' }, size: 56 });
    });
    const chart = element('div', { class: 'chart' });
    container.replaceChildren(chart);
    this.plot = new uPlot({
      width: Math.max(320, container.clientWidth), height: chartHeight, series, axes, scales,
      cursor: { drag: { x: false, y: false }, points: { show: false } },
      legend: { live: true },
    }, [flight.times, ...flight.columns.map((c) => c.values)], chart);
    this.line = element('div', { class: 'playhead-line' });
    this.plot.over.append(this.line);
    this.dragging = false;
    const over = this.plot.over;
    const timeAt = (event) => this.plot.posToVal(event.clientX - over.getBoundingClientRect().left, 'x');
    over.addEventListener('pointerdown', (event) => {
      this.dragging = true;
      over.setPointerCapture(event.pointerId);
      seek(timeAt(event));
    });
    over.addEventListener('pointermove', (event) => {
      if (this.dragging) seek(timeAt(event));
    });
    over.addEventListener('pointerup', () => {
      this.dragging = false;
    });
    this.resizing = new ResizeObserver(() => {
      this.plot.setSize({ width: Math.max(320, container.clientWidth), height: chartHeight });
      this.show(this.time ?? 0);
    });
    this.resizing.observe(container);
  }

  // Puts the playhead's line at time `t`.
  show(t) {
    this.time = t;
    this.line.style.left = `${this.plot.valToPos(t, 'x')}px`;
  }

  destroy() {
    this.resizing.disconnect();
    this.plot.destroy();
  }
}
