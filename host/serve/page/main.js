// The gauge test stand's page: one card per module, driven through
// gauge-host's JSON API (/api/). No framework, nothing from the network.
import { ConnectionError, requestJson, takeToken } from './api.js';
import { Card } from './card.js';
import { connection } from './connection.js';
import { cards, view } from './panel.js';
import { checkProfile, setUpProfile } from './profile.js';

const refreshAll = () => {
  for (const card of cards.values()) card.refresh();
};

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
  for (const module of modules) {
    const card = new Card(module);
    cards.set(card.name, card);
    panel.append(card.node);
    card.refresh();
  }
  checkProfile();
  document.body.dataset.ready = 'true';
}

async function start() {
  setUpView();
  setUpProfile();
  connection.reconnect = showModules;
  if (!takeToken()) return connection.needsToken();
  connection.watch();
  try {
    showModules((await requestJson('GET', '/api/modules')).modules);
  } catch (error) {
    if (error instanceof ConnectionError && error.restarted) return connection.needsToken();
    if (connection.handles(error)) return;
    const line = document.getElementById('load-error');
    line.textContent = `cannot load the stand: ${error.message}`;
    line.hidden = false;
  }
}

start();
