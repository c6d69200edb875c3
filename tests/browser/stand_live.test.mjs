// The stand following a live feed in a real browser (headless Chromium,
// playwright-core). gauge-host serve --panel --live nmea+udp://:PORT runs the
// three shipped gauges; the test sends NMEA sentences it writes by hand to
// that loopback port and checks: the live badge (source, rate, age, stale),
// the cards and the panel following the feed, Pause, a value set by hand
// holding until "Follow live", the timeline, the recorder; /panel and
// /gauge/NAME fitted to a phone-sized window at its pixel ratio, with the
// badge, their clicks reaching the knobs; a flood of 100,000 datagrams in
// 2 s that neither grows the stand's memory past idle + 64 MB nor stalls the
// page, the latest value winning and the coalesced ones counted. Prints the
// latency from a datagram's arrival to the new picture on screen at 20 Hz
// (measured, not asserted; scripts/bench_stand.sh reruns it).
//
//   node stand_live.test.mjs                       the test
//   node stand_live.test.mjs --shots DIR           the test, and screenshots in DIR
//   node stand_live.test.mjs --screenshot OUT.png  the README's picture: /panel on a phone
//
// Environment: GAUGE_HOST_COMMAND, GAUGE_DIST_DIR, GAUGE_SOURCE_DIR.
import dgram from 'node:dgram';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { argument, launchChromium, serve, writePanelLayout, runAndExit } from './served_stand.mjs';

const shots = argument('--shots');
const screenshot = argument('--screenshot');
const scratch = mkdtempSync(join(tmpdir(), 'gauge_stand_live_'));
const problems = [];
const { layoutPath } = writePanelLayout(scratch);

// `$BODY*HH`: HH the XOR of the body's bytes, as a device writes it.
function sentence(body) {
  let sum = 0;
  for (const c of body) sum ^= c.charCodeAt(0);
  return `$${body}*${sum.toString(16).toUpperCase().padStart(2, '0')}\r\n`;
}
// A variometer's sentences: IAS in km/h, baro altitude in m, vario in m/s.
const lxwp0 = (kmh, metres, vario) => sentence(`LXWP0,Y,${kmh},${metres},${vario},,,,,,90,180,10`);
const kmh = (knots) => knots * 1.852;

async function freePort() {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const { port } = socket.address();
  await new Promise((resolve) => socket.close(resolve));
  return port;
}

function watch(page) {
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
  });
}

const residentKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

// The stand's live state, as the page asks for it.
async function liveState(server) {
  const response = await fetch(`${server.origin}/api/live`, { headers: { Authorization: `Bearer ${server.token}` } });
  return response.json();
}

// Sends `text` until the stand's state says `ready(state)` (a datagram may
// come before the page asks; loopback drops none, but the first may race the bind).
async function feed(udp, port, text, server, ready) {
  for (let i = 0; i < 100; ++i) {
    udp.send(text, port, '127.0.0.1');
    await new Promise((resolve) => setTimeout(resolve, 50));
    const state = await liveState(server);
    if (ready(state)) return state;
  }
  throw new Error(`the stand did not take ${JSON.stringify(text)}`);
}

const boxValue = (page, name, id) => page.$eval(`[data-gauge="${name}"] [data-variable="${id}"]`, (b) => Number(b.value));
const badge = (page) => page.textContent('[data-role="live-status"]');

async function testFollowing(page, server, udp, port) {
  const state = await feed(udp, port, lxwp0(kmh(120), 1500, 1.5), server, (s) => s.variables['61']);
  assert.equal(state.variables['61'].source, 'LXWP0 IAS');
  await page.waitForFunction(() => Number(document.querySelector('[data-gauge="Ostrel_Airspeed"] [data-variable="61"]').value) > 119.99);
  assert.ok(Math.abs(await boxValue(page, 'Ostrel_Airspeed', '61') - 120) < 1e-6, 'the airspeed card shows the feed\'s IAS');
  assert.equal(await boxValue(page, 'Tavoran_Landing', '74'), 1500, 'the altimeter shows the baro altitude');
  assert.equal(await boxValue(page, 'Velkor_Climb', '65'), 1.5 * 195, 'the climb gauge shows the vario at 195 units per m/s');
  const text = await badge(page);
  assert.ok(text.startsWith(`live nmea+udp://:${port} · `) && / s ago/.test(text) && !text.includes('stale'), `the badge: ${text}`);
  // Nothing for 3 s: stale, the values held.
  await page.waitForFunction(() => document.querySelector('[data-role="live-status"]').textContent.includes('stale'), null, { timeout: 6000 });
  assert.ok(Math.abs(await boxValue(page, 'Ostrel_Airspeed', '61') - 120) < 1e-6, 'a stale value is held');
  assert.ok(await page.$('[data-role="live-timeline"] canvas'), 'the timeline plots the feed');
}

