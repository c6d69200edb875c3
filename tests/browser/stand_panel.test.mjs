// The stand's panel, flights and recorder in a real browser (headless
// Chromium from Debian, driven by playwright-core). gauge-host serve --panel
// runs a layout of the three shipped gauges over the example background, one
// of them scaled; the page must compose the panel as gauge-host panel draws
// it, at 1x and on a 2x screen, send a click on the panel to the gauge under
// it in that gauge's own pixels and log the gauge and area; read uploaded
// flights on the stand (a profile CSV, an IGC file the test writes) with the
// command line's own refusals, plot them, play, pause and change speed, and
// put the gauges at any time the playhead is dragged to; record what the
// user sets and offer it as a profile CSV that, played back, gives the same
// pictures at the same times. Prints the seek latency, from a playhead drag
// to the new panel on screen (measured, not asserted; scripts/bench_stand.sh
// reruns it).
//
//   node stand_panel.test.mjs                      the test
//   node stand_panel.test.mjs --shots DIR          the test, and screenshots at 1x and 2x to look at in DIR
//   node stand_panel.test.mjs --screenshot OUT.png the README's screenshot: the circuit at 150 s
//                                                  (scripts/stand_screenshot.sh)
//
// Environment: GAUGE_HOST_COMMAND, GAUGE_DIST_DIR, GAUGE_SOURCE_DIR.
import { spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { decodePng } from './png.mjs';
import { argument, host, launchChromium, serve, source, writePanelLayout, runAndExit } from './served_stand.mjs';

const shots = argument('--shots');
const screenshot = argument('--screenshot');
const scratch = mkdtempSync(join(tmpdir(), 'gauge_stand_panel_'));
const problems = [];
const { layout, layoutPath } = writePanelLayout(scratch);

// A dozen fixes written by hand: a climb from 300 m at 2 m/s, 4 s apart.
function igcText() {
  const lines = ['AXXX test flight', 'HFDTE150626'];
  for (let i = 0; i < 12; ++i) {
    const s = 12 * 3600 + i * 4;
    const hhmmss = [s / 3600, (s / 60) % 60, s % 60].map((n) => String(Math.floor(n)).padStart(2, '0')).join('');
    const alt = String(300 + i * 8).padStart(5, '0');
    lines.push(`B${hhmmss}4730${String(100 + i * 3).padStart(3, '0')}N00830${String(200 + i * 3).padStart(3, '0')}EA${alt}${alt}`);
  }
  return lines.join('\r\n') + '\r\n';
}

// A thermal in an IGC file, one fix a second from 11:47:03 UTC on 15 June
// 2026: level at 500 m for a minute, up at 2 m/s for two minutes, level at
// 740 m for a minute.
function thermalIgc() {
  const lines = ['AXXX thermal', 'HFDTE150626'];
  for (let i = 0; i <= 240; ++i) {
    const s = 11 * 3600 + 47 * 60 + 3 + i;
    const hhmmss = [s / 3600, (s / 60) % 60, s % 60].map((n) => String(Math.floor(n)).padStart(2, '0')).join('');
    const alt = String(Math.round(500 + 2 * Math.min(Math.max(i - 60, 0), 120))).padStart(5, '0');
    lines.push(`B${hhmmss}4730${String(100 + (i % 50)).padStart(3, '0')}N00830200EA${alt}${alt}`);
  }
  return lines.join('\r\n') + '\r\n';
}

function watch(page) {
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => {
    // Refusals the test asks for show as failed requests.
    if (m.type() === 'error' && !/\b(400|413)\b/.test(m.text())) problems.push(m.text());
  });
}

// The panel picture's pixels as the page shows them (the canvas's own).
async function panelPixels(page) {
  const { width, height, data } = await page.$eval('[data-role="panel-picture"]', (canvas) => {
    const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, data: btoa(text) };
  });
  return { width, height, rgba: Buffer.from(data, 'base64') };
}

