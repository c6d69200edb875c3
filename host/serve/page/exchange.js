// The page's exchange with the stand: the view every card draws at, the
// cards by module name, and the exchanges, one at a time, each carrying
// what every card has waiting (the latest values, merged, and the next
// click on its picture or on the panel's) and bringing their pictures back
// together, so that cards driven at once cost one round trip, not one each.
import { frames } from './api.js';
import { connection } from './connection.js';

export const view = {
  scale: 1,  // CSS pixels per gauge pixel
  areas: false,
  maxScale: 1,  // the largest picture scale the stand draws at, as /api/modules says
  // Picture pixels per gauge pixel: one per device pixel, so that a 2x
  // screen shows the picture sharp.
  pictureScale() {
    return Math.min(this.maxScale, Math.max(1, this.scale * window.devicePixelRatio));
  },
};
export const cards = new Map();  // module name -> Card

// Sets `values` (a Map of variable id to value) on every card that reads
// them: a host variable set once reaches every gauge that reads it.
export function setShared(values) {
  for (const card of cards.values()) {
    const own = new Map([...values].filter(([id]) => card.reads(id)));
    if (own.size) card.set(own);
  }
}

function waiting() {
  return [...cards.values()].filter((card) => (card.pending || card.clicks.length) && !card.stopped);
}

export const exchange = {
  busy: false,

  // Starts once the task at hand is done, so that what it set for several
  // cards (a flight's step, say) goes in one exchange.
  run() {
    if (this.busy || connection.lost) return;
    this.busy = true;
    queueMicrotask(() => this.exchange());
  },

  async exchange() {
    try {
      for (let due = waiting(); due.length && !connection.lost; due = waiting()) {
        const parts = new Map(), clicks = new Map();
        for (const card of due) {
          const click = card.clicks.shift();
          if (click) clicks.set(card.name, click);
          parts.set(card.name, { values: card.pending || new Map(), base: card.picture.frameNumber, click: click?.point });
          card.pending = null;
        }
        const scale = view.scale, pictureScale = view.pictureScale();
        try {
          for (const answer of await frames(parts, pictureScale, view.areas)) {
            if (answer.state.panel) document.dispatchEvent(new CustomEvent('panel-layout', { detail: answer.state.panel }));
            else cards.get(answer.state.name)?.take(answer, scale / pictureScale, clicks.get(answer.state.name));
          }
        } catch (error) {
          if (!connection.handles(error)) for (const card of due) card.fail(error);
        }
      }
    } finally {
      this.busy = false;
    }
  },
};
