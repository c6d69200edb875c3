// The live test stand's page in a real browser: headless Chromium from Debian,
// driven by playwright-core. gauge-host serve runs the three shipped gauges
// and the hostile fixture; the page must show a card for each, draw 120 kt
// with the very pixels gauge-host render draws, name each variable and unit
// and offer the units switch as a choice, show the readout's spaces, pass
// both knob halves' events to the log with the area that sent each, play
// the example profile as a flight, Play pressed at once after loading it
// (pause, resume, speed, never together with a sweep of the same variable), outline and list the click areas with a pointer
// over them, draw sharp pictures on a 2x screen, show the faulting
// fixture's error on its own card while the others go on, and when the
// server stops, say so once, stop playing, ask again once a second and
// recover when a server answers. The run's token stays with the stand: no
// cookie, nothing sent to another server on this machine, a bare address
// says where the token is; and a flood of connections that never read
// does not cut the page off. Prints the latency from a number-box change to the new picture on
// screen, and how many updates come late with three gauges driven at 60 a
// second (measured, not asserted; scripts/bench_stand.sh reruns them).
//
//   node stand_page.test.mjs                      the test
//   node stand_page.test.mjs --screenshot OUT.png the README's screenshot (shipped gauges, profile played),
//                                                 and beside it OUT.json: each card's variables in order,
//                                                 which the test holds the page to (scripts/stand_screenshot.sh)
//
// Environment: GAUGE_HOST_COMMAND, GAUGE_DIST_DIR, GAUGE_FIXTURE_DIR, GAUGE_SOURCE_DIR.
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { decodePng, samePixels } from './png.mjs';
import { launchChromium, serve, runAndExit } from './served_stand.mjs';

const host = process.env.GAUGE_HOST_COMMAND;
const dist = process.env.GAUGE_DIST_DIR;
const fixtures = process.env.GAUGE_FIXTURE_DIR;
const source = process.env.GAUGE_SOURCE_DIR;
const profilePath = join(source, 'docs', 'serve', 'circuit_profile.csv');
// The shipped modules' file stems, from the list scripts/build_modules.sh writes beside them.
const shipped = readFileSync(join(dist, 'modules.txt'), 'utf8').trim().split('\n').map((line) => line.split(' ')[1]);
const screenshotAt = process.argv.indexOf('--screenshot');
const screenshot = screenshotAt > 0 ? process.argv[screenshotAt + 1] : null;
const scratch = mkdtempSync(join(tmpdir(), 'gauge_stand_page_'));
let losingConnection = false;  // the server is stopped on purpose: failed requests are expected
let refusingFlight = false;  // a flight the stand refuses is sent on purpose
const problems = [];  // script errors on the pages

// Collects the page's script errors (a CSP violation is one).
function watch(page) {
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => {
    const expected = /409/.test(m.text()) || (losingConnection && /ERR_CONNECTION_REFUSED|401/.test(m.text())) ||
      (refusingFlight && /400/.test(m.text()));
    if (m.type() === 'error' && !expected) problems.push(m.text());
  });
}

// What gauge-host render draws for these settings, decoded.
function rendered(module, settings, extra = []) {
  const out = join(scratch, `${module}_${Object.values(settings).join('_')}${extra.join('')}.png`);
  const sets = Object.entries(settings).flatMap(([id, v]) => ['--set', `${id}=${v}`]);
  execFileSync(host, ['render', join(dist, `${module}.gau`), ...sets, '-o', out, ...extra]);
  return decodePng(readFileSync(out));
}

const card = (name) => `[data-gauge="${name}"]`;

// The picture the card shows now: the pixels it drew (straight RGBA, as
// they came), checked against what its canvas shows. The canvas stores
// pixels premultiplied by their alpha in 8 bits, so a partly transparent
// one reads back within that rounding; every other one reads back exact.
async function shown(page, name) {
  const { width, height, drawn, screen } = await page.$eval(`${card(name)} [data-role="picture"]`, (canvas) => {
    const base64 = (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };
    return { width: canvas.width, height: canvas.height, drawn: base64(canvas.pixels.data),
      screen: base64(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data) };
  });
  const picture = { width, height, rgba: Buffer.from(drawn, 'base64') };
  const onScreen = Buffer.from(screen, 'base64');
  assert.equal(onScreen.length, picture.rgba.length, `${name}: the canvas has the picture's size`);
  for (let i = 0; i < onScreen.length; i += 4) {
    const alpha = picture.rgba[i + 3];
    const slack = alpha === 0 || alpha === 255 ? 0 : Math.ceil(255 / alpha);
    for (let c = 0; c < 4; ++c) {
      if (Math.abs(onScreen[i + c] - picture.rgba[i + c]) > (c === 3 ? 0 : slack))
        assert.fail(`${name}: canvas pixel ${i / 4} shows ${onScreen.subarray(i, i + 4).join()} for ${picture.rgba.subarray(i, i + 4).join()}`);
    }
  }
  return picture;
}

// Sets a variable through its number box, as a user does, and waits for
// the card's next picture.
async function setThroughBox(page, name, id, value) {
  const box = page.locator(`${card(name)} [data-variable="${id}"]`);
  await afterFrame(page, name, async () => {
    await box.fill(String(value));
    await box.press('Enter');
  });
}

// Does `action` and waits for the card's next picture.
async function afterFrame(page, name, action) {
  const frame = page.$eval(card(name), (node) => new Promise((resolve) =>
    node.addEventListener('gauge-frame', () => resolve(), { once: true })));
  await action();
  await frame;
}

// Waits until the card has drawn a picture after picture number `before` (a view change).
async function nextPicture(page, name, before) {
  await page.waitForFunction(([selector, frame]) => document.querySelector(selector).dataset.frame !== frame,
    [`${card(name)} [data-role="picture"]`, before]);
}

// Waits (a few seconds at most) until the card shows `expected`.
async function untilShownAs(page, name, expected, what) {
  for (const end = Date.now() + 5000; Date.now() < end; await page.waitForTimeout(50))
    if (samePixels(await shown(page, name), expected)) return;
  assert.fail(what);
}

const pictureFrame = (page, name) => page.$eval(`${card(name)} [data-role="picture"]`, (c) => c.dataset.frame);

// Latency from a number-box change to the new picture drawn on the card's
// canvas, and to the first display frame after that (on screen), in the page.
async function latency(page, name, id, values) {
  return page.$eval(card(name), async (node, [id, values]) => {
    const box = node.querySelector(`[data-variable="${id}"]`);
    const drawn = [], onScreen = [];
    for (const [i, value] of values.entries()) {
      // A change comes at any moment of a display frame, as a user's does.
      await new Promise((resolve) => setTimeout(resolve, (i * 7) % 17));
      const done = new Promise((resolve) => node.addEventListener('gauge-frame', resolve, { once: true }));
      const start = performance.now();
      box.value = String(value);
      box.dispatchEvent(new Event('change'));
      await done;
      drawn.push(performance.now() - start);
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      onScreen.push(performance.now() - start);
    }
    return { drawn, onScreen };
  }, [id, values]);
}