// How far `shown` is from `expected` over the box (x, y, w, h): the largest
// difference of a channel, and the mean.
function difference(shown, expected, [x0, y0, w, h]) {
  let most = 0, sum = 0, count = 0;
  for (let y = y0; y < y0 + h; ++y)
    for (let x = x0; x < x0 + w; ++x)
      for (let c = 0; c < 3; ++c) {
        const i = (y * shown.width + x) * 4 + c;
        const d = Math.abs(shown.rgba[i] - expected.rgba[i]);
        most = Math.max(most, d);
        sum += d;
        ++count;
      }
  return { most, mean: sum / count };
}

// Waits for the panel picture composed after `action`.
async function afterPanel(page, action) {
  const before = await page.$eval('[data-role="panel-picture"]', (c) => c.dataset.frame);
  await action();
  await page.waitForFunction((frame) => document.querySelector('[data-role="panel-picture"]').dataset.frame !== frame, before);
  await page.waitForTimeout(100);  // every card's answer in
}

const boxValue = (page, name, id) => page.$eval(`[data-gauge="${name}"] [data-variable="${id}"]`, (b) => Number(b.value));

// The panel at 1x: where no gauge is grown, the very pixels gauge-host panel
// draws (within the canvas's rounding of partly transparent edges); the
// grown gauge resampled by the browser, close to pixman's.
async function testComposition(page) {
  const still = join(scratch, 'still.png');
  execFileSync(host, ['panel', layoutPath, '-o', still]);
  const expected = decodePng(readFileSync(still));
  const shown = await panelPixels(page);
  assert.deepEqual([shown.width, shown.height], layout.size, 'the panel picture is the layout\'s size at 1x');
  const grown = page.$eval('[data-gauge="Tavoran_Landing"] [data-role="picture"]', (c) => c.height);
  const faces = await page.$$eval('[data-gauge] [data-role="picture"]', (cs) => cs.map((c) => [c.width, c.height]));
  const [airspeed, landing, climb] = faces;
  const regions = [
    ['the background', [0, 0, layout.size[0], 8], 0, 0],
    ['Ostrel_Airspeed at its own size', [28, 52, ...airspeed], 3, 0.2],
    ['Velkor_Climb at its own size', [656, 27, ...climb], 3, 0.2],
    ['Tavoran_Landing grown to 300 wide', [332, 23, 300, Math.round(landing[1] * 300 / landing[0])], 255, 6],
  ];
  await grown;
  for (const [what, box, most, mean] of regions) {
    const d = difference(shown, expected, box);
    assert.ok(d.most <= most && d.mean <= mean, `${what}: differs from gauge-host panel by ${d.most} at most, ${d.mean.toFixed(2)} on average`);
  }
}

// A click on the grown altimeter's knob, in panel pixels, reaches the knob
// in the altimeter's own pixels; the panel's log names the gauge and area.
async function testClick(page) {
  const rows = await page.$$eval('[data-gauge="Tavoran_Landing"] [data-role="legend"] tbody tr', (rows) =>
    rows.filter((r) => /^\d+: /.test(r.cells[0].textContent))
      .map((r) => [r.cells[0].textContent.replace(/^\d+: /, ''), r.cells[1].textContent]));
  const boxes = rows.map(([, box]) => box);
  assert.ok(boxes.length >= 2, 'the altimeter\'s legend lists its knob halves');
  const face = await page.$eval('[data-gauge="Tavoran_Landing"] [data-role="picture"]', (c) => [c.width, c.height]);
  for (const [n, code] of [[1, '0x1015C'], [2, '0x1015B']]) {
    const [, x, y, w, h] = boxes[n - 1].match(/\((\d+), (\d+)\) (\d+) × (\d+)/).map(Number);
    const scale = 300 / face[0];
    const before = await page.$$eval('[data-gauge="Tavoran_Landing"] [data-role="events"] li', (l) => l.length);
    await page.click('[data-role="panel-picture"]', { position: { x: 332 + (x + w / 2) * scale, y: 23 + (y + h / 2) * scale } });
    const entry = page.locator('[data-role="panel-events"] li').first();
    await page.waitForFunction((n) => document.querySelectorAll('[data-gauge="Tavoran_Landing"] [data-role="events"] li').length > n, before);
    assert.equal(await entry.getAttribute('data-gauge'), 'Tavoran_Landing');
    const text = await entry.textContent();
    const area = rows[n - 1][0];
    assert.ok(text.includes(area) && text.includes(code), `the panel's log names the gauge, ${area} and ${code}: ${text}`);
  }
  // Beside every gauge: the background, which sends nothing.
  const entries = await page.$$eval('[data-role="panel-events"] li', (l) => l.length);
  await page.click('[data-role="panel-picture"]', { position: { x: 5, y: 370 } });
  await page.waitForTimeout(300);
  assert.equal(await page.$$eval('[data-role="panel-events"] li', (l) => l.length), entries, 'a click on no gauge goes nowhere');
}

