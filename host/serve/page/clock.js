// A flight's times as a pilot reads them. The stand gives times in seconds
// from the first fix, and the first fix's UTC time when the flight has a
// date; the page shows them as UTC time of day, the browser's local time or
// time from the start (mode "utc", "local" or "start").

const two = (n) => String(n).padStart(2, '0');
const day = 86400;

// The time of day at `t` (a number of seconds since midnight, any day).
function timeOfDay(seconds) {
  const s = ((Math.round(seconds) % day) + day) % day;
  return `${two(Math.floor(s / 3600))}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
}

export class Clock {
  // startUtc: the stand's "start_utc" (ISO 8601), or null for no date.
  constructor(startUtc) {
    const ms = startUtc ? Date.parse(startUtc) : NaN;
    this.start = Number.isFinite(ms) ? ms / 1000 : null;  // seconds since the epoch
    // The browser's offset from UTC at the start, in seconds (a flight
    // crosses a change of the clocks seldom enough to keep one).
    this.offset = this.start === null ? 0 : -new Date(ms).getTimezoneOffset() * 60;
    this.mode = this.start === null ? 'start' : 'utc';
  }

  get dated() {
    return this.start !== null;
  }

  // Seconds on the chosen clock's dial at flight time `t` (from midnight
  // for a time of day, from the start otherwise).
  dial(t) {
    if (this.mode === 'start' || !this.dated) return t;
    return this.start + t + (this.mode === 'local' ? this.offset : 0);
  }

  // Flight time `t` in the chosen mode: "14:32:10" of the day, or "0:08:40" from the start.
  text(t) {
    if (this.mode === 'start' || !this.dated) {
      const s = Math.max(0, Math.round(t));
      return `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`;
    }
    return timeOfDay(this.dial(t));
  }

  // What the times are, as the axis and the switch name them.
  get name() {
    return { utc: 'UTC', local: 'local time', start: 'time from start' }[this.dated ? this.mode : 'start'];
  }

  // Ticks for flight times `min` to `max` at no more than `count` of them:
  // whole steps of the dial (a minute, five, an hour...), so that a time
  // of day reads 14:30:00, not 14:29:47.
  ticks(min, max, count) {
    const steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, day];
    const step = steps.find((s) => (max - min) / s <= Math.max(1, count)) ?? day;
    const shift = this.dial(0);
    const ticks = [];
    for (let dial = Math.ceil((min + shift) / step) * step; dial - shift <= max; dial += step) ticks.push(dial - shift);
    return ticks;
  }
}