// Three gauges driven together, a new value for each through its slider
// on every animation frame (60 a second) for `seconds`: an update is late
// when its picture was not drawn before the next frame began (a value
// that a newer one replaced while waiting was never drawn: late too).
async function together(page, drives, seconds) {
  return page.evaluate(async ([drives, seconds]) => {
    const runs = drives.map(({ name, id }) => {
      const node = document.querySelector(`[data-gauge="${name}"]`);
      const run = { name, slider: node.querySelector(`[data-slider="${id}"]`), id: String(id), ticks: [], drawn: new Map() };
      node.addEventListener('gauge-frame', (event) => {
        const v = event.detail.variables.find((x) => String(x.id) === run.id);
        if (v && !run.drawn.has(v.host_value)) run.drawn.set(v.host_value, performance.now());
      });
      return run;
    });
    const frameStarts = [];
    await new Promise((resolve) => {
      const end = performance.now() + seconds * 1000;
      const tick = (now) => {
        frameStarts.push(performance.now());
        if (now >= end) return resolve();
        const i = frameStarts.length;
        for (const run of runs) {
          const lo = Number(run.slider.min), hi = Number(run.slider.max);
          run.slider.value = lo + (hi - lo) * (((i * 37) % 1000) + 0.5) / 1000;
          run.ticks.push({ value: Number(run.slider.value), frame: frameStarts.length - 1 });
          run.slider.dispatchEvent(new Event('input'));
        }
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await new Promise((resolve) => setTimeout(resolve, 300));
    const updates = runs.reduce((n, run) => n + run.ticks.length, 0);
    let late = 0, never = 0;
    const waits = [];
    for (const run of runs) {
      for (const { value, frame } of run.ticks) {
        const at = run.drawn.get(value);
        if (at === undefined || at > frameStarts[frame + 1]) ++late;
        if (at === undefined) ++never;
        if (at !== undefined) waits.push(at - frameStarts[frame]);
      }
    }
    const frames = frameStarts.length - 1;
    return { updates, late, never, frames, rate: frames / seconds, waits };
  }, [drives, seconds]);
}

function spread(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
  return { median: at(0.5), p99: at(0.99), max: sorted[sorted.length - 1] };
}

const playState = (page, selector) => page.$eval(selector, (button) => button.dataset.state);
const landing = `${card('Tavoran_Landing')} [data-role="picture"]`;

// Each variable as the host's table names it, with its unit and the range
// the API offers; each result with its unit.
async function namesAndUnits(page) {
  const expected = [
    ['Ostrel_Airspeed', 61, 'airspeed (61)', 'knots', ['0', '410']],
    ['Tavoran_Landing', 74, 'altitude (74)', 'metres when 335 is 2, else feet', ['0', '10000']],
    ['Tavoran_Landing', 75, 'readout number (75)', null, ['-999', '9999']],
    ['Tavoran_Landing', 335, 'altitude units (335)', null, null],
    ['Velkor_Climb', 65, 'vertical speed (65)', '195 units per m/s', ['-5850', '5850']],
  ];
  for (const [name, id, label, unit, range] of expected) {
    const shown = await page.$eval(`${card(name)} [data-variable="${id}"]`, (box) => {
      const row = box.closest('.variable');
      const slider = row.querySelector('[data-slider]');
      return { label: row.querySelector('.label').textContent, unit: row.querySelector('.unit')?.textContent ?? null,
        range: slider && [slider.min, slider.max] };
    });
    assert.deepEqual(shown, { label, unit, range }, `${name} ${id}`);
  }
  const results = await page.$$eval(`${card('Tavoran_Landing')} [data-role="results"] tr`, (rows) =>
    rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
  assert.deepEqual(results[0], ['element', 'result', 'value', 'unit']);
  for (const [result, unit] of [['needle angle', 'degrees clockwise from 3 o\'clock'], ['drum turn', 'degrees counter-clockwise']])
    assert.deepEqual(results.find((row) => row[1] === result)?.[3], unit, result);
}

// The units switch is a choice of its two settings, sent as the module
// reads them (the needle shows metres at 2, feet at 0), and no sweep plays it.
async function unitsSwitch(page) {
  const c = card('Tavoran_Landing');
  const choice = await page.$eval(`${c} [data-variable="335"]`, (box) =>
    ({ tag: box.tagName, options: [...box.options].map((o) => [o.value, o.textContent]) }));
  assert.deepEqual(choice, { tag: 'SELECT', options: [['2', 'metres (2)'], ['0', 'feet (0)']] });
  assert.equal(await page.$(`${c} [data-slider="335"]`), null, 'no slider for the switch');
  assert.deepEqual(await page.$$eval(`${c} [data-role="sweep-variable"] option`, (options) => options.map((o) => o.value)),
    ['74', '75']);
  await setThroughBox(page, 'Tavoran_Landing', 74, 1000);
  for (const [setting, value] of [['2', 2], ['0', 0]]) {
    await afterFrame(page, 'Tavoran_Landing', () => page.selectOption(`${c} [data-variable="335"]`, setting));
    await untilShownAs(page, 'Tavoran_Landing', rendered('Tavoran_Landing', { 74: 1000, 335: value }), `1000 with 335 = ${value}`);
  }
  await setThroughBox(page, 'Tavoran_Landing', 74, 0);
}

// The readout's text as the module writes it, "   7" for 7: every space kept, in a cell of its own.
async function readoutSpaces(page) {
  await setThroughBox(page, 'Tavoran_Landing', 75, 7);
  const readout = await page.$eval(`${card('Tavoran_Landing')} [data-role="results"] td.text`, (cell) => ({
    text: cell.textContent,
    whiteSpace: getComputedStyle(cell).whiteSpace,
    cells: [...cell.children].map((c) => [c.className, c.getBoundingClientRect().width > 4]),
  }));
  assert.deepEqual(readout, { text: '   7', whiteSpace: 'pre',
    cells: [['char space', true], ['char space', true], ['char space', true], ['char', true]] });
}

// The pointer over a knob half, the default cursor elsewhere (the strip
// between the halves too), at `factor` CSS pixels per gauge pixel.
async function cursors(page, factor) {
  const box = await page.locator(landing).boundingBox();
  for (const [x, y, cursor] of [[125, 305, 'pointer'], [160, 305, 'pointer'], [142, 305, 'default'], [20, 20, 'default']]) {
    await page.mouse.move(box.x + (x + 0.5) * factor, box.y + (y + 0.5) * factor);
    assert.equal(await page.$eval(landing, (canvas) => getComputedStyle(canvas).cursor), cursor, `cursor at (${x}, ${y})`);
  }
}

// The legend beside the outlines: each area's number, box, cursor code and
// what it sends, and the gap between the knob halves.
async function legend(page) {
  const rows = await page.$$eval(`${card('Tavoran_Landing')} [data-role="legend"] tbody tr`, (items) =>
    items.map((row) => [...row.cells].map((cell) => cell.textContent)));
  assert.deepEqual(rows, [
    ['1: knob, left half', '(110, 280) 30 × 50', 'turn counter-clockwise (2)', '0x1015C, parameter 0x0'],
    ['2: knob, right half', '(145, 280) 30 × 50', 'turn clockwise (1)', '0x1015B, parameter 0x0'],
    ['gap 1–2', '(140, 280) 5 × 50', '', 'nothing (no area)'],
  ]);
  assert.ok(await page.isVisible(`${card('Tavoran_Landing')} [data-role="legend"]`));
  // A gauge without click areas says so, with no empty table.
  const airspeed = `${card('Ostrel_Airspeed')} [data-role="legend"]`;
  assert.equal(await page.locator(`${airspeed} table`).isVisible(), false);
  assert.equal(await page.locator(`${airspeed} .none`).textContent(), 'no click areas on this gauge');
  assert.ok(await page.locator(`${airspeed} .none`).isVisible());
}

// A value the box refuses leaves the last good one in the box, on the
// slider and in the module, with the reason beside it; nan and ±inf go to
// the module as the command line sends them; a range whose low end is not
// below its high end is refused with the reason; an edited range is kept
// for the module across a reload.
async function refusals(page) {
  const c = card('Ostrel_Airspeed');
  const box = page.locator(`${c} [data-variable="61"]`);
  const reason = (name = 'Ostrel_Airspeed') => page.textContent(`${card(name)} [data-role="refusal"]`);
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 130);
  const cycles = await page.$eval(c, (n) => n.dataset.cycles);
  for (const [typed, why] of [['', 'not a number'], ['abc', 'not a number'], ['0x10', 'not a number'],
    ['12 kt', 'not a number'], ['1e400', 'out of range'], ['-1e999', 'out of range']]) {
    await box.fill(typed);
    await box.press('Enter');
    assert.deepEqual([await box.inputValue(), await reason(), await page.inputValue(`${c} [data-slider="61"]`)],
      ['130', why, '130'], `after "${typed}"`);
  }
  await page.waitForTimeout(200);
  assert.equal(await page.$eval(c, (n) => n.dataset.cycles), cycles, 'no refused value reached the module');
  assert.equal(await page.textContent(`${c} [data-role="held"]`), 'module holds: 130');
  // Non-finite values reach the module, which clamps or holds them.
  for (const [name, id, typed, shown, held, converted] of [
    ['Velkor_Climb', 65, 'inf', 'inf', 'module holds: 5850 (clamped)', '= 30 m/s'],
    ['Velkor_Climb', 65, '-Infinity', '-inf', 'module holds: -5850 (clamped)', '= -30 m/s'],
    ['Ostrel_Airspeed', 61, 'NaN', 'nan', 'module holds: not a finite number', null]]) {
    await setThroughBox(page, name, id, typed);
    assert.equal(await page.inputValue(`${card(name)} [data-variable="${id}"]`), shown, typed);
    assert.equal(await reason(name), '', typed);
    assert.equal(await page.textContent(`${card(name)} [data-role="held"]`), held, typed);
    if (converted) assert.equal(await page.textContent(`${card(name)} [data-role="converted"]`), converted, typed);
  }
  await setThroughBox(page, 'Velkor_Climb', 65, 0);
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 130);

  const setRange = async (which, value) => {
    await page.locator(`${c} .range-${which}`).fill(String(value));
    await page.locator(`${c} .range-${which}`).press('Enter');
  };
  const range = () => page.$eval(c, (node) => {
    const slider = node.querySelector('[data-slider="61"]');
    return [node.querySelector('.range-low').value, node.querySelector('.range-high').value, slider.min, slider.max];
  });
  await setRange('high', 200);
  assert.deepEqual(await range(), ['0', '200', '0', '200']);
  for (const [which, value, why] of [['low', 300, 'range refused: the low end must be below the high end'],
    ['low', 200, 'range refused: the low end must be below the high end'], ['high', 'x', 'range refused: not a number'],
    ['high', 'inf', 'range refused: not a finite number']]) {
    await setRange(which, value);
    assert.deepEqual([...await range(), await reason()], ['0', '200', '0', '200', why], `${which} ${value}`);
  }
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction((s) => document.querySelector(s).dataset.frame, `${c} [data-role="picture"]`);
  assert.deepEqual(await range(), ['0', '200', '0', '200'], 'the edited range after a reload');
  await setRange('high', 410);
  assert.deepEqual(await range(), ['0', '410', '0', '410']);
}

// A dragged slider sends and shows values rounded to its range's precision
// (tenths over 0 to 410).
async function sliderRounding(page) {
  const c = card('Ostrel_Airspeed');
  const slider = await page.locator(`${c} [data-slider="61"]`).boundingBox();
  const y = slider.y + slider.height / 2;
  await page.mouse.move(slider.x + slider.width * 0.3, y);
  await page.mouse.down();
  await page.mouse.move(slider.x + slider.width * 0.6337, y, { steps: 7 });
  await page.mouse.up();
  const shown = await page.inputValue(`${c} [data-variable="61"]`);
  assert.match(shown, /^\d{1,3}(\.\d)?$/, `the box after a drag: ${shown}`);
  await page.waitForFunction(([s, text]) => document.querySelector(s).textContent === text,
    [`${c} [data-role="held"]`, `module holds: ${shown}`]);
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 120);
}

// A click in the strip between the knob's halves, or on no area, says so
// on the card; a click on a half clears the line.
async function gapClick(page) {
  const status = `${card('Tavoran_Landing')} [data-role="click-status"]`;
  const events = `${card('Tavoran_Landing')} [data-role="events"] li`;
  for (const [x, y, said] of [
    [142, 305, '(142, 305) is in the 5 px gap between knob, left half and knob, right half: no area takes the click'],
    [20, 20, '(20, 20): no click area there']]) {
    // Inside gauge pixel (x, y) whatever fraction of a CSS pixel the layout
    // puts the picture at: the browser hands a click whole pixels.
    const box = await page.$eval(landing, (c) => c.getBoundingClientRect().toJSON());
    await page.mouse.click(Math.ceil(box.x + x) + 0.25, Math.ceil(box.y + y) + 0.25);
    await page.waitForFunction(([s, text]) => document.querySelector(s).textContent === text, [status, said]);
  }
  const logged = await page.$$eval(events, (items) => items.length);
  assert.equal(logged, 2, 'the misses sent nothing');
  await page.click(landing, { position: { x: 160, y: 305 } });
  await page.waitForFunction(([s, n]) => document.querySelectorAll(s).length > n, [events, logged]);
  assert.equal(await page.textContent(status), '');
}

// Each toolbar choice has its label.
async function toolbarLabels(page) {
  const unlabelled = await page.$$eval('.toolbar select, .toolbar input', (inputs) =>
    inputs.filter((input) => !input.closest('label')?.textContent.trim()).map((input) => input.id));
  assert.deepEqual(unlabelled, []);
}

// Chooses the toolbar's scale and waits for the climb gauge's picture at it.
async function setScale(page, scale) {
  if (await page.inputValue('[data-role="scale"]') === scale) return;
  if (await page.isHidden('[data-role="scale"]')) await page.click('[data-role="tools"]');  // folded on a phone
  const before = await pictureFrame(page, 'Velkor_Climb');
  await page.selectOption('[data-role="scale"]', scale);
  await nextPicture(page, 'Velkor_Climb', before);
}

// At each scale the cards fill the window's width, in as many columns as
// fit, each picture beside its controls where the card has room; nothing
// overflows sideways; the toolbar stays in view at the page's foot.
async function layout(page, what) {
  for (const scale of ['1', '2', '3']) {
    const at = `${what} at ${scale}x`;
    await setScale(page, scale);
    const m = await page.evaluate(() => {
      const box = (node) => node.getBoundingClientRect();
      const cards = document.querySelector('[data-role="cards"]');
      const inner = box(cards).width - parseFloat(getComputedStyle(cards).paddingLeft) * 2;
      const gap = parseFloat(getComputedStyle(cards).columnGap);
      return { window: innerWidth, page: document.documentElement.scrollWidth, inner, gap,
        cards: [...document.querySelectorAll('[data-gauge]')].map((card) => {
          const c = box(card), face = box(card.querySelector('.bezel')), side = box(card.querySelector('.card-side'));
          const padding = c.width - card.clientWidth + parseFloat(getComputedStyle(card).paddingLeft) * 2;
          return { top: c.top, width: c.width, need: face.width + padding, beside: side.top < face.bottom && side.left >= face.right };
        }) };
    });
    assert.ok(m.page <= m.window, `${at}: the page is ${m.page} px wide in a ${m.window} px window`);
    const row = m.cards.filter((c) => Math.abs(c.top - m.cards[0].top) < 1);
    const used = row.reduce((sum, c) => sum + c.width, 0) + (row.length - 1) * m.gap;
    assert.ok(used >= m.inner - 1, `${at}: the first row uses ${used} of ${m.inner} px`);
    if (row.length < m.cards.length) {
      const need = Math.max(...m.cards.map((c) => c.need));
      assert.ok((row.length + 1) * need + row.length * m.gap > m.inner, `${at}: ${row.length} columns where more fit`);
    }
    for (const c of m.cards)
      if (c.width >= c.need + 340 + 18) assert.ok(c.beside, `${at}: a ${c.width} px card shows its controls beside the picture`);
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const toolbar = await page.$eval('.toolbar', (t) => t.getBoundingClientRect().top);
    assert.equal(toolbar, 0, `${at}: the toolbar at the page's foot`);
    await page.evaluate(() => window.scrollTo(0, 0));
  }
  await setScale(page, '1');
}

// On a phone's width (390 px) nothing overflows sideways, at 1x and 2x.
async function narrow(browser, url, deviceScaleFactor) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor });
  try {
    const page = await context.newPage();
    watch(page);
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
    for (const name of shipped)
      await page.waitForFunction((s) => document.querySelector(s).dataset.frame, `${card(name)} [data-role="picture"]`);
    for (const scale of ['1', '2']) {
      await setScale(page, scale);
      const wide = await page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(wide <= 390, `390 px window on a ${deviceScaleFactor}x screen at ${scale}x: the page is ${wide} px wide`);
    }
    await setScale(page, '1');
    await page.screenshot({ path: join(process.cwd(), `stand_page_390_${deviceScaleFactor}x.png`), fullPage: true });
  } finally {
    await context.close();
  }
}