// Loads `file` (a path) as a flight and waits for the stand's answer.
async function loadFlight(page, file) {
  const before = await page.textContent('[data-role="flight-status"]');
  await page.setInputFiles('[data-role="flight-file"]', file);
  await page.waitForFunction((text) => {
    const status = document.querySelector('[data-role="flight-status"]').textContent;
    return status !== text && !status.startsWith('reading');
  }, before);
  return page.textContent('[data-role="flight-status"]');
}

async function seekTo(page, t) {
  await afterPanel(page, () => page.$eval('[data-role="playhead"]', (input, t) => {
    input.value = String(t);
    input.dispatchEvent(new Event('input'));
  }, t));
}

const playheadTime = (page) => page.$eval('[data-role="playhead"]', (p) => Number(p.dataset.time));

// Refused files: the stand's status line is the command line's own error.
async function testRefusals(page, server) {
  const refused = [
    ['not a flight (one column, nothing to map)', 'nonsense.csv', 'altitude\n1\n'],
    ['a profile with a bad number', 'bad_number.csv', 'time_s,61\n0,10\n1,ten\n'],
    ['an IGC file without a usable fix', 'nofix.igc', 'AXXX\r\nHFDTE150626\r\nB1200004730100N00830200EA\r\n'],
  ];
  for (const [what, name, text] of refused) {
    const path = join(scratch, name);
    writeFileSync(path, text);
    const cli = spawnSync(host, ['flight', path], { encoding: 'utf8' });
    assert.equal(cli.status, 2, `${what}: gauge-host flight refuses it`);
    const line = cli.stderr.trim().replace(/^gauge-host flight: /, '').replaceAll(path, name);
    const status = await loadFlight(page, path);
    assert.equal(status, line, `${what}: the stand says what the command line says`);
    assert.ok(await page.$eval('[data-role="flight-status"]', (s) => s.classList.contains('error')));
    assert.equal(status.split('\n').length, 1);
  }
  // Too big: the page says so before sending; the stand refuses more than 16 MB itself.
  const big = join(scratch, 'big.csv');
  writeFileSync(big, Buffer.alloc((16 << 20) + 1, 0x30));
  assert.match(await loadFlight(page, big), /^big\.csv: 16777217 bytes, more than the 16 MB a flight may have here$/);
  const post = (bytes, type = 'application/octet-stream') => fetch(`${server.origin}/api/flight?file=big.csv`, {
    method: 'POST', headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': type }, body: bytes });
  // Refused from its header alone, before the body comes.
  const over = await new Promise((resolve, reject) => {
    const request = http.request(`${server.origin}/api/flight?file=big.csv`, { method: 'POST', headers: {
      Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/octet-stream', 'Content-Length': (16 << 20) + 1 } },
    (response) => resolve(response.statusCode));
    request.on('error', reject);
    request.flushHeaders();
  });
  assert.equal(over, 413, 'the stand refuses a flight over 16 MB');
  const full = await post(Buffer.alloc(16 << 20, 0x30));
  assert.equal(full.status, 400, 'a flight of 16 MB is read (and refused for what it holds)');
  assert.equal((await post(Buffer.from('time_s,61\n0,1\n'), 'text/plain')).status, 415, 'a flight only as bytes');
  const json = await fetch(`${server.origin}/api/modules/Ostrel_Airspeed/variables`, {
    method: 'POST', headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ 61: 1, pad: 'x'.repeat(70 * 1024) }) });
  assert.equal(json.status, 413, 'other routes keep their 64 KB cap');
}

// A CSV whose header is not the profile form: the page offers the mapping
// form, with the units each variable can be given in; read with the
// mapping chosen, its values reach the gauges in host units. A mistaken
// mapping is the stand's one line, the form still there.
async function testMapping(page) {
  const path = join(scratch, 'logger.csv');
  writeFileSync(path, 'secs,speed kmh,vario fpm\n0,0,0\n10,185.2,-393.7\n');
  const form = page.locator('[data-role="mapping"]');
  await loadFlight(page, path);
  await form.waitFor();
  assert.equal(await page.textContent('[data-role="flight-status"]'),
    'logger.csv: its columns are not the profile form (time_s, then variable ids); say below what they hold',
    'the form, not the command line\'s advice');
  assert.equal(await page.inputValue('[data-role="mapping-time"]'), 'secs', 'the time column guessed');
  const choose = async (column, id, unit) => {
    await form.locator(`select[data-column="${column}"]`).selectOption(id);
    const units = await form.locator(`select[data-unit="${column}"] option`).evaluateAll((o) => o.map((x) => x.value));
    assert.ok(units.includes(unit), `${column}: ${unit} among ${units}`);
    await form.locator(`select[data-unit="${column}"]`).selectOption(unit);
  };
  await choose('speed kmh', '61', 'km/h');
  await choose('vario fpm', '65', 'm/s');  // a mistake: the stand reads it as m/s
  const read = async () => {
    const before = await page.textContent('[data-role="flight-status"]');
    await form.locator('[data-role="mapping-read"]').click();
    await page.waitForFunction((text) => {
      const status = document.querySelector('[data-role="flight-status"]').textContent;
      return status !== text && !status.startsWith('reading');
    }, before);
    return page.textContent('[data-role="flight-status"]');
  };
  assert.match(await read(), /^logger\.csv: CSV, 2 rows over 10 s/, 'read with a mapping, even a mistaken unit');
  assert.equal(await page.locator('[data-role="mapping"]').count(), 0, 'the form goes once the file is read');
  // Again, with the units right: 100 kt and -2 m/s at 10 s.
  await loadFlight(page, path);
  await form.waitFor();
  await choose('speed kmh', '61', 'km/h');
  await choose('vario fpm', '65', 'fpm');
  await read();
  await seekTo(page, 10);
  assert.ok(Math.abs(await boxValue(page, 'Ostrel_Airspeed', 61) - 100) < 1e-6, 'airspeed from km/h');
  assert.ok(Math.abs(await boxValue(page, 'Velkor_Climb', 65) + 2 * 195) < 0.01, 'vertical speed from fpm, in host units');
  // Two columns for one variable: the stand's refusal, and the form stays.
  await loadFlight(page, path);
  await form.waitFor();
  await form.locator('select[data-column="speed kmh"]').selectOption('61');
  await form.locator('select[data-column="vario fpm"]').selectOption('61');
  assert.equal(await read(), 'columns maps two columns to variable 61');
  assert.ok(await page.$eval('[data-role="flight-status"]', (s) => s.classList.contains('error')));
  assert.equal(await page.locator('[data-role="mapping"]').count(), 1, 'the form stays to be put right');
}

// The example circuit: plotted, sought, played, paused, sped up.
async function testFlight(page) {
  const csv = join(source, 'docs', 'serve', 'circuit_profile.csv');
  const status = await loadFlight(page, csv);
  assert.match(status, /^circuit_profile\.csv: profile CSV, 521 rows over 520 s/);
  assert.ok(await page.isVisible('[data-role="timeline"] .u-over'), 'the timeline shows the uPlot chart');
  assert.equal(await page.$$eval('[data-role="timeline"] .u-legend .u-series', (s) => s.length), 5, 'time and four variables');
  const rows = readFileSync(csv, 'utf8').trim().split('\n').slice(1).map((l) => l.split(',').map(Number));
  for (const t of [137.5, 300, 12.25, 520]) {
    await seekTo(page, t);
    assert.equal(await playheadTime(page), t);
    const i = Math.min(Math.floor(t), rows.length - 2), f = Math.min(t - i, 1);
    const expected = (k) => rows[i][k] + (rows[i + 1][k] - rows[i][k]) * f;
    assert.ok(Math.abs(await boxValue(page, 'Ostrel_Airspeed', 61) - expected(1)) < 1e-3, `airspeed at ${t} s`);
    assert.ok(Math.abs(await boxValue(page, 'Tavoran_Landing', 74) - expected(2)) < 1e-2, `altitude at ${t} s`);
    const cell = await page.textContent('[data-role="flight-values"] tr[data-variable="61"] .number');
    assert.ok(Math.abs(Number(cell) - expected(1)) < 1e-3, `the values at the playhead show ${cell} at ${t} s`);
  }
  // Flight seconds a second while it plays, sampled in the page.
  const rate = () => page.evaluate(async () => {
    const playhead = document.querySelector('[data-role="playhead"]');
    const t0 = Number(playhead.dataset.time), w0 = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 600));
    return (Number(playhead.dataset.time) - t0) / ((performance.now() - w0) / 1000);
  });
  await seekTo(page, 100);
  await page.selectOption('[data-role="flight-speed"]', '10');
  await page.click('[data-role="flight-play"]');
  const slow = await rate();
  assert.ok(slow > 5 && slow < 15, `10x plays about 10 s a second: ${slow}`);
  await page.click('[data-role="flight-play"]');  // pause
  const paused = await playheadTime(page);
  assert.ok(paused > 100 && paused < 140, `it played on from 100 s: ${paused}`);
  await page.waitForTimeout(300);
  assert.equal(await playheadTime(page), paused, 'paused, the playhead holds');
  await page.click('[data-role="flight-play"]');  // resume
  await page.selectOption('[data-role="flight-speed"]', '30');
  const fast = await rate();
  assert.ok(fast > 15 && fast < 45, `the speed changes while it plays, to about 30 s a second: ${fast}`);
  await page.click('[data-role="flight-play"]');
  assert.ok(await playheadTime(page) > paused, 'resumed from where it paused');
  // A drag on the chart moves the playhead there.
  const chart = await page.locator('[data-role="timeline"] .u-over').boundingBox();
  await afterPanel(page, () => page.mouse.click(chart.x + chart.width / 2, chart.y + chart.height / 2));
  assert.ok(Math.abs(await playheadTime(page) - 260) < 3, 'a click in the middle of the chart seeks to the middle');
}

