// The gauge test stand's page: one card per module, driven through
// gauge-host's JSON API (/api/). No framework, nothing from the network.
import { ConnectionError, requestJson, takeToken } from './api.js';
import { Card } from './card.js';
import { connection } from './connection.js';
import { setUpFlight } from './flight.js';
import { cards, view } from './panel.js';
import { setUpLive } from './live_page.js';
import { loadPanel } from './panel_picture.js';
import { restAll } from './playback.js';
import { checkProfile, holdProfile, setUpProfile } from './profile.js';
import { setUpRecorder } from './recorder.js';

let panelPicture = null;  // with serve --panel

const refreshAll = () => {
  for (const card of cards.values()) card.refresh();
};

// The narrowest a card may be at this scale: its widest picture in its
// bezel and padding, or a column of controls.
function fitCards(modules) {
  const widest = Math.max(0, ...modules.map((m) => m.width || 0)) * view.scale;
  document.getElementById('panel').style.setProperty('--card-min', `${Math.max(380, widest + 56)}px`);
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
  const panel = document.getElementById('panel');
  panel.replaceChildren();
  fitCards(modules);
  for (const module of modules) {
    const card = new Card(module);
    cards.set(card.name, card);
    panel.append(card.node);
    card.node.addEventListener('gauge-frame', () => panelPicture?.schedule());
    card.refresh();
  }
  checkProfile();
  restAll();
  document.body.dataset.ready = 'true';
}

async function start() {
  setUpView();
  setUpProfile();
  setUpFlight();
  setUpRecorder();
  connection.reconnect = showModules;
  connection.hold = () => {
    for (const card of cards.values()) card.hold();
    holdProfile();
  };
  if (!takeToken()) return connection.needsToken();
  connection.watch(() => {
    refreshAll();
    return [...cards.values()].some((card) => !card.stopped);
  });
  try {
    const { modules, panel, live } = await requestJson('GET', '/api/modules');
    if (panel) panelPicture = await loadPanel();
    if (panelPicture) document.getElementById('panel-place').replaceWith(panelPicture.node);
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