// A second tab follows what the first one sets, within two seconds.
async function secondTab(page, url) {
  const other = await page.context().newPage();
  try {
    watch(other);
    await other.goto(url);
    await other.waitForSelector('body[data-ready="true"]');
    await setThroughBox(page, 'Ostrel_Airspeed', 61, 222);
    await other.waitForFunction(() => document.querySelector('[data-gauge="Ostrel_Airspeed"] [data-variable="61"]').value === '222',
      null, { timeout: 2000 });
    await untilShownAs(other, 'Ostrel_Airspeed', rendered('Ostrel_Airspeed', { 61: 222 }), 'the second tab\'s picture');
  } finally {
    await other.close();
  }
}

// A sweep and a flight never drive one variable together: the one started
// last stops the other, whose status says why; a sweep of a variable the
// flight does not name goes on.
async function playbacksApart(page) {
  const sweep = (name) => `${card(name)} [data-role="sweep"]`;
  const sweepStatus = (name) => page.textContent(`${card(name)} [data-role="sweep-status"]`);
  // The flight, paused above, names 61: a sweep of 61 stops it.
  assert.equal(await playState(page, '[data-role="flight-play"]'), 'paused');
  await page.click(sweep('Ostrel_Airspeed'));
  assert.equal(await playState(page, '[data-role="flight-play"]'), 'stopped');
  assert.equal(await page.textContent('[data-role="flight-status"]'), 'flight stopped: the sweep drives 61');
  await page.selectOption(`${card('Tavoran_Landing')} [data-role="sweep-variable"]`, '75');
  await page.click(sweep('Tavoran_Landing'));
  await page.click('[data-role="flight-play"]');
  assert.equal(await playState(page, '[data-role="flight-play"]'), 'playing');
  assert.equal(await playState(page, sweep('Ostrel_Airspeed')), 'stopped');
  assert.equal(await sweepStatus('Ostrel_Airspeed'), 'sweep stopped: the flight drives 61');
  assert.equal(await playState(page, sweep('Tavoran_Landing')), 'playing', 'the flight does not name 75');
  await page.click(sweep('Velkor_Climb'));
  assert.equal(await playState(page, sweep('Velkor_Climb')), 'playing');
  assert.equal(await playState(page, '[data-role="flight-play"]'), 'stopped');
  assert.equal(await page.textContent('[data-role="flight-status"]'), 'flight stopped: the sweep drives 65');
  assert.equal(await sweepStatus('Ostrel_Airspeed'), '', 'the flight that stopped the sweep has stopped: no stale reason');
  for (const name of ['Tavoran_Landing', 'Velkor_Climb']) await page.click(`${card(name)} [data-role="sweep-stop"]`);
  assert.match(await page.textContent('[data-role="flight-status"]'), /^circuit_profile\.csv: .*521 rows/,
    'the sweep that stopped the flight has stopped: no stale reason');
}

