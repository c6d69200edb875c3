// The main page following a live feed (serve --live): the live badge and
// its controls in the toolbar (Pause: the pictures hold while the feed goes
// on being read; Follow live: every value set by hand goes back to the
// feed), the cards' pictures after every update the stand ran, a timeline
// of the last 10 minutes of the feed, and the recorder noting each update.
import { requestJson } from './api.js';
import { connection } from './connection.js';
import { element } from './dom.js';
import { LiveBadge, followLive } from './live.js';
import { cards } from './exchange.js';
import { recorder } from './recorder.js';
import { Clock } from './clock.js';
import { Timeline, userValues } from './timeline.js';

const span = 600;  // seconds of the feed on the timeline

// The feed's values over the last `span` seconds, plotted.
class LiveTimeline {
  constructor(container) {
    this.container = container;
    this.times = [];
    this.columns = [];  // { id, name, unit, values }
    this.timeline = null;
    this.start = performance.now();
  }

  add(state) {
    const ids = Object.keys(state.variables);
    if (ids.join() !== this.columns.map((c) => c.id).join()) this.restart(state, ids);
    this.times.push((performance.now() - this.start) / 1000);
    for (const c of this.columns) c.values.push(state.variables[c.id].value);
    const t = this.times[this.times.length - 1];
    let old = 0;
    while (old < this.times.length && this.times[old] < t - span) ++old;
    if (old > 0) {
      this.times.splice(0, old);
      for (const c of this.columns) c.values.splice(0, old);
    }
    this.timeline.plot.setData([this.times, ...this.columns.map(userValues)]);
    this.timeline.show(t);
  }

  // New variables: the chart again, from now.
  restart(state, ids) {
    this.timeline?.destroy();
    this.times = [];
    this.columns = ids.map((id) => {
      const { name, unit, user_unit, user_factor } = state.variables[id];
      return { id: Number(id), name, unit, user_unit, user_factor, values: [] };
    });
    this.timeline = new Timeline(this.container, { times: [], columns: this.columns, climbs: [] }, new Clock(null), () => {});
  }
}

function button(role, text, title) {
  return element('button', { type: 'button', id: role, 'data-role': role, title, text });
}

// Follows the stand's feed.
export function setUpLive() {
  const badge = new LiveBadge();
  const pause = button('live-pause', 'Pause', 'Hold the pictures; the feed goes on being read');
  const follow = button('live-follow', 'Follow live', 'Give every value set by hand back to the feed');
  const change = async (body) => badge.show(await requestJson('POST', '/api/live', body));
  pause.addEventListener('click', () => change({ paused: pause.dataset.state !== 'paused' }).catch((e) => connection.handles(e)));
  follow.addEventListener('click', () => change({ follow: true }).catch((e) => connection.handles(e)));
  document.querySelector('.toolbar').append(element('span', { class: 'tool live' }, badge.node, pause, follow));
  const chart = element('div', { id: 'live-chart', 'data-role': 'live-timeline' });
  document.querySelector('section.flight').before(element('section', { class: 'live-feed' }, chart));
  const timeline = new LiveTimeline(chart);
  let updates = null;
  followLive((state) => {
    badge.show(state);
    pause.dataset.state = state.paused ? 'paused' : 'following';
    pause.textContent = state.paused ? 'Resume' : 'Pause';
    follow.disabled = !state.overridden.length;
    follow.dataset.overridden = state.overridden.join(',');
    if (state.updates === updates) return;
    updates = state.updates;
    const values = new Map(Object.entries(state.variables).filter(([id]) => !state.overridden.includes(Number(id)))
      .map(([id, v]) => [id, v.value]));
    recorder.note(values);
    timeline.add(state);
    for (const card of cards.values()) card.refresh();
  }, (error) => {
    connection.handles(error);
    return false;
  });
}
