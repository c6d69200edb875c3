// The panel: the view every card draws at, the cards by module name, and
// the exchanges with the stand, one at a time, each carrying what every
// card has waiting (the latest values, merged) and bringing their pictures
// back together, so that cards driven at once cost one round trip, not one each.
import { frames } from './api.js';

export const view = { scale: 1, areas: false };
export const cards = new Map();  // module name -> Card

function waiting() {
  return [...cards.values()].filter((card) => card.pending && !card.stopped);
}

export const exchange = {
  busy: false,

  // Starts once the task at hand is done, so that what it set for several
  // cards (a profile's step, say) goes in one exchange.
  run() {
    if (this.busy) return;
    this.busy = true;
    queueMicrotask(() => this.exchange());
  },

  async exchange() {
    try {
      for (let due = waiting(); due.length; due = waiting()) {
        const parts = new Map();
        for (const card of due) {
          parts.set(card.name, { values: card.pending, base: card.picture.frameNumber });
          card.pending = null;
        }
        try {
          for (const answer of await frames(parts, view.scale, view.areas)) cards.get(answer.state.name)?.take(answer);
        } catch (error) {
          for (const card of due) card.fail(error);
        }
      }
    } finally {
      this.busy = false;
    }
  },
};