// Pause holds the flight's time and Play goes on from there; a new speed
// takes effect while playing; Stop then Play starts over.
async function flightClock(page) {
  const time = async () => Number(await page.getAttribute('[data-role="playhead"]', 'data-time'));
  const play = '[data-role="flight-play"]';
  await page.selectOption('[data-role="flight-speed"]', '1');
  await page.click(play);
  await page.waitForTimeout(600);
  await page.click(play);
  assert.equal(await playState(page, play), 'paused');
  const paused = await time();
  await page.waitForTimeout(400);
  assert.equal(await time(), paused, 'the paused flight holds its time');
  assert.ok(paused > 0 && paused < 5, `paused at ${paused} s, played at 1x for 0.6 s`);
  await page.click(play);
  await page.selectOption('[data-role="flight-speed"]', '60');
  await page.waitForTimeout(600);
  const faster = await time();
  assert.ok(faster > paused + 10, `resumed from ${paused} s at 60x, ${faster} s after 0.6 s`);
  await page.selectOption('[data-role="flight-speed"]', '1');
  await page.click('[data-role="flight-stop"]');
  await page.click(play);
  await page.waitForTimeout(200);
  const again = await time();
  assert.ok(again < 3, `played again from the start: ${again} s`);
  await page.click('[data-role="flight-stop"]');
}