// An IGC file: read on the stand, altitude in metres into 74.
async function testIgc(page) {
  const path = join(scratch, 'climb.igc');
  writeFileSync(path, igcText());
  assert.match(await loadFlight(page, path), /^climb\.igc: IGC, 12 rows over 44 s/);
  await seekTo(page, 22);
  assert.ok(Math.abs(await boxValue(page, 'Tavoran_Landing', 74) - 344) < 1e-6, 'the altitude at 22 s');
}

// The stand's answer for the flight file at `path`, asked for directly.
async function flightAnswer(server, path, name) {
  const response = await fetch(`${server.origin}/api/flight?file=${name}`, { method: 'POST',
    headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/octet-stream' }, body: readFileSync(path) });
  assert.equal(response.status, 200);
  return response.json();
}

// The timeline's legend: each series' label, colour and value shown.
const legend = (page) => page.$$eval('[data-role="timeline"] .u-legend .u-series', (rows) => rows.map((row) => ({
  label: row.querySelector('.u-label').textContent.replace(/:$/, ''),
  colour: getComputedStyle(row.querySelector('.u-marker') ?? row).borderColor,
  value: row.querySelector('.u-value').textContent })));

// Where flight time `t` lies on the chart, in page pixels, at its height's middle.
async function chartPoint(page, t, duration) {
  const over = await page.locator('[data-role="timeline"] .u-over').boundingBox();
  return { x: over.x + (t / duration) * over.width, y: over.y + over.height / 2 };
}

// A flight as a pilot reads it: each series in its unit on an axis of that
// unit, named with it in the legend, in the variable's own colour whatever
// the column order; the units switch (constant) in the legend only; times
// as UTC time of day, local time or time from the start; the climb the
// stand found marked, a click on it seeking there; a drag zooms in, a
// double click out; space plays and pauses, the arrows step.
async function testPilotsView(page, server) {
  const path = join(scratch, 'thermal.igc');
  writeFileSync(path, thermalIgc());
  const answer = await flightAnswer(server, path, 'thermal.igc');
  assert.match(await loadFlight(page, path), /^thermal\.igc: IGC, 241 rows over 240 s/);
  const shown = await legend(page);
  const named = (c) => (c.user_unit ? `${c.name} (${c.user_unit})` : c.name);
  assert.deepEqual(shown.map((s) => s.label), ['time', ...answer.columns.map(named)]);
  for (const label of ['altitude (m)', 'vertical speed (m/s)']) assert.ok(shown.some((s) => s.label === label), label);
  const varying = answer.columns.filter((c) => !c.constant);
  assert.equal(await page.getAttribute('[data-role="timeline"] .chart', 'data-units'),
    ['kt', 'm', 'm/s'].filter((unit) => varying.some((c) => c.user_unit === unit)).join(' '),
    'an axis per unit, left to right kt, m, m/s');
  // At 2 min, half-way up: 2 m/s, 620 m, read at the pointer; the constant one always.
  const at = await chartPoint(page, 120, 240);
  await page.mouse.move(at.x, at.y);
  const pointed = Object.fromEntries((await legend(page)).map((s) => [s.label, s.value]));
  assert.ok(Math.abs(Number(pointed['vertical speed (m/s)']) - 2) < 0.05, `vertical speed ${pointed['vertical speed (m/s)']}`);
  assert.ok(Math.abs(Number(pointed['altitude (m)']) - 620) < 1, `altitude ${pointed['altitude (m)']}`);
  for (const c of answer.columns.filter((c) => c.constant))
    assert.equal(pointed[named(c)], String(c.values[0] * c.user_factor), `${c.name}: its one value`);
  await page.mouse.move(0, 0);

  // Times: UTC on the flight's date, local time (Berlin, summer: UTC+2), from the start.
  assert.equal(await page.inputValue('[data-role="time-mode"]'), 'utc');
  await seekTo(page, 22);
  const clock = () => page.textContent('#flight-time');
  assert.match(await clock(), /^11:47:25 UTC \(22\.0 s of 240 s\)$/);
  for (const [mode, text] of [['local', /^13:47:25 local time/], ['start', /^0:00:22 time from start/], ['utc', /^11:47:25 UTC/]]) {
    await page.selectOption('[data-role="time-mode"]', mode);
    assert.match(await clock(), text, mode);
  }

  // The climbs: marked where the stand found them; a click on one seeks to its start.
  assert.ok(answer.climbs.length >= 1, 'the stand finds the thermal');
  const biggest = answer.climbs.reduce((a, b) => (b.gain_m > a.gain_m ? b : a));
  assert.ok(Math.abs(biggest.gain_m - 240) < 30 && biggest.start < 80 && biggest.end > 160,
    `the thermal, 500 to 740 m from 60 s to 180 s, found as ${JSON.stringify(biggest)}`);
  const marks = await page.$$eval('[data-role="climb"]', (nodes) => nodes.map((n) => [Number(n.dataset.start), Number(n.dataset.end)]));
  assert.deepEqual(marks, answer.climbs.map((c) => [c.start, c.end]));
  const mark = page.locator('[data-role="climb"]').first();
  await afterPanel(page, () => mark.click());
  assert.equal(await playheadTime(page), Number(answer.climbs[0].start.toFixed(3)), 'a click on the mark seeks to the climb');
  // A drag across the chart zooms in: the mark grows; a double click zooms out.
  const wide = (await mark.boundingBox()).width;
  const from = await chartPoint(page, 30, 240), to = await chartPoint(page, 200, 240);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
  await page.waitForTimeout(100);
  const zoomed = (await mark.boundingBox()).width;
  assert.ok(zoomed > wide * 1.3, `zoomed in, the climb's mark grows from ${wide} px to ${zoomed} px`);
  assert.equal(await playheadTime(page), Number(answer.climbs[0].start.toFixed(3)), 'a drag does not seek');
  await page.mouse.dblclick(from.x, from.y);
  await page.waitForTimeout(100);
  assert.ok(Math.abs((await mark.boundingBox()).width - wide) < 1, 'a double click zooms out');

  // Keys: space plays and pauses, the arrows step 1 s, 10 s with Shift.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('[data-role="flight-play"]', (b) => b.dataset.state), 'playing');
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('[data-role="flight-play"]', (b) => b.dataset.state), 'paused');
  await seekTo(page, 100);
  for (const [key, t] of [['ArrowRight', 101], ['Shift+ArrowRight', 111], ['ArrowLeft', 110], ['Shift+ArrowLeft', 100]]) {
    await page.keyboard.press(key);
    assert.equal(await playheadTime(page), t, key);
  }
  assert.ok(await page.$('[data-role="flight-speed"] option[value="120"]'), 'a speed of 120x for long flights');

  // A flight without a date reads from the start only; colours stay with their variables.
  const colours = Object.fromEntries(shown.map((s) => [s.label, s.colour]));
  const reordered = join(scratch, 'reordered.csv');
  writeFileSync(reordered, 'time_s,65,74,335\n0,0,500,2\n10,390,520,2\n');
  assert.match(await loadFlight(page, reordered), /^reordered\.csv/);
  assert.equal(await page.inputValue('[data-role="time-mode"]'), 'start');
  assert.deepEqual(await page.$$eval('[data-role="time-mode"] option:disabled', (o) => o.map((x) => x.value)), ['utc', 'local']);
  for (const s of await legend(page))
    if (s.label !== 'time') assert.equal(s.colour, colours[s.label], `${s.label} keeps its colour`);
}

// On a phone (390 by 844 CSS pixels) the toolbar folds behind its Tools
// button, and the panel and the playhead stay in view together wherever
// the page is scrolled; nothing overflows sideways.
async function testPhone(browser, server) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2 });
  try {
    const page = await context.newPage();
    watch(page);
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    await loadFlight(page, join(source, 'docs', 'serve', 'circuit_profile.csv'));
    const toolbar = await page.locator('.toolbar').boundingBox();
    assert.ok(toolbar.height <= 60, `the folded toolbar takes ${toolbar.height} px`);
    assert.ok(await page.isHidden('[data-role="scale"]'), 'the tools are folded');
    await page.click('[data-role="tools"]');
    assert.ok(await page.isVisible('[data-role="scale"]'), 'Tools shows them');
    await page.click('[data-role="tools"]');
    assert.ok(await page.isHidden('[data-role="scale"]'));
    for (const where of ['top', 'chart', 'cards', 'foot']) {
      await page.evaluate((w) => {
        const y = { top: 0, chart: document.querySelector('[data-role="timeline"]').offsetTop,
          cards: document.querySelector('[data-role="cards"]').offsetTop, foot: document.documentElement.scrollHeight }[w];
        window.scrollTo(0, y);
      }, where);
      for (const role of ['panel-picture', 'playhead']) {
        const box = await page.locator(`[data-role="${role}"]`).boundingBox();
        assert.ok(box && box.y >= 0 && box.y + box.height <= 844 && box.x >= 0 && box.x + box.width <= 390,
          `scrolled to the ${where}: the ${role} in view (${JSON.stringify(box)})`);
      }
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= 390, 'nothing overflows sideways');
    if (shots) await page.screenshot({ path: join(shots, 'stand_panel_phone.png') });
  } finally {
    await context.close();
  }
}

