// A live feed (serve --live), as every screen of the stand shows it: the
// badge (data-role="live-status": the source, the rate, the age of the last
// sentence, and "stale", "reconnecting" or "paused"), and the following: the
// feed's state asked for one request at a time, at most 60 times a second
// (the stand updates at most 30 times a second), so that a fast feed can
// queue nothing; only the latest state counts.
import { requestJson } from './api.js';
import { element } from './dom.js';

const maxRate = 60;  // states a second asked for: an update seen within half its period
const retryMs = 1000;

// "nmea+udp://127.0.0.1:10110 · 20.0/s · 0.05 s ago · stale"
export function badgeText(state) {
  const parts = [`live ${state.source}`, `${state.rate.toFixed(1)}/s`,
    state.age === null ? 'nothing yet' : `${state.age < 10 ? state.age.toFixed(2) : Math.round(state.age)} s ago`];
  if (state.status === 'reconnecting') parts.push('reconnecting');
  else if (state.stale) parts.push('stale');
  if (state.paused) parts.push('paused');
  return parts.join(' · ');
}

export class LiveBadge {
  constructor() {
    this.node = element('span', { class: 'live-status', 'data-role': 'live-status', role: 'status', text: 'live' });
  }

  show(state) {
    this.node.textContent = badgeText(state);
    this.node.dataset.status = state.status;
    this.node.dataset.stale = state.stale;
    this.node.classList.toggle('stale', state.stale || state.status === 'reconnecting');
  }
}

// The feed's state now (GET /api/modules says whether the stand follows one).
export function liveState() {
  return requestJson('GET', '/api/live');
}

// Asks for the state again and again: `each(state)` with every answer (it
// may return a promise, waited for), `failed(error)` when a request fails,
// true to stop asking (else it asks again a second later).
export async function followLive(each, failed) {
  for (;;) {
    const started = performance.now();
    let wait = 1000 / maxRate;
    try {
      await each(await requestJson('GET', '/api/live'));
    } catch (error) {
      if (failed(error)) return;
      wait = retryMs;
    }
    const rest = wait - (performance.now() - started);
    await new Promise((resolve) => setTimeout(resolve, Math.max(rest, 0)));
  }
}
