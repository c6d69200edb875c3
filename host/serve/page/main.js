// The gauge test stand's page: one card per module, driven through
// gauge-host's JSON API (/api/). No framework, nothing from the network.
import { requestJson } from './api.js';
import { Card } from './card.js';
import { cards, view } from './panel.js';
import { setUpProfile } from './profile.js';

function setUpView() {
  const scale = document.getElementById('scale');
  const areas = document.getElementById('areas');
  scale.addEventListener('change', () => {
    view.scale = Number(scale.value);
    for (const card of cards.values()) card.refresh();
  });
  areas.addEventListener('change', () => {
    view.areas = areas.checked;
    for (const card of cards.values()) card.refresh();
  });
}

async function start() {
  setUpView();
  setUpProfile();
  try {
    const { modules } = await requestJson('GET', '/api/modules');
    const panel = document.getElementById('panel');
    for (const module of modules) {
      const card = new Card(module);
      cards.set(card.name, card);
      panel.append(card.node);
      card.refresh();
    }
    document.body.dataset.ready = 'true';
  } catch (error) {
    const line = document.getElementById('load-error');
    line.textContent = `cannot reach the stand: ${error.message}`;
    line.hidden = false;
  }
}

start();
