// Values played over time: a card's sweep, and the flight (a profile CSV or
// a recording is read as a flight). A playback's clock
// moves on each animation frame by the time passed times its rate at that
// moment, so a speed change takes effect at once. Pause holds the clock,
// Play goes on from there, Stop sets it back to the start. No two
// playbacks drive one variable together: playing one stops every other
// that drives one of its variables, and the stopped one's status says why,
// until that other one stops too (or the connection that was lost is back).
const active = new Set();  // playing or paused
const told = new Set();  // stopped, with the status saying why

export class Playback {
  // name: "sweep" or "flight", as messages name it; play, stop: its
  // buttons; status: its status line; playText: the play button's text at
  // rest. rate(): clock units a second; drives(): the variable ids it
  // sets; step(clock): sets the values at that clock reading, false once
  // the end is reached; idle(): the status line at rest. Each callback has
  // a default (1, none, at the end at once, an empty line), so that one
  // left out cannot break a playback.
  constructor(name, { play, stop, status, playText = 'Play' },
    { rate = () => 1, drives = () => [], step = () => false, idle = () => '' } = {}) {
    Object.assign(this, { name, buttons: { play, stop }, status, playText, rate, drives, step, idle });
    this.state = 'stopped';
    this.clock = 0;
    this.frame = null;
    play.addEventListener('click', () => (this.state === 'playing' ? this.pause() : this.play()));
    stop.addEventListener('click', () => this.stop());
    this.showState();
  }

  play() {
    const mine = this.drives();
    for (const other of [...active]) {
      const shared = other === this ? [] : other.drives().filter((id) => mine.includes(id));
      if (shared.length) other.stop(`${other.name} stopped: the ${this.name} drives ${shared.join(', ')}`, this);
    }
    if (this.state === 'stopped') {
      this.clock = 0;
      this.rest();
    }
    this.state = 'playing';
    active.add(this);
    let last = performance.now();
    const tick = (now) => {
      this.clock += Math.max(0, now - last) / 1000 * this.rate();
      last = now;
      if (this.step(this.clock)) this.frame = requestAnimationFrame(tick);
      else this.stop();
    };
    this.frame = requestAnimationFrame(tick);
    this.showState();
  }

  pause() {
    this.halt();
    this.state = 'paused';
    this.showState();
  }

  // Back to the start; `why`, if given, goes on the status line until
  // `by` (the playback that stopped this one) stops too.
  stop(why, by = null) {
    this.halt();
    this.state = 'stopped';
    this.clock = 0;
    active.delete(this);
    if (why) {
      this.status.textContent = why;
      this.stoppedBy = by;
      told.add(this);
    }
    for (const other of [...told]) if (other.stoppedBy === this) other.rest();
    this.showState();
  }

  // The status line at rest: why it stopped no longer holds.
  rest() {
    told.delete(this);
    this.status.textContent = this.idle();
  }

  halt() {
    if (this.frame) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  showState() {
    const { play, stop } = this.buttons;
    play.textContent = { stopped: this.playText, playing: 'Pause', paused: 'Resume' }[this.state];
    play.classList.toggle('active', this.state === 'playing');
    stop.disabled = this.state === 'stopped';
    play.dataset.state = this.state;
  }
}

// Stops every playback, saying why.
export function stopAll(why) {
  for (const playback of [...active]) playback.stop(why);
}

// The connection is back: what it stopped says so no more.
export function restAll() {
  for (const playback of [...told]) if (!playback.stoppedBy) playback.rest();
}