// A sweep's new period takes effect while it plays: 0.6 s of a 30 s round
// moves the climb rate little from the low end, 0.6 s more of a 2 s round
// far; paused, it holds; resumed, it goes on from there.
async function sweepSpeed(page) {
  const c = card('Velkor_Climb');
  const value = async () => Number(await page.inputValue(`${c} [data-variable="65"]`));
  await page.selectOption(`${c} [data-role="sweep-period"]`, '30');
  await page.click(`${c} [data-role="sweep"]`);
  await page.waitForTimeout(600);
  const slow = await value();
  assert.ok(slow < -4500, `0.6 s into a 30 s round from -5850: ${slow}`);
  await page.selectOption(`${c} [data-role="sweep-period"]`, '2');
  await page.waitForTimeout(600);
  await page.click(`${c} [data-role="sweep"]`);
  assert.equal(await playState(page, `${c} [data-role="sweep"]`), 'paused');
  await page.waitForTimeout(300);  // the last values' answers come in
  const fast = await value();
  assert.ok(fast > -2500, `0.6 s more at a 2 s round: ${fast}`);
  await page.waitForTimeout(300);
  assert.equal(await value(), fast, 'the paused sweep holds');
  await page.click(`${c} [data-role="sweep-stop"]`);
  await page.selectOption(`${c} [data-role="sweep-period"]`, '4');
  await setThroughBox(page, 'Velkor_Climb', 65, 0);
}

// A profile column that no module reads is named; a profile the stand
// refuses (a row short of a cell, which the command line refuses too) is
// the status line's one line, and the flight loaded before stays.
async function unreadColumn(page) {
  const status = '[data-role="flight-status"]';
  const file = join(scratch, 'unread.csv');
  writeFileSync(file, 'time_s,61,999\n0,0,1\n10,100,2\n');
  await page.setInputFiles('[data-role="flight-file"]', file);
  await page.waitForFunction((s) => /^unread\.csv/.test(document.querySelector(s).textContent), status);
  assert.match(await page.textContent(status), /; no module reads 999$/);
  const short = join(scratch, 'short.csv');
  writeFileSync(short, 'time_s,61\n0,\n');
  refusingFlight = true;
  await page.setInputFiles('[data-role="flight-file"]', short);
  await page.waitForFunction((s) => /^short\.csv/.test(document.querySelector(s).textContent), status);
  refusingFlight = false;
  assert.ok(await page.$eval(status, (line) => line.classList.contains('error')), await page.textContent(status));
  assert.equal(await page.getAttribute('[data-role="playhead"]', 'max'), '10', 'the flight before stays');
  await page.setInputFiles('[data-role="flight-file"]', profilePath);
  await page.waitForFunction((s) => /^circuit_profile\.csv/.test(document.querySelector(s).textContent), status);
}

// On a 2x screen each picture is drawn at twice its CSS size, with the
// pixels render --scale 2 draws, and clicks and the cursor map to gauge pixels.
async function sharpOnHiDpi(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1320, height: 900 }, deviceScaleFactor: 2 });
  try {
    const page = await context.newPage();
    watch(page);
    await page.goto(url);
    await page.waitForSelector('body[data-ready="true"]');
    for (const name of shipped) {
      await page.waitForFunction((s) => document.querySelector(s).dataset.frame, `${card(name)} [data-role="picture"]`);
      const size = await page.$eval(`${card(name)} [data-role="picture"]`, (canvas) =>
        ({ width: canvas.width, css: canvas.getBoundingClientRect().width }));
      assert.equal(size.width, 2 * size.css, `${name}: backing store at 2x`);
    }
    await setThroughBox(page, 'Ostrel_Airspeed', 61, 150);
    assert.ok(samePixels(await shown(page, 'Ostrel_Airspeed'), rendered('Ostrel_Airspeed', { 61: 150 }, ['--scale', '2'])),
      'airspeed at 150 on a 2x screen as rendered at 2x');
    await refusals(page);
    await layout(page, 'a 2x screen');
    await cursors(page, 1);
    const before = await page.$$eval(`${card('Tavoran_Landing')} [data-role="events"] li`, (items) => items.length);
    await page.click(landing, { position: { x: 125, y: 305 } });
    await page.waitForFunction(([s, n]) => document.querySelectorAll(s).length > n,
      [`${card('Tavoran_Landing')} [data-role="events"] li`, before]);
    assert.match(await page.textContent(`${card('Tavoran_Landing')} [data-role="events"] li`), /^knob, left half:\s*0x1015C/);
    await page.screenshot({ path: join(process.cwd(), 'stand_page_2x.png'), fullPage: true });
  } finally {
    await context.close();
  }
}

// Another server on this machine, on another loopback port: each request's
// header fields as it got them. Its page asks itself for more, as a page
// does that a link led to.
function otherServer() {
  const seen = [];
  const server = createServer((request, response) => {
    seen.push(JSON.stringify(request.headers));
    response.setHeader('Content-Type', 'text/html');
    response.end(request.url === '/' ? '<!doctype html><script>fetch("/more").then(() => { document.title = "done"; });</script>' : 'more');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ url: `http://127.0.0.1:${server.address().port}/`, seen, close: () => server.close() })));
}

