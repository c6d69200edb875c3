// The stand's reload and restart in a real browser (headless Chromium from
// Debian, driven by playwright-core). gauge-host serve --watch runs a copy
// of the shipped climb indicator, the airspeed indicator and the loop
// fixture. Replacing the copy with a new build redraws its card in place,
// "reloaded HH:MM:SS", the value set kept and the picture gauge-host render
// draws for it, while the page, its token and the other cards stay as they
// were; a file half written shows the load error on the card and the last
// good build goes on; the loop fixture, stopped by a value that never
// returns, is started again from its card's Restart button with the value
// it had before. Prints the time from a new build in place to its card
// saying so (measured, not asserted; scripts/bench_stand.sh reruns it).
//
//   node stand_reload.test.mjs             the test
//   node stand_reload.test.mjs --shots DIR the test, and screenshots of the reloaded and the restarted card in DIR
//
// Environment: GAUGE_HOST_COMMAND, GAUGE_DIST_DIR, GAUGE_FIXTURE_DIR, GAUGE_MODULE_BUILD_DIR.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { decodePng, samePixels } from './png.mjs';
import { argument, launchChromium, serve, runAndExit } from './served_stand.mjs';

const host = process.env.GAUGE_HOST_COMMAND;
const dist = process.env.GAUGE_DIST_DIR;
const fixtures = process.env.GAUGE_FIXTURE_DIR;
const builds = process.env.GAUGE_MODULE_BUILD_DIR;
const shots = argument('--shots');
const scratch = mkdtempSync(join(tmpdir(), 'gauge_stand_reload_'));
const problems = [];
let server = null;

const card = (name) => `[data-gauge="${name}"]`;
const climb = join(scratch, 'Climb.gau');

function watch(page) {
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => {
    // The loop fixture's refusal shows as a failed request.
    if (m.type() === 'error' && !/\b409\b/.test(m.text())) problems.push(m.text());
  });
}

// A new build put in place as a build tool does: written beside, renamed over.
function replace(target, build) {
  copyFileSync(build, `${target}.new`);
  renameSync(`${target}.new`, target);
}

function rendered(module, settings) {
  const out = join(scratch, `render_${Object.values(settings).join('_')}.png`);
  const sets = Object.entries(settings).flatMap(([id, v]) => ['--set', `${id}=${v}`]);
  execFileSync(host, ['render', module, ...sets, '-o', out]);
  return decodePng(readFileSync(out));
}

// The pixels the card drew last (straight RGBA, as they came).
async function shown(page, name) {
  const { width, height, drawn } = await page.$eval(`${card(name)} [data-role="picture"]`, (canvas) => {
    let text = '';
    const bytes = canvas.pixels.data;
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, drawn: btoa(text) };
  });
  return { width, height, rgba: Buffer.from(drawn, 'base64') };
}

async function setThroughBox(page, name, id, value) {
  const box = page.locator(`${card(name)} [data-variable="${id}"]`);
  await box.fill(String(value));
  await box.press('Enter');
}

async function boxValue(page, name, id) {
  return Number(await page.locator(`${card(name)} [data-variable="${id}"]`).inputValue());
}

