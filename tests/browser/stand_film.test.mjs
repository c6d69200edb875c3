// The stand's Film button in a real browser (headless Chromium, driven by
// playwright-core): gauge-host serve --panel with the example panel; a
// flight loaded in the page is filmed on the stand in the format and part of
// it chosen there, with a progress bar, saved from the page and decoded back
// with ffprobe and ffmpeg (the same frames `gauge-host panel --flight`
// films); a second film is refused while one is being made, and Cancel
// stops it, leaving nothing in the stand's temporary folder.
//
//   node stand_film.test.mjs [--shots DIR]    (screenshots of the toolbar while filming and when done)
//
// Environment: GAUGE_HOST_COMMAND, GAUGE_DIST_DIR, GAUGE_SOURCE_DIR.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { argument, host, launchChromium, runAndExit, serve, writePanelLayout } from './served_stand.mjs';

const shots = argument('--shots');
const scratch = mkdtempSync(join(tmpdir(), 'gauge_stand_film_'));
const problems = [];
const { layoutPath } = writePanelLayout(scratch);
// The stand makes its films in a folder under the system's temporary one:
// here, one of the test's own, to see what is left in it.
const standTemp = join(scratch, 'stand_tmp');
mkdirSync(standTemp);

// 120 s of flight in the stand's profile form: airspeed up, climb rate down.
const flightPath = join(scratch, 'climb.csv');
writeFileSync(flightPath, ['time_s,61,65', ...Array.from({ length: 121 }, (_, t) => `${t},${50 + t / 2},${800 - 10 * t}`)].join('\n') + '\n');

// Each decoded frame's checksum (ffmpeg's framemd5), in order.
function frameSums(film) {
  return execFileSync('ffmpeg', ['-v', 'error', '-i', film, '-f', 'framemd5', '-'], { maxBuffer: 64 << 20 }).toString()
    .split('\n').filter((line) => line && !line.startsWith('#')).map((line) => line.split(',').pop().trim());
}

function probe(film) {
  return execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries',
    'stream=codec_name,width,height,pix_fmt,nb_read_frames', '-of', 'csv=p=0', film]).toString().trim();
}

const api = (page, method, path, body) => page.evaluate(async ({ method, path, body }) => {
  const headers = { Authorization: `Bearer ${localStorage.getItem('gauge-stand-token')}` };
  if (body !== undefined) headers['Content-Type'] = 'application/octet-stream';
  const r = await fetch(path, { method, headers, body });
  return { status: r.status, json: await r.json().catch(() => ({})) };
}, { method, path, body });

// The stand alone gets it (serve spawns at once, with the environment as it is then).
const ownTemp = process.env.TMPDIR;
process.env.TMPDIR = standTemp;
const serving = serve(['--panel', layoutPath]);
if (ownTemp === undefined) delete process.env.TMPDIR;
else process.env.TMPDIR = ownTemp;
const server = await serving;
const browser = await launchChromium();
await runAndExit(browser, scratch, async () => {
  const page = await browser.newPage({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => {
    // The refusals the test asks for show as failed requests.
    if (m.type() === 'error' && !/\b(404|409)\b/.test(m.text())) problems.push(m.text());
  });
  await page.goto(server.url);
  await page.waitForSelector('[data-role="film"]');
  assert.ok(await page.$eval('[data-role="film"]', (b) => b.disabled), 'no film before a flight is loaded');
  await page.setInputFiles('[data-role="flight-file"]', flightPath);
  await page.waitForFunction(() => !document.querySelector('[data-role="film"]').disabled);

  // Two seconds of the flight as QuickTime Animation: 37 frames at 18 a second.
  await page.selectOption('[data-role="film-format"]', 'mov');
  await page.fill('[data-role="film-from"]', '10');
  await page.fill('[data-role="film-to"]', '12');
  await page.click('[data-role="film"]');
  await page.waitForSelector('[data-role="film-download"]:not([hidden])', { timeout: 120000 });
  assert.ok(await page.$eval('[data-role="film-progress"]', (p) => p.hidden && p.value === 37 && p.max === 37),
    'the progress bar reached the last frame and went');
  if (shots) await page.screenshot({ path: join(shots, 'film_done.png'), clip: { x: 0, y: 0, width: 1280, height: 120 } });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-role="film-download"]')]);
  assert.equal(download.suggestedFilename(), 'climb.mov');
  const saved = join(scratch, 'saved.mov');
  await download.saveAs(saved);
  assert.equal(probe(saved), 'qtrle,984,380,argb,37');
  const command = join(scratch, 'command.mov');
  execFileSync(host, ['panel', layoutPath, '--flight', flightPath, '--from', '10', '--to', '12', '-o', command]);
  assert.deepEqual(frameSums(saved), frameSums(command), 'the stand films what gauge-host panel films');
  assert.deepEqual(readdirSync(standTemp).length, 1, 'the finished film is kept, in one folder');

  // The whole flight as VP9: one film at a time, then cancelled.
  await page.selectOption('[data-role="film-format"]', 'webm');
  await page.fill('[data-role="film-from"]', '');
  await page.fill('[data-role="film-to"]', '');
  await page.click('[data-role="film"]');
  await page.waitForFunction(() => Number(document.querySelector('[data-role="film-progress"]').value) > 3);
  if (shots) await page.screenshot({ path: join(shots, 'film_making.png'), clip: { x: 0, y: 0, width: 1280, height: 120 } });
  assert.deepEqual(await page.$eval('[data-role="film-progress"]', (p) => [p.hidden, p.max]), [false, 2161]);
  assert.ok(await page.$eval('[data-role="film"]', (b) => b.disabled), 'Film waits while a film is being made');
  const second = await api(page, 'POST', '/api/film?format=mov', 'time_s,61\n0,50\n1,60\n');
  assert.equal(second.status, 409);
  assert.match(second.json.error, /^a film is being made \(frame \d+ of 2161\)/);
  await page.click('[data-role="film-cancel"]');
  await page.waitForFunction(() => document.querySelector('[data-role="film-status"]').textContent === 'cancelled, nothing kept');
  assert.ok(await page.$eval('[data-role="film-progress"]', (p) => p.hidden));
  assert.equal((await api(page, 'GET', '/api/film')).json.state, 'cancelled');
  assert.equal((await api(page, 'GET', '/api/film/file')).status, 404);
  assert.deepEqual(readdirSync(standTemp), [], 'a cancelled film leaves nothing');
  assert.deepEqual(problems, []);
  console.log('stand film test: ok');
});