// The token stays with the stand: opening the printed address sets no
// cookie and leaves no token in the address bar; another server on this
// machine, opened in the same browser, gets no token in any request and
// finds none in its origin's storage; an address of the older form
// (?token=) moves to the fragment; a page opened without the token says
// where it is, not that the connection was lost. A token in the fragment
// is kept only once the stand takes it: another site that opens the stand
// with a token of its own locks no tab out (the tab keeps the token it had
// and says so), and the page keeps no hold for the site that opened it.
async function tokenStaysHome(browser, server) {
  const { origin } = new URL(server.url);
  const token = new URL(server.url).hash.slice('#token='.length);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    watch(page);
    const opened = await page.goto(server.url);
    assert.equal(opened.headers()['cross-origin-opener-policy'], 'same-origin');
    await page.waitForSelector('body[data-ready="true"]');
    assert.deepEqual(await context.cookies(), [], 'no cookie');
    assert.equal(page.url(), `${origin}/`, 'the token leaves the address bar');

    // Another site opens the stand with a token of its own, in a tab of the
    // same browser: refused (a 401 on the console, expected), the token kept.
    const forged = await context.newPage();
    forged.on('pageerror', (e) => problems.push(e.message));
    await forged.goto(`${origin}/#token=${'0'.repeat(48)}`);
    await forged.waitForSelector('body[data-ready="true"]');
    assert.equal(await forged.locator('[data-role="banner"]').textContent(),
      'the address brought a token this run of gauge-host serve does not know: this page keeps the token it had');
    assert.equal(forged.url(), `${origin}/`);
    assert.equal(await forged.evaluate(() => localStorage.getItem('gauge-stand-token')), token);
    assert.ok(await forged.locator('[data-gauge]').count() > 0, 'the page goes on with the kept token');
    await forged.screenshot({ path: join(process.cwd(), 'stand_page_forged_token.png') });
    await forged.close();
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    assert.ok(await page.locator('[data-role="banner"]').isHidden(), 'the first tab is not locked out');
    const other = await otherServer();
    try {
      const visit = await context.newPage();
      await visit.goto(other.url);
      await visit.waitForFunction(() => document.title === 'done');
      assert.ok(!(await visit.evaluate(() => JSON.stringify({ ...localStorage }))).includes(token), 'no token in its storage');
      assert.ok(other.seen.length >= 2, 'the other server saw its page and its request');
      for (const headers of other.seen) assert.ok(!headers.includes(token), `the other server got the token: ${headers}`);
      await visit.close();
    } finally {
      other.close();
    }

    const bare = await (await browser.newContext()).newPage();
    watch(bare);
    await bare.goto(`${origin}/`);
    const banner = bare.locator('[data-role="banner"]');
    await banner.waitFor({ state: 'visible' });
    assert.equal(await banner.textContent(),
      `this address needs the token that gauge-host serve printed: ${origin}/#token=\u2026`);
    // A forged token in a tab that has none is refused too, and said so.
    const lone = await (await browser.newContext()).newPage();
    await lone.goto(`${origin}/#token=${'1'.repeat(48)}`);
    await lone.locator('[data-role="banner"]').waitFor({ state: 'visible' });
    assert.match(await lone.locator('[data-role="banner"]').textContent(),
      /^the address brought a token this run of gauge-host serve does not know; this address needs the token/);
    assert.equal(await lone.evaluate(() => localStorage.getItem('gauge-stand-token')), null);
    await lone.context().close();
    await bare.waitForTimeout(2500);  // longer than the idle page's check
    assert.doesNotMatch(await banner.textContent(), /connection lost/);
    assert.equal(await bare.locator('[data-gauge]').count(), 0);
    await bare.screenshot({ path: join(process.cwd(), 'stand_page_token.png') });
    // The same tab, given the address with the token, starts.
    await bare.goto(server.url);
    await bare.waitForSelector('body[data-ready="true"]');
    assert.ok(await banner.isHidden());
    await bare.context().close();

    const older = await (await browser.newContext()).newPage();
    watch(older);
    await older.goto(`${origin}/?token=${token}`);
    await older.waitForSelector('body[data-ready="true"]');
    assert.equal(older.url(), `${origin}/`);
    assert.deepEqual(await older.context().cookies(), [], 'no cookie from the older address');
    await older.context().close();
  } finally {
    await context.close();
  }
}

// 128 connections from 127.0.0.2 to 127.0.0.6 that send requests without
// the token and never read an answer, opened again as the stand closes
// them, while the page plays the climb's sweep for 5 s: the page goes on
// drawing and never says the connection was lost.
async function throughAFlood(page, server) {
  const { port } = new URL(server.url);
  const request = `GET /api/modules HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`.repeat(64);
  let flooding = true;
  const open = (i) => {
    const socket = connect({ host: '127.0.0.1', port: Number(port), localAddress: `127.0.0.${2 + (i % 5)}` });
    socket.pause();  // reads nothing
    socket.on('connect', () => socket.write(request));
    socket.on('error', () => {});
    socket.on('close', () => {
      if (flooding) setTimeout(() => open(i), 10);
    });
    return socket;
  };
  const sockets = Array.from({ length: 128 }, (_, i) => open(i));
  try {
    const before = Number(await pictureFrame(page, 'Velkor_Climb'));
    await page.click(`${card('Velkor_Climb')} [data-role="sweep"]`);
    await page.waitForTimeout(5000);
    await page.click(`${card('Velkor_Climb')} [data-role="sweep"]`);
    const after = Number(await pictureFrame(page, 'Velkor_Climb'));
    assert.ok(after > before + 20, `the climb drew ${after - before} pictures in 5 s of a flood`);
    assert.ok(await page.isHidden('[data-role="banner"]'), 'no banner through the flood');
  } finally {
    flooding = false;
    for (const socket of sockets) socket.destroy();
  }
}

// The server stops while a flight plays: one banner, the flight stopped,
// no card's error, a request a second at most. Started again (a new token,
// the same port), the banner asks for the new address; once it is opened,
// the page reloads its cards and works again.
async function connectionLost(page, server, modules) {
  await page.click('[data-role="flight-play"]');
  const requests = [];
  page.on('request', () => requests.push(Date.now()));
  losingConnection = true;
  const exited = new Promise((resolve) => server.child.once('exit', resolve));
  server.child.kill('SIGTERM');
  await exited;
  const banner = page.locator('[data-role="banner"]');
  await banner.waitFor({ state: 'visible' });
  assert.equal(await banner.textContent(), 'connection lost: start gauge-host serve again');
  assert.equal(await playState(page, '[data-role="flight-play"]'), 'stopped');
  assert.equal(await page.textContent('[data-role="flight-status"]'), 'stopped: the connection to the stand was lost');
  const from = Date.now();
  await page.waitForTimeout(4000);
  const asked = requests.filter((t) => t >= from).length;
  assert.ok(asked <= 5, `${asked} requests in 4 s with the server stopped`);
  // Nothing that changes a module can be used while the connection is lost.
  const usable = await page.$$eval('[data-gauge] input, [data-gauge] select, [data-gauge] button, [data-role="flight-play"]',
    (inputs) => inputs.filter((input) => !input.disabled).map((input) => input.outerHTML));
  assert.deepEqual(usable, [], 'controls in use with the connection lost');
  for (const name of shipped) assert.ok(await page.isHidden(`${card(name)} [data-role="error"]`), `${name}: no error of its own`);
  assert.equal(await page.locator('[data-role="banner"]').count(), 1);
  await page.screenshot({ path: join(process.cwd(), 'stand_page_lost.png') });

  const port = new URL(server.url).port;
  const again = await serve(modules, port);
  await page.waitForFunction(() => /open the address it printed/.test(document.querySelector('[data-role="banner"]').textContent));
  const tab = await page.context().newPage();
  await tab.goto(again.url);
  await tab.waitForSelector('body[data-ready="true"]');  // the token kept once the stand has taken it
  await tab.close();
  await banner.waitFor({ state: 'hidden' });
  losingConnection = false;
  for (const name of [...shipped, 'HostileFixture'])
    await page.waitForFunction((s) => document.querySelector(s)?.dataset.frame, `${card(name)} [data-role="picture"]`);
  assert.ok(await page.isHidden(`${card('HostileFixture')} [data-role="error"]`), 'the new server\'s fixture runs');
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 90);
  assert.ok(samePixels(await shown(page, 'Ostrel_Airspeed'), rendered('Ostrel_Airspeed', { 61: 90 })), 'working again');
  assert.match(await page.textContent('[data-role="flight-status"]'), /^circuit_profile\.csv: .*521 rows/,
    'the lost connection\'s reason is gone with it');
  assert.ok(await page.isEnabled('[data-role="flight-play"]'));

  // An idle page notices a stop too, with nothing clicked and nothing playing.
  losingConnection = true;
  const stopped = new Promise((resolve) => again.child.once('exit', resolve));
  again.child.kill('SIGTERM');
  await stopped;
  await banner.waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await banner.textContent(), 'connection lost: start gauge-host serve again');
}