async function testPauseAndOverride(page, server, udp, port) {
  await page.click('[data-role="live-pause"]');
  await page.waitForFunction(() => document.querySelector('[data-role="live-status"]').textContent.includes('paused'));
  const frame = await page.$eval('[data-gauge="Ostrel_Airspeed"] [data-role="picture"]', (c) => c.dataset.frame);
  await feed(udp, port, lxwp0(kmh(90), 1500, 1.5), server, (s) => Math.abs(s.variables['61'].value - 90) < 1e-9);
  await page.waitForTimeout(300);
  assert.equal(await page.$eval('[data-gauge="Ostrel_Airspeed"] [data-role="picture"]', (c) => c.dataset.frame), frame,
    'paused: the picture holds while the feed is read');
  await page.click('[data-role="live-pause"]');
  await page.waitForFunction(() => Math.abs(Number(document.querySelector('[data-gauge="Ostrel_Airspeed"] [data-variable="61"]').value) - 90) < 1e-6);
  // By hand: 200 knots holds against the feed until Follow live.
  const box = '[data-gauge="Ostrel_Airspeed"] [data-variable="61"]';
  await page.fill(box, '200');
  await page.press(box, 'Enter');
  await page.waitForFunction(() => !document.querySelector('[data-role="live-follow"]').disabled);
  await page.focus('[data-role="live-follow"]');
  await feed(udp, port, lxwp0(kmh(95), 1510, 1), server, (s) => Math.abs(s.variables['61'].value - 95) < 1e-9);
  await page.waitForFunction(() => Number(document.querySelector('[data-gauge="Tavoran_Landing"] [data-variable="74"]').value) === 1510);
  assert.equal(await boxValue(page, 'Ostrel_Airspeed', '61'), 200, 'a value set by hand overrides the feed');
  await page.click('[data-role="live-follow"]');
  await page.waitForFunction(() => Math.abs(Number(document.querySelector('[data-gauge="Ostrel_Airspeed"] [data-variable="61"]').value) - 95) < 1e-6);
  assert.ok(await page.$eval('[data-role="live-follow"]', (b) => b.disabled), 'following the feed again');
}

async function testRecorder(page, server, udp, port) {
  await page.click('[data-role="record"]');
  for (const knots of [100, 110, 120]) {
    await feed(udp, port, lxwp0(kmh(knots), 1600, 2), server, (s) => Math.abs(s.variables['61'].value - knots) < 1e-9);
    await page.waitForTimeout(100);
  }
  await page.click('[data-role="record"]');
  const download = page.waitForEvent('download');
  await page.click('[data-role="record-save"]');
  const saved = join(scratch, 'recording.csv');
  await (await download).saveAs(saved);
  const csv = readFileSync(saved, 'utf8');
  const rows = csv.trim().split('\n').map((line) => line.split(','));
  const column = rows[0].indexOf('61');
  assert.ok(column > 0, `the recording holds the airspeed: ${rows[0]}`);
  const speeds = rows.slice(1).map((row) => Math.round(Number(row[column]) * 1e6) / 1e6);
  for (const knots of [100, 110, 120]) assert.ok(speeds.includes(knots), `the recording holds ${knots} knots: ${speeds}`);
}

// The README's picture: /panel on a phone held sideways, at twice its CSS pixels.
async function phoneScreenshot(browser, server) {
  const context = await browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 2 });
  const page = await context.newPage();
  watch(page);
  await page.goto(`${server.origin}/panel#token=${server.token}`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => Number(document.querySelector('[data-role="screen"]').dataset.frame) > 0);
  await page.waitForFunction(() => /· [1-9][0-9.]*\/s ·/.test(document.querySelector('[data-role="live-status"]').textContent));
  await page.screenshot({ path: screenshot });
  await context.close();
}

