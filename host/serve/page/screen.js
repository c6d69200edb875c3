// /panel and /gauge/NAME: the panel (of serve --panel; without one, every
// gauge in a row) or one gauge alone, fitted to the window at any aspect,
// drawn at the screen's pixel ratio, without scroll bars. Clicks and taps
// go to the gauge under them, in its own pixels. With serve --live, the
// live badge is in a corner and the pictures follow the feed.
import { ConnectionError, frames, requestImage, requestJson, takeToken } from './api.js';
import { LiveBadge, followLive, liveState } from './live.js';
import { Picture } from './picture.js';

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');

function say(text) {
  const line = document.getElementById('screen-error');
  line.textContent = text;
  line.hidden = false;
}

// What the screen shows: its size in its own pixels, the gauges with their
// boxes in those pixels, and the background picture (or none).
async function scene() {
  const { modules, panel, live, max_scale: maxScale } = await requestJson('GET', '/api/modules');
  const byName = new Map(modules.filter((m) => !m.error && m.width > 0).map((m) => [m.name, m]));
  const one = /^\/gauge\/([^/]+)$/.exec(location.pathname);
  const gauge = (module, x, y, width) => ({
    module, picture: new Picture(module.name, module.width, module.height),
    box: { x, y, width, height: Math.max(1, Math.round(module.height * width / module.width)) },
  });
  if (one) {
    const module = byName.get(decodeURIComponent(one[1]));
    if (!module) throw new Error(`no gauge named ${decodeURIComponent(one[1])} on this stand`);
    return { width: module.width, height: module.height, gauges: [gauge(module, 0, 0, module.width)], background: null, live, maxScale };
  }
  if (panel) {
    const layout = await requestJson('GET', '/api/panel');
    const background = layout.background ? await requestImage('/api/panel/background') : null;
    const gauges = layout.gauges.filter((g) => g.box && byName.has(g.name))
      .map((g) => gauge(byName.get(g.name), g.box.x, g.box.y, g.box.width));
    return { width: layout.size[0], height: layout.size[1], gauges, background, live, maxScale };
  }
  let x = 0;
  const gauges = [...byName.values()].map((m) => {
    const placed = gauge(m, x, 0, m.width);
    x += m.width;
    return placed;
  });
  return { width: Math.max(1, x), height: Math.max(1, ...gauges.map((g) => g.box.height)), gauges, background: null, live, maxScale };
}

class Screen {
  constructor(shown) {
    Object.assign(this, shown);
    this.busy = false;
    this.due = false;
    this.fit();
    addEventListener('resize', () => this.fit());
    canvas.addEventListener('click', (event) => this.click(event));
    canvas.addEventListener('mousemove', (event) => canvas.classList.toggle('clickable', Boolean(this.gaugeAt(event))));
  }

  // CSS pixels per screen pixel, the canvas centred in the window.
  fit() {
    this.cssScale = Math.min(innerWidth / this.width, innerHeight / this.height);
    const width = this.width * this.cssScale, height = this.height * this.cssScale;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    canvas.style.left = `${(innerWidth - width) / 2}px`;
    canvas.style.top = `${(innerHeight - height) / 2}px`;
    canvas.width = Math.round(width * devicePixelRatio);
    canvas.height = Math.round(height * devicePixelRatio);
    this.update();
  }

  // The stand's picture scale for a gauge: a picture pixel per device pixel, as far as the stand draws.
  pictureScale(g) {
    const wanted = this.cssScale * devicePixelRatio * g.box.width / g.module.width;
    return Math.min(this.maxScale, Math.max(1, Math.round(wanted * 100) / 100));
  }

  // Asks for every gauge's latest picture (one exchange; another waits
  // for it to end, never queueing more than one).
  async update() {
    if (this.busy) {
      this.due = true;
      return;
    }
    this.busy = true;
    try {
      // Gauges drawn at one scale go in one exchange.
      const byScale = new Map();
      for (const g of this.gauges) {
        const scale = this.pictureScale(g);
        if (!byScale.has(scale)) byScale.set(scale, new Map());
        byScale.get(scale).set(g.module.name, { values: new Map(), base: g.picture.frameNumber });
      }
      for (const [scale, parts] of byScale)
        for (const answer of await frames(parts, scale, false)) this.take(answer);
      this.compose();
    } catch (error) {
      say(error.message);
    } finally {
      this.busy = false;
      if (this.due) {
        this.due = false;
        this.update();
      }
    }
  }

  take({ state, pixels }) {
    const g = this.gauges.find((one) => one.module.name === state.name);
    if (!g || state.error) return;
    if (state.picture.base === g.picture.frameNumber && !pixels.length) g.picture.keep(state.picture, 1);
    else g.picture.draw(state.picture, pixels, 1);
  }

  compose() {
    context.setTransform(canvas.width / this.width, 0, 0, canvas.height / this.height, 0, 0);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.fillStyle = 'rgb(38, 40, 43)';
    if (this.background) context.drawImage(this.background, 0, 0, this.width, this.height);
    else context.fillRect(0, 0, this.width, this.height);
    for (const { picture, box } of this.gauges)
      if (picture.canvas.width) context.drawImage(picture.canvas, box.x, box.y, box.width, box.height);
    canvas.dataset.frame = Number(canvas.dataset.frame || 0) + 1;
  }

  // The topmost gauge under the pointer and the gauge pixel it is over.
  gaugeAt(event) {
    const rect = canvas.getBoundingClientRect();
    const px = (event.clientX - rect.left) * this.width / rect.width;
    const py = (event.clientY - rect.top) * this.height / rect.height;
    for (const g of [...this.gauges].reverse()) {
      const b = g.box;
      if (px < b.x || py < b.y || px >= b.x + b.width || py >= b.y + b.height) continue;
      return { g, point: { x: Math.floor((px - b.x) * g.module.width / b.width),
        y: Math.floor((py - b.y) * g.module.height / b.height) } };
    }
    return null;
  }

  async click(event) {
    const hit = this.gaugeAt(event);
    if (!hit) return;
    try {
      const { g, point } = hit;
      const part = { values: new Map(), base: g.picture.frameNumber, click: point };
      for (const answer of await frames(new Map([[g.module.name, part]]), this.pictureScale(g), false)) this.take(answer);
      this.compose();
      canvas.dataset.clicks = Number(canvas.dataset.clicks || 0) + 1;
    } catch (error) {
      say(error.message);
    }
  }
}

async function start() {
  const { token, refused } = await takeToken();
  if (!token) {
    return say(refused ? 'this address brings a token this stand did not give: open the address gauge-host serve printed'
      : 'this address needs the token that gauge-host serve printed (#token=...)');
  }
  try {
    const screen = new Screen(await scene());
    if (screen.live) {
      const live = await liveState();
      const badge = new LiveBadge();
      document.body.append(badge.node);
      let updates = live.updates;
      badge.show(live);
      followLive((state) => {
        badge.show(state);
        if (state.updates !== updates) {
          updates = state.updates;
          screen.update();
        }
      }, (error) => {
        say(error.message);
        return error instanceof ConnectionError && error.restarted;
      });
    }
    document.body.dataset.ready = 'true';
  } catch (error) {
    say(`cannot show the stand: ${error.message}`);
  }
}

start();
