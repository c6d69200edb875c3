// The gauge test stand's page: one card per module, driven through
// gauge-host's JSON API (/api/). No framework, nothing from the network.
import { ConnectionError, requestJson, takeToken } from './api.js';
import { Card } from './card.js';
import { connection } from './connection.js';
import { cards, view } from './exchange.js';
import { checkFlight, holdFlight, setUpFlight } from './flight.js';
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

// A card per module, in place of any there were.
function showModules(modules) {
  cards.clear();
  const place = document.getElementById('cards');
  place.replaceChildren();
  fitCards(modules);
  for (const module of modules) {
    const card = new Card(module);
    cards.set(card.name, card);
    place.append(card.node);
    card.node.addEventListener('gauge-frame', () => panelPicture?.schedule());
    card.refresh();
  }
  checkFlight();
  restAll();
  document.body.dataset.ready = 'true';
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
  if (!takeToken()) return connection.needsToken();
  connection.watch(() => {
    refreshAll();
    return [...cards.values()].some((card) => !card.stopped);
  });
  try {
    const { modules, panel } = await requestJson('GET', '/api/modules');
    if (panel) panelPicture = await loadPanel();
    if (panelPicture) document.getElementById('panel-place').replaceWith(panelPicture.node);
    setUpPhone([panelPicture?.canvas, document.getElementById('playhead-row')].filter(Boolean));
    showModules(modules);
  } catch (error) {
    if (error instanceof ConnectionError && error.restarted) return connection.needsToken();
    if (connection.handles(error)) return;
    const line = document.getElementById('load-error');
    line.textContent = `cannot load the stand: ${error.message}`;
    line.hidden = false;
  }
}

start();