async function test(page) {
  // Marks on the page and on the airspeed card's node: a page loaded again,
  // or a card made again, would lose them.
  await page.evaluate((selector) => {
    window.sameDocument = true;
    document.querySelector(selector).sameNode = true;
  }, card('Ostrel_Airspeed'));
  await setThroughBox(page, 'Climb', 65, 1950);
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 120);
  await page.waitForFunction((selector) => document.querySelector(selector).value === '120',
    `${card('Ostrel_Airspeed')} [data-variable="61"]`);

  // The unstripped build of the same gauge in place of the copy.
  const replaced = Date.now();
  replace(climb, join(builds, 'climb', 'Velkor_Climb.gau'));
  const status = page.locator(`${card('Climb')} [data-role="build-status"]`);
  await page.waitForFunction((selector) => /^reloaded \d\d:\d\d:\d\d$/.test(document.querySelector(selector).textContent),
    `${card('Climb')} [data-role="build-status"]`, { polling: 20 });
  console.log(`reload: from the new build in place to its card saying so: ${Date.now() - replaced} ms`);
  assert.ok(await page.evaluate(() => window.sameDocument), 'the page was not loaded again');
  assert.ok(await page.$eval(card('Ostrel_Airspeed'), (node) => node.sameNode), 'the other card was not made again');
  assert.equal(await page.locator('[data-role="banner"]').isHidden(), true, 'the token still holds');
  assert.equal(await boxValue(page, 'Climb', 65), 1950, 'the value set is kept');
  assert.equal(await boxValue(page, 'Ostrel_Airspeed', 61), 120);
  const expected = rendered(join(dist, 'Velkor_Climb.gau'), { 65: 1950 });
  await page.waitForFunction((selector) => document.querySelector(selector)?.pixels, `${card('Climb')} [data-role="picture"]`);
  assert.ok(samePixels(await shown(page, 'Climb'), expected), 'the reloaded card draws the value kept');
  if (shots) await page.locator(card('Climb')).screenshot({ path: join(shots, 'reloaded.png') });

  // Half a file: the card says why it was not loaded; the build before goes on.
  const whole = readFileSync(join(dist, 'Velkor_Climb.gau'));
  writeFileSync(climb, whole.subarray(0, whole.length >> 1));
  await page.waitForFunction((selector) => /^new build not loaded: truncated file/.test(document.querySelector(selector).textContent),
    `${card('Climb')} [data-role="build-status"]`);
  assert.match(await status.getAttribute('class'), /warning/);
  await setThroughBox(page, 'Climb', 65, 0);
  const atZero = rendered(join(dist, 'Velkor_Climb.gau'), { 65: 0 });
  let answered = false;
  for (const end = Date.now() + 5000; !answered && Date.now() < end; await page.waitForTimeout(50))
    answered = samePixels(await shown(page, 'Climb'), atZero);
  assert.ok(answered, 'the last good build still answers');

  // The loop fixture: a value that never returns stops its card; Restart
  // starts it again with the value before.
  await setThroughBox(page, 'LoopFixture', 59, 0.5);
  await page.waitForFunction((selector) => document.querySelector(selector).closest('.card').dataset.cycles > 2,
    `${card('LoopFixture')} [data-variable="59"]`);
  await setThroughBox(page, 'LoopFixture', 59, 3);
  await page.waitForSelector(`${card('LoopFixture')}.stopped`);
  const error = await page.locator(`${card('LoopFixture')} [data-role="error"]`).textContent();
  assert.match(error, /ran away/);
  assert.match(error, /FaultNeedleValue/);
  assert.match(error, /variable 59 = 3/);
  const restart = page.locator(`${card('LoopFixture')} [data-role="restart"]`);
  assert.ok(await restart.isVisible() && await restart.isEnabled(), 'a stopped card offers a restart');
  await restart.click();
  await page.waitForFunction((selector) => {
    const node = document.querySelector(selector);
    return node && !node.classList.contains('stopped') &&
      /^restarted \d\d:\d\d:\d\d$/.test(node.querySelector('[data-role="build-status"]').textContent);
  }, card('LoopFixture'));
  assert.equal(await boxValue(page, 'LoopFixture', 59), 0.5, 'restarted with the value before the fault');
  assert.equal(await page.locator(`${card('LoopFixture')} [data-role="restart"]`).isHidden(), true);
  assert.equal(await page.locator(`${card('LoopFixture')} [data-variable="59"]`).isEnabled(), true);
  if (shots) await page.screenshot({ path: join(shots, 'restarted.png'), fullPage: true });
}

copyFileSync(join(dist, 'Velkor_Climb.gau'), climb);
const browser = await launchChromium();
await runAndExit(browser, scratch, async () => {
  server = await serve([climb, join(dist, 'Ostrel_Airspeed.gau'), join(fixtures, 'LoopFixture.gau'), '--watch']);
  const page = await (await browser.newContext({ viewport: { width: 1320, height: 900 } })).newPage();
  page.setDefaultTimeout(30000);
  watch(page);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  await test(page);
  assert.deepEqual(problems, [], 'no script errors on the page');
});