// Records slider and box changes, then plays the recording back as a
// flight: at each time, the same picture as when recorded.
async function testRecorder(page) {
  await page.click('[data-role="record"]');
  const pictures = [];
  const start = Date.now();
  for (const value of [80, 150, 240]) {
    await page.waitForTimeout(400);
    await afterPanel(page, async () => {
      const box = page.locator('[data-gauge="Ostrel_Airspeed"] [data-variable="61"]');
      await box.fill(String(value));
      await box.press('Enter');
    });
    pictures.push({ at: (Date.now() - start) / 1000, value, picture: await panelPixels(page) });
  }
  await page.waitForTimeout(300);
  const download = page.waitForEvent('download');
  await page.click('[data-role="record"]');
  await page.click('[data-role="record-save"]');
  const saved = join(scratch, 'recording.csv');
  await (await download).saveAs(saved);
  const lines = readFileSync(saved, 'utf8').trim().split('\n');
  assert.equal(lines[0], 'time_s,61');
  const rows = lines.slice(1).map((l) => l.split(',').map(Number));
  for (const { value } of pictures) assert.ok(rows.some((r) => r[1] === value), `the recording holds ${value}`);
  for (let i = 1; i < rows.length; ++i) assert.ok(rows[i][0] > rows[i - 1][0], 'times rise');
  assert.match(await loadFlight(page, saved), /^recording\.csv: profile CSV/);
  // Just after each change, as recorded, the same panel.
  for (const { value, picture } of pictures) {
    const at = rows.find((r) => r[1] === value)[0];
    await seekTo(page, at + 0.05);
    assert.equal(await boxValue(page, 'Ostrel_Airspeed', 61), value);
    const d = difference(await panelPixels(page), picture, [0, 0, picture.width, picture.height]);
    assert.equal(d.most, 0, `played back at ${at} s, the panel as recorded with ${value}`);
  }
}

