// The gauge test stand's page: one card per module, driven through
// gauge-host's JSON API (/api/). No framework, nothing from the network.
import { ConnectionError, requestJson, takeToken } from './api.js';
import { Card } from './card.js';
import { connection } from './connection.js';
import { cards, view } from './exchange.js';
import { setUpFilm } from './film.js';
import { checkFlight, holdFlight, setUpFlight } from './flight.js';
import { setUpLive } from './live_page.js';
import { loadPanel } from './panel_picture.js';
import { setUpPhone } from './phone.js';
import { restAll } from './playback.js';
import { setUpRecorder } from './recorder.js';

let panelPicture = null;  // with serve --panel

const refreshAll = () => {
  for (const card of cards.values()) card.refresh();
};

// The narrowest a card may be at this scale: its widest picture in its
// bezel and padding, or a column of controls.
function fitCards(modules) {
  const widest = Math.max(0, ...modules.map((m) => m.width || 0)) * view.scale;
  document.getElementById('cards').style.setProperty('--card-min', `${Math.max(380, widest + 56)}px`);
}

// Draws again when the screen's pixels per CSS pixel change (the window
// moved to another screen, the page zoomed).
function watchPixelRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
    refreshAll();
    watchPixelRatio();
  }, { once: true });
}

function setUpView() {
  const scale = document.getElementById('scale');
  const areas = document.getElementById('areas');
  scale.addEventListener('change', () => {
    view.scale = Number(scale.value);
    fitCards([...cards.values()].map((card) => card.module));
    refreshAll();
  });
  areas.addEventListener('change', () => {
    view.areas = areas.checked;
    refreshAll();
  });
  watchPixelRatio();
}

function addCard(module) {
  const card = new Card(module);
  cards.set(card.name, card);
  card.node.addEventListener('gauge-frame', () => panelPicture?.schedule());
  card.node.addEventListener('gauge-build', () => remakeCard(card));
  return card;
}

// A card per module, in place of any there were.
function showModules(modules) {
  cards.clear();
  const place = document.getElementById('cards');
  place.replaceChildren();
  fitCards(modules);
  for (const module of modules) {
    const card = addCard(module);
    place.append(card.node);
    card.refresh();
  }
  checkFlight();
  restAll();
  document.body.dataset.ready = 'true';
}

// The card of a module that runs another build, made again from what the
// stand says of it now (its variables, size and areas may be others).
async function remakeCard(old) {
  if (old.remaking) return;
  old.remaking = true;
  try {
    const module = await requestJson('GET', `/api/modules/${encodeURIComponent(old.name)}`);
    if (cards.get(old.name) !== old) return;
    const card = addCard(module);
    old.node.replaceWith(card.node);
    fitCards([...cards.values()].map((c) => c.module));
    card.refresh();
    checkFlight();
    panelPicture?.schedule();
  } catch (error) {
    if (!connection.handles(error)) old.showError(error.message);
    old.remaking = false;
  }
}

// Asks for every card's frame, and the stopped cards' modules, which may
// have been rebuilt or restarted from another page; false when there is no
// card to ask for.
async function follow() {
  refreshAll();
  const stopped = [...cards.values()].filter((card) => card.stopped);
  for (const card of stopped)
    card.rebuilt(await requestJson('GET', `/api/modules/${encodeURIComponent(card.name)}`));
  return cards.size > 0;
}

// A newer reading of the panel's layout (serve --watch): the panel made
// again from it; or why the newest layout file was not taken.
async function followLayout({ detail: reading }) {
  if (!panelPicture || panelPicture.loading) return;
  if (reading.number === panelPicture.layout.number) {
    panelPicture.showReading(reading);
    return;
  }
  panelPicture.loading = true;
  try {
    const fresh = await loadPanel();
    panelPicture.node.replaceWith(fresh.node);
    panelPicture = fresh;
    fresh.showReading(reading, Date.now());
    fresh.schedule();
  } catch (error) {
    panelPicture.loading = false;
    if (!connection.handles(error)) panelPicture.showReading({ load_error: error.message });
  }
}

async function start() {
  setUpView();
  setUpFlight();
  setUpRecorder();
  connection.reconnect = showModules;
  connection.hold = () => {
    for (const card of cards.values()) card.hold();
    holdFlight();
  };
  const { token, refused } = await takeToken();
  if (!token) return connection.needsToken(refused);
  if (refused) connection.tokenRefused();
  connection.watch(follow);
  document.addEventListener('panel-layout', followLayout);
  try {
    const { modules, panel, live, watch, max_scale: maxScale } = await requestJson('GET', '/api/modules');
    view.maxScale = maxScale;
    if (watch) connection.watchMs = 250;
    if (panel) panelPicture = await loadPanel();
    if (panel) setUpFilm();
    if (panelPicture) document.getElementById('panel-place').replaceWith(panelPicture.node);
    setUpPhone([panelPicture?.canvas, document.getElementById('playhead-row')].filter(Boolean));
    showModules(modules);
    if (live) setUpLive();
  } catch (error) {
    if (error instanceof ConnectionError && error.restarted) return connection.needsToken();
    if (connection.handles(error)) return;
    const line = document.getElementById('load-error');
    line.textContent = `cannot load the stand: ${error.message}`;
    line.hidden = false;
  }
}

start();