async function test(page, browser, server, modules) {
  const cards = await page.$$eval('[data-gauge]', (nodes) => nodes.map((n) => n.dataset.gauge));
  assert.deepEqual(cards, [...shipped, 'HostileFixture']);
  for (const name of cards)
    await page.waitForFunction((s) => document.querySelector(s).dataset.frame, `${card(name)} [data-role="picture"]`);
  await namesAndUnits(page);
  await unitsSwitch(page);
  await readoutSpaces(page);

  // 120 kt through the number box: the pixels gauge-host render draws for 120.
  const at0 = await shown(page, 'Ostrel_Airspeed');
  assert.ok(samePixels(at0, rendered('Ostrel_Airspeed', { 61: 0 })), 'airspeed at 0 as rendered');
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 120);
  const at120 = await shown(page, 'Ostrel_Airspeed');
  assert.ok(!samePixels(at120, at0), 'the picture changed');
  assert.ok(samePixels(at120, rendered('Ostrel_Airspeed', { 61: 120 })), 'airspeed at 120 as rendered');
  assert.equal(await page.inputValue(`${card('Ostrel_Airspeed')} [data-slider="61"]`), '120');

  // A value the module clamps and writes back shows as the module holds it.
  await setThroughBox(page, 'Velkor_Climb', 65, 9000);
  assert.equal(await page.textContent(`${card('Velkor_Climb')} [data-role="held"]`), 'module holds: 5850 (clamped)');
  assert.equal(await page.textContent(`${card('Velkor_Climb')} [data-role="converted"]`), '= 30 m/s');
  await setThroughBox(page, 'Velkor_Climb', 65, 0);
  await refusals(page);
  await sliderRounding(page);

  // Both knob halves, clicked on the picture: both events in the log, each
  // with the area that sent it, numbered as the outlines are.
  await page.click(landing, { position: { x: 125, y: 305 } });
  await page.waitForFunction((s) => document.querySelectorAll(s).length === 1, `${card('Tavoran_Landing')} [data-role="events"] li`);
  await page.click(landing, { position: { x: 160, y: 305 } });
  await page.waitForFunction((s) => document.querySelectorAll(s).length === 2, `${card('Tavoran_Landing')} [data-role="events"] li`);
  const log = await page.$$eval(`${card('Tavoran_Landing')} [data-role="events"] li`, (items) =>
    items.map((li) => li.textContent));
  assert.match(log[1], /^knob, left half:\s*0x1015C\s*parameter 0x0\s*\d\d:\d\d:\d\d\.\d{3}$/);  // newest first
  assert.match(log[0], /^knob, right half:\s*0x1015B\s*parameter 0x0\s*\d\d:\d\d:\d\d\.\d{3}$/);
  await gapClick(page);

  // The areas toggle outlines the click areas as render --areas does.
  // render --areas puts a legend below the gauge; the stand shows the gauge's part.
  const plain = await shown(page, 'Tavoran_Landing');
  const withLegend = rendered('Tavoran_Landing', { 75: 7 }, ['--areas']);
  const gaugePart = { width: withLegend.width, height: plain.height,
    rgba: withLegend.rgba.subarray(0, withLegend.width * 4 * plain.height) };
  assert.ok(withLegend.height > plain.height, 'render --areas adds a legend');
  await page.check('[data-role="areas"]');
  // A picture asked for before the toggle may still arrive first: wait for the outlined one.
  await untilShownAs(page, 'Tavoran_Landing', gaugePart, 'landing altimeter with its areas as rendered');
  await legend(page);
  await cursors(page, 1);
  await page.screenshot({ path: join(process.cwd(), 'stand_page_areas.png'), fullPage: true });
  let before = await pictureFrame(page, 'Tavoran_Landing');
  await page.uncheck('[data-role="areas"]');
  await nextPicture(page, 'Tavoran_Landing', before);
  assert.ok(await page.isHidden(`${card('Tavoran_Landing')} [data-role="legend"]`));

  // The scale: 2x pictures are twice the gauge's size.
  before = await pictureFrame(page, 'Velkor_Climb');
  await page.selectOption('[data-role="scale"]', '2');
  await nextPicture(page, 'Velkor_Climb', before);
  const climb2 = await shown(page, 'Velkor_Climb');
  const climb1 = rendered('Velkor_Climb', { 65: 0 });
  assert.deepEqual([climb2.width, climb2.height], [climb1.width * 2, climb1.height * 2]);
  assert.ok(samePixels(climb2, rendered('Velkor_Climb', { 65: 0 }, ['--scale', '2'])), 'climb at 2x as rendered');
  before = await pictureFrame(page, 'Velkor_Climb');
  await page.selectOption('[data-role="scale"]', '1');
  await nextPicture(page, 'Velkor_Climb', before);
  await toolbarLabels(page);
  await layout(page, 'a 1x screen');
  for (const factor of [1, 2]) await narrow(browser, server.url, factor);

  // The sweep plays the climb rate over its range, and stops.
  const climbCycles = await page.$eval(card('Velkor_Climb'), (n) => Number(n.dataset.cycles));
  await page.click(`${card('Velkor_Climb')} [data-role="sweep"]`);
  await page.waitForTimeout(700);
  await page.click(`${card('Velkor_Climb')} [data-role="sweep"]`);
  await page.waitForTimeout(200);
  const swept = Number(await page.inputValue(`${card('Velkor_Climb')} [data-variable="65"]`));
  assert.ok(swept > -5850 && swept !== 0, `climb rate after the sweep ${swept}`);
  assert.ok(await page.$eval(card('Velkor_Climb'), (n) => Number(n.dataset.cycles)) > climbCycles);
  const stoppedAt = await page.$eval(card('Velkor_Climb'), (n) => n.dataset.cycles);
  await page.waitForTimeout(300);
  assert.equal(await page.$eval(card('Velkor_Climb'), (n) => n.dataset.cycles), stoppedAt, 'the sweep stopped');

  // Latency, one gauge at 1x (printed, not asserted).
  const values = Array.from({ length: 200 }, (_, i) => (i * 37) % 410);
  const { drawn, onScreen } = await latency(page, 'Ostrel_Airspeed', 61, values);
  for (const [what, times] of [['drawn on the canvas', spread(drawn)], ['on screen (the next display frame)', spread(onScreen)]])
    console.log(`number box to picture ${what}, Ostrel_Airspeed at 1x, ${values.length} changes: ` +
      `median ${times.median.toFixed(1)} ms, p99 ${times.p99.toFixed(1)} ms, max ${times.max.toFixed(1)} ms`);
  const driven = await together(page, [{ name: 'Ostrel_Airspeed', id: 61 }, { name: 'Tavoran_Landing', id: 74 },
    { name: 'Velkor_Climb', id: 65 }], 3);
  const waits = spread(driven.waits);
  console.log(`three gauges at every animation frame (${driven.rate.toFixed(0)} a second) for 3 s: ` +
    `${driven.late} of ${driven.updates} updates late (${driven.never} of them never drawn, a newer value ` +
    `drawn instead); slider to picture drawn median ${waits.median.toFixed(1)} ms, ` +
    `p99 ${waits.p99.toFixed(1)} ms`);

  // The example profile, loaded from disk as a flight, Play pressed at once
  // (what a user does first), played for a second at 60x.
  await page.selectOption('[data-role="flight-speed"]', '60');
  const cycles = await page.$eval(card('Tavoran_Landing'), (n) => Number(n.dataset.cycles || 0));
  await page.setInputFiles('[data-role="flight-file"]', profilePath);
  await page.waitForFunction(() => !document.querySelector('[data-role="flight-play"]').disabled);
  await page.click('[data-role="flight-play"]');
  assert.equal(await playState(page, '[data-role="flight-play"]'), 'playing');
  assert.match(await page.textContent('[data-role="flight-status"]'), /circuit_profile\.csv: .*521 rows/);
  await page.waitForTimeout(1000);
  // A slow host (a sanitized build) draws fewer cycles a second: wait for
  // them rather than for a fixed time.
  await page.waitForFunction(([s, c]) => Number(document.querySelector(s).dataset.cycles) > c + 10,
    [card('Tavoran_Landing'), cycles], { timeout: 7000 });
  await page.click('[data-role="flight-play"]');  // pause
  const t = Number(await page.getAttribute('[data-role="playhead"]', 'data-time'));
  assert.ok(t > 10 && t < 520, `flight time ${t}`);
  // Paused, the airspeed is the profile's at that time (however far a
  // slow host let it play), once the last answer is in; the altimeter in metres.
  const rows = readFileSync(profilePath, 'utf8').trim().split('\n').slice(1).map((l) => l.split(',').map(Number));
  const i = rows.findLastIndex((r) => r[0] <= t), j = Math.min(i + 1, rows.length - 1);
  const expected = rows[i][1] + (rows[j][1] - rows[i][1]) * (j > i ? (t - rows[i][0]) / (rows[j][0] - rows[i][0]) : 0);
  await page.waitForFunction(([s, v]) => Math.abs(Number(document.querySelector(s).value) - v) < 0.01,
    [`${card('Ostrel_Airspeed')} [data-variable="61"]`, expected], { timeout: 5000 })
    .catch(() => assert.fail(`airspeed at t = ${t}: not the profile's ${expected}`));
  assert.equal(await page.inputValue(`${card('Tavoran_Landing')} [data-variable="335"]`), '2');
  const after = await page.$eval(card("Tavoran_Landing"), (n) => Number(n.dataset.cycles));
  assert.ok(after > cycles + 10, `landing cycles ${cycles} -> ${after}`);
  await playbacksApart(page);
  await sweepSpeed(page);
  await flightClock(page);
  await unreadColumn(page);

  // The hostile fixture reads unmapped memory at 3: its card stops with the
  // error; the others go on.
  await page.locator(`${card('HostileFixture')} [data-variable="1"]`).fill('3');
  await page.locator(`${card('HostileFixture')} [data-variable="1"]`).press('Enter');
  const error = page.locator(`${card('HostileFixture')} [data-role="error"]`);
  await error.waitFor({ state: 'visible' });
  assert.match(await error.textContent(), /^HostileFixture has stopped: module code at HostileNeedleValue\+0x[0-9A-F]+ \(0x[0-9A-F]+\) read unmapped memory/);
  assert.ok(await page.$eval(card('HostileFixture'), (n) => n.classList.contains('stopped')));
  assert.ok(await page.isDisabled(`${card('HostileFixture')} [data-variable="1"]`));
  for (const name of shipped) assert.ok(await page.isHidden(`${card(name)} [data-role="error"]`), name);
  await setThroughBox(page, 'Ostrel_Airspeed', 61, 200);
  assert.ok(samePixels(await shown(page, 'Ostrel_Airspeed'), rendered('Ostrel_Airspeed', { 61: 200 })));
  // The README's screenshot shows the page as it is: each card it pictures
  // is on the page with the same variables in the same order (a gauge of
  // one's own, scripts/new_gauge.sh, need not be in the screenshot).
  const pictured = JSON.parse(readFileSync(join(source, 'docs', 'serve', 'stand_page.json'), 'utf8'));
  const onPage = await cardVariables(page);
  assert.ok(Object.keys(pictured).length > 0, 'the screenshot pictures no card');
  assert.deepEqual(Object.fromEntries(Object.keys(pictured).map((name) => [name, onPage[name]])), pictured,
    'docs/serve/stand_page.png is out of date: run scripts/stand_screenshot.sh');
  const picture = join(process.cwd(), 'stand_page.png');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: picture, fullPage: true });
  await secondTab(page, server.url);
  await sharpOnHiDpi(browser, server.url);
  await tokenStaysHome(browser, server);
  await throughAFlood(page, server);
  await connectionLost(page, server, modules);
  console.log(`stand page test passed; the page before the server stopped: ${picture}`);
}