// Seek latency: from a playhead change to the new panel composed, and to the
// next display frame (on screen), with all three gauges following.
async function seekLatency(page) {
  const times = await page.evaluate(async () => {
    const playhead = document.querySelector('[data-role="playhead"]');
    const picture = document.querySelector('[data-role="panel-picture"]');
    const composed = [], onScreen = [];
    for (let i = 0; i < 60; ++i) {
      await new Promise((resolve) => setTimeout(resolve, (i * 7) % 17));
      const done = new Promise((resolve) => new MutationObserver((_, o) => {
        o.disconnect();
        resolve();
      }).observe(picture, { attributes: true, attributeFilter: ['data-frame'] }));
      const start = performance.now();
      playhead.value = String(20 + ((i * 137) % 480));
      playhead.dispatchEvent(new Event('input'));
      await done;
      composed.push(performance.now() - start);
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      onScreen.push(performance.now() - start);
    }
    return { composed, onScreen };
  });
  const at = (list, q) => [...list].sort((a, b) => a - b)[Math.min(list.length - 1, Math.floor(list.length * q))];
  for (const [what, list] of Object.entries(times))
    console.log(`seek (playhead to panel ${what === 'composed' ? 'composed' : 'on screen'}): median ${at(list, 0.5).toFixed(1)} ms, p99 ${at(list, 0.99).toFixed(1)} ms over ${list.length}`);
}