// A screen of its own at a phone's size and pixel ratio: fitted, no scroll
// bars, the badge; a tap on the altimeter's knob reaches it.
async function testScreens(browser, server) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true });
  const page = await context.newPage();
  watch(page);
  await page.goto(`${server.origin}/panel#token=${server.token}`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => Number(document.querySelector('[data-role="screen"]').dataset.frame) > 0);
  const fit = await page.$eval('[data-role="screen"]', (c) => {
    const r = c.getBoundingClientRect();
    return { width: r.width, height: r.height, pixels: c.width, scrollWidth: document.documentElement.scrollWidth,
      scrollHeight: document.documentElement.scrollHeight };
  });
  assert.ok(Math.abs(fit.width - 390) < 1, `the panel takes the window's width: ${fit.width}`);
  assert.ok(Math.abs(fit.height - 390 * 380 / 984) < 1, 'at the panel\'s aspect');
  assert.equal(fit.pixels, Math.round(fit.width * 3), 'a canvas pixel for each of the screen\'s');
  assert.ok(fit.scrollWidth <= 390 && fit.scrollHeight <= 844, 'no scroll bars');
  assert.ok((await badge(page)).startsWith('live nmea+udp://'), 'the badge is on /panel');
  if (shots) await page.screenshot({ path: join(shots, 'live_panel_phone.png') });
  // The altimeter's knob: the landing module's first area, in its own pixels.
  const landing = (await (await fetch(`${server.origin}/api/modules/Tavoran_Landing`, {
    headers: { Authorization: `Bearer ${server.token}` } })).json());
  const { x: ax, y: ay, width: aw, height: ah } = landing.areas.find((a) => a.events?.length).box;
  const scale = fit.width / 984;
  const events = landing.events.length;
  await page.tap('[data-role="screen"]', { position: { x: (332 + (ax + aw / 2) * 300 / landing.width) * scale,
    y: (23 + (ay + ah / 2) * 300 / landing.width) * scale } });
  await page.waitForFunction(() => Number(document.querySelector('[data-role="screen"]').dataset.clicks) > 0);
  const after = await (await fetch(`${server.origin}/api/modules/Tavoran_Landing`, {
    headers: { Authorization: `Bearer ${server.token}` } })).json();
  assert.ok(after.events.length > events, 'a tap on /panel reaches the altimeter\'s knob');
  // One gauge alone, in a landscape window.
  await page.setViewportSize({ width: 844, height: 390 });
  await page.goto(`${server.origin}/gauge/Velkor_Climb`);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => Number(document.querySelector('[data-role="screen"]').dataset.frame) > 0);
  const gauge = await page.$eval('[data-role="screen"]', (c) => c.getBoundingClientRect().height);
  assert.ok(Math.abs(gauge - 390) < 1, `the gauge takes the window's height: ${gauge}`);
  assert.ok((await badge(page)).startsWith('live nmea+udp://'), 'the badge is on /gauge/NAME');
  if (shots) await page.screenshot({ path: join(shots, 'live_gauge_landscape.png') });
  await context.close();
}

