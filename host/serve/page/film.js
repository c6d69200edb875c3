// The panel's film, made on the stand (POST /api/film): the flight loaded
// last, sent again with the format and the part of it chosen here; a
// progress bar while the stand makes it (asked for a few times a second),
// Cancel, and a button that saves it once it is done. The stand makes one
// film at a time; a film begun on another page is followed here too.
import { requestBlob, requestJson, uploadFile } from './api.js';
import { connection } from './connection.js';
import { element } from './dom.js';

const poll = 250;  // ms between two questions about the film's progress

// The formats as `gauge-host panel` writes them (no PNG folder: it is no one file).
const formats = [
  ['mov', '.mov QuickTime Animation'],
  ['prores', '.mov ProRes 4444'],
  ['webm', '.webm VP9'],
  ['mp4', '.mp4 H.264'],
  ['webp', '.webp'],
];

function kilobytes(bytes) {
  return bytes >= 10 << 20 ? `${Math.round(bytes / (1 << 20))} MB` : `${Math.ceil(bytes / 1024)} KB`;
}

export function setUpFilm() {
  let flight = null;  // { file, duration } of the flight loaded last
  const button = element('button', { type: 'button', 'data-role': 'film', disabled: '', text: 'Film',
    title: 'Make a film of the panel through the loaded flight, on the stand' });
  const format = element('select', { 'data-role': 'film-format', 'aria-label': 'film format',
    title: 'The film\'s format: .mov, .webm and .webp keep a transparent panel\'s alpha' },
  ...formats.map(([value, text]) => element('option', { value, text })));
  const time = (role, label) => element('input', { type: 'text', inputmode: 'decimal', class: 'film-time',
    'data-role': role, 'aria-label': `film ${label} (s)`, placeholder: label, disabled: '' });
  const from = time('film-from', 'from'), to = time('film-to', 'to');
  const progress = element('progress', { 'data-role': 'film-progress', max: 1, value: 0, hidden: '' });
  const cancel = element('button', { type: 'button', 'data-role': 'film-cancel', hidden: '', text: 'Cancel' });
  const save = element('button', { type: 'button', class: 'film-save', 'data-role': 'film-download', hidden: '' });
  const status = element('span', { class: 'status', 'data-role': 'film-status', role: 'status' });
  document.querySelector('header.toolbar').append(element('span', { class: 'tool film' },
    button, format, from, to, progress, cancel, save, status));

  const say = (text, warning = false) => {
    status.textContent = text;
    status.classList.toggle('warning', warning);
  };
  const making = (on) => {
    button.disabled = on || !flight;
    cancel.hidden = !on;
    progress.hidden = !on;
  };
  const fail = (error) => {
    making(false);
    if (!connection.handles(error)) say(error.message, true);
  };

  // The finished film, fetched when the user saves it (it may be large).
  const offer = (state) => {
    save.textContent = `Save ${state.file}`;
    save.dataset.file = state.file;
    save.hidden = false;
    say(`${state.frames} frames, ${kilobytes(state.bytes)}`);
  };
  save.addEventListener('click', async () => {
    try {
      const url = URL.createObjectURL(await requestBlob('/api/film/file'));
      element('a', { href: url, download: save.dataset.file }).click();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
    } catch (error) {
      fail(error);
    }
  });

  const follow = async () => {
    const state = await requestJson('GET', '/api/film');
    if (state.state === 'none') return;
    progress.max = Math.max(1, state.frames);
    progress.value = state.frame;
    if (state.state === 'making') {
      making(true);
      say(`frame ${state.frame} of ${state.frames}`);
      setTimeout(() => follow().catch(fail), poll);
      return;
    }
    making(false);
    if (state.state === 'done') offer(state);
    else say(state.state === 'failed' ? state.error : 'cancelled, nothing kept', state.state === 'failed');
  };

  document.addEventListener('flight-loaded', ({ detail }) => {
    flight = detail;
    for (const input of [from, to]) {
      input.disabled = false;
      input.value = '';
    }
    to.placeholder = `to ${detail.duration}`;
    if (cancel.hidden) button.disabled = false;
  });

  button.addEventListener('click', () => {
    const query = new URLSearchParams({ format: format.value, file: flight.file.name });
    if (from.value.trim() !== '') query.set('from', from.value.trim());
    if (to.value.trim() !== '') query.set('to', to.value.trim());
    if (flight.mapping) {
      query.set('time', flight.mapping.time);
      query.set('columns', flight.mapping.columns.join('\n'));
    }
    save.hidden = true;
    progress.value = 0;
    making(true);
    say('sending the flight…');
    uploadFile(`/api/film?${query}`, flight.file).then(follow).catch(fail);
  });
  cancel.addEventListener('click', () => requestJson('POST', '/api/film/cancel', {}).catch(fail));
  follow().catch(fail);  // a film begun before this page was opened
}