const server = await serve(['--panel', layoutPath]);
const browser = await launchChromium();
await runAndExit(browser, scratch, async () => {
  for (const deviceScaleFactor of screenshot ? [1] : [1, 2]) {
    const context = await browser.newContext({ viewport: { width: 1320, height: 1000 }, deviceScaleFactor, acceptDownloads: true,
      timezoneId: 'Europe/Berlin' });
    const page = await context.newPage();
    page.setDefaultTimeout(30000);
    watch(page);
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready="true"]');
    await page.waitForFunction(() => Number(document.querySelector('[data-role="panel-picture"]')?.dataset.frame) > 0);
    await page.waitForTimeout(300);
    const size = await page.$eval('[data-role="panel-picture"]', (c) => [c.width, c.height, c.getBoundingClientRect().width]);
    assert.deepEqual(size, [layout.size[0] * deviceScaleFactor, layout.size[1] * deviceScaleFactor, layout.size[0]],
      `at ${deviceScaleFactor}x the panel has a pixel for each of the screen's`);
    if (screenshot) {
      await loadFlight(page, join(source, 'docs', 'serve', 'circuit_profile.csv'));
      await seekTo(page, 150);
      await page.screenshot({ path: screenshot, fullPage: true });
    } else if (deviceScaleFactor === 1) {
      await testComposition(page);
      await testClick(page);
      await testRefusals(page, server);
      await testIgc(page);
      await testMapping(page);
      await testFlight(page);
      await testRecorder(page);
      await testPilotsView(page, server);
      await testPhone(browser, server);
      await loadFlight(page, join(source, 'docs', 'serve', 'circuit_profile.csv'));
      await seekLatency(page);
    } else {
      await loadFlight(page, join(source, 'docs', 'serve', 'circuit_profile.csv'));
      await seekTo(page, 150);
    }
    if (shots) await page.screenshot({ path: join(shots, `stand_panel_${deviceScaleFactor}x.png`), fullPage: true });
    await context.close();
  }
  assert.deepEqual(problems, [], 'no script errors on the page');
  console.log('stand panel test passed');
});