// 100,000 datagrams in 2 s: memory within idle + 64 MB, the page goes on
// drawing, the last value wins and the rest are counted as coalesced.
async function testFlood(page, server, udp, port) {
  const idle = residentKb(server.pid);
  const framesBefore = await page.$eval('[data-gauge="Ostrel_Airspeed"] [data-role="picture"]', (c) => Number(c.dataset.frame));
  let peak = idle;
  const start = performance.now();
  for (let i = 0; i < 100000; ++i) {
    udp.send(lxwp0(kmh(60 + (i % 100)), 1000 + (i % 500), 0.5), port, '127.0.0.1');
    if (i % 2000 === 1999) {
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + (i + 1) * 0.02 - performance.now())));
      peak = Math.max(peak, residentKb(server.pid));
    }
  }
  const last = await feed(udp, port, lxwp0(kmh(77), 1234, -1), server, (s) => s.variables['74'].value === 1234);
  await page.waitForFunction(() => Number(document.querySelector('[data-gauge="Tavoran_Landing"] [data-variable="74"]').value) === 1234);
  const framesAfter = await page.$eval('[data-gauge="Ostrel_Airspeed"] [data-role="picture"]', (c) => Number(c.dataset.frame));
  const seconds = (performance.now() - start) / 1000;
  console.log(`flood: 100,000 datagrams in ${seconds.toFixed(1)} s; ${last.sentences} read, ${last.coalesced} coalesced; ` +
    `memory ${Math.round(idle / 1024)} MB idle, ${Math.round(peak / 1024)} MB at most; ${framesAfter - framesBefore} pictures on the page`);
  if (process.env.GAUGE_SANITIZED !== '1')  // a sanitized host holds freed memory in quarantine
    assert.ok(peak - idle < 64 * 1024, `memory within idle + 64 MB: ${idle} kB idle, ${peak} kB at most`);
  assert.ok(last.coalesced > 1000, `the values between updates are counted as coalesced: ${last.coalesced}`);
  assert.ok(framesAfter - framesBefore >= 10, `the page went on drawing: ${framesAfter - framesBefore} pictures`);
}

// From a datagram's sending to the card's new picture on the page, at 20 a second.
async function latency(page, udp, port) {
  const times = [];
  for (let i = 0; i < 100; ++i) {
    const altitude = 2000 + i;
    // The moment the altimeter's card draws the picture of this value, on
    // this machine's clock as node reads it (time origin plus now), so that
    // neither this test's polling nor the browser's protocol is counted.
    await page.evaluate((a) => {
      window.drawnAt = null;
      const node = document.querySelector('[data-gauge="Tavoran_Landing"]');
      const drawn = ({ detail }) => {
        if (detail.variables?.find((v) => v.id === 74)?.host_value !== a) return;
        window.drawnAt = performance.timeOrigin + performance.now();
        node.removeEventListener('gauge-frame', drawn);
      };
      node.addEventListener('gauge-frame', drawn);
    }, altitude);
    const start = performance.now();
    udp.send(lxwp0(kmh(80), altitude, 0), port, '127.0.0.1');
    const drawnAt = await (await page.waitForFunction(() => window.drawnAt, null, { polling: 'raf' })).jsonValue();
    times.push(drawnAt - (performance.timeOrigin + start));
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, 50 - (performance.now() - start))));
  }
  const at = (q) => [...times].sort((a, b) => a - b)[Math.min(times.length - 1, Math.floor(times.length * q))];
  console.log(`latency (datagram to the card's new picture, 20 Hz): median ${at(0.5).toFixed(1)} ms, p99 ${at(0.99).toFixed(1)} ms over ${times.length}`);
}

const port = screenshot ? 10110 : await freePort();  // the picture shows NMEA's usual port
const server = await serve(['--panel', layoutPath, '--live', `nmea+udp://:${port}`]);
const udp = dgram.createSocket('udp4');
const browser = await launchChromium();
await runAndExit(browser, scratch, async () => {
  try {
    if (screenshot) {
      await feed(udp, port, lxwp0(kmh(85), 620, 1.8), server, (s) => s.variables['61']);
      const sending = setInterval(() => udp.send(lxwp0(kmh(85), 620, 1.8), port, '127.0.0.1'), 100);
      await phoneScreenshot(browser, server);
      clearInterval(sending);
    } else {
      const context = await browser.newContext({ viewport: { width: 1320, height: 1000 }, acceptDownloads: true });
      const page = await context.newPage();
      page.setDefaultTimeout(30000);
      watch(page);
      await page.goto(server.url);
      await page.waitForSelector('body[data-ready="true"]');
      await page.waitForSelector('[data-role="live-status"]');
      await testFollowing(page, server, udp, port);
      await testPauseAndOverride(page, server, udp, port);
      await testRecorder(page, server, udp, port);
      await testScreens(browser, server);
      await testFlood(page, server, udp, port);
      await latency(page, udp, port);
      if (shots) await page.screenshot({ path: join(shots, 'live_page.png'), fullPage: true });
      await context.close();
    }
    assert.deepEqual(problems, [], 'no script errors on the page');
    console.log('stand live test passed');
  } finally {
    udp.close();
  }
});