// Each card's variable ids, in the order the page shows them, by card.
function cardVariables(page) {
  return page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-gauge]')].map((card) =>
    [card.dataset.gauge, [...card.querySelectorAll('[data-variable]')].map((box) => Number(box.dataset.variable))])));
}

// The README's screenshot: the shipped gauges in the climb of the circuit.
async function takeScreenshot(page) {
  await page.setInputFiles('[data-role="flight-file"]', profilePath);
  await page.waitForFunction(() => !document.querySelector('[data-role="flight-play"]').disabled);
  await page.selectOption('[data-role="flight-speed"]', '60');
  await page.click('[data-role="flight-play"]');
  await page.waitForFunction(() => Number(document.querySelector('[data-role="playhead"]').dataset.time) >= 120);
  await page.click('[data-role="flight-play"]');
  await page.waitForTimeout(300);
  await page.click(`${card('Tavoran_Landing')} [data-role="picture"]`, { position: { x: 125, y: 305 } });
  await page.click(`${card('Tavoran_Landing')} [data-role="picture"]`, { position: { x: 160, y: 305 } });
  await page.waitForTimeout(300);
  await page.evaluate(() => window.scrollTo(0, 0));  // the toolbar, which stays in view, at the top
  await page.screenshot({ path: screenshot, fullPage: true });
  writeFileSync(screenshot.replace(/\.png$/, '.json'), JSON.stringify(await cardVariables(page), null, 2) + '\n');
}

const modules = screenshot ? shipped.map((m) => join(dist, `${m}.gau`))
  : [...shipped.map((m) => join(dist, `${m}.gau`)), join(fixtures, 'HostileFixture.gau')];
const server = await serve(modules);
const browser = await launchChromium();
await runAndExit(browser, scratch, async () => {
  const page = await (await browser.newContext({ viewport: { width: 1320, height: 900 } })).newPage();
  page.setDefaultTimeout(30000);
  watch(page);
  await page.goto(server.url);
  await page.waitForSelector('body[data-ready="true"]');
  if (screenshot) await takeScreenshot(page);
  else await test(page, browser, server, modules);
  assert.deepEqual(problems, [], 'no script errors on the page');
});
