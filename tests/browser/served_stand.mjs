// What the stand's browser tests share: where gauge-host, the modules and
// the sources are (from the environment), the command line's --shots and
// --screenshot, the panel of the three shipped gauges over the example
// background, gauge-host serve started (and stopped at the end), and
// headless Chromium.
import { spawn } from 'node:child_process';
import { copyFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const host = process.env.GAUGE_HOST_COMMAND;
export const dist = process.env.GAUGE_DIST_DIR;
export const source = process.env.GAUGE_SOURCE_DIR;

// The word after `flag` on the command line, or null.
export function argument(flag) {
  const at = process.argv.indexOf(flag);
  return at > 0 ? process.argv[at + 1] : null;
}

// The layout, written into `scratch`: the example panel's background and
// gauges, the landing altimeter grown to 300 pixels wide (its clicks must be
// scaled back).
export function writePanelLayout(scratch) {
  const layoutPath = join(scratch, 'panel.json');
  copyFileSync(join(source, 'docs', 'panel', 'panel_background.bmp'), join(scratch, 'panel_background.bmp'));
  const layout = {
    size: [984, 380],
    background: 'panel_background.bmp',
    gauges: [
      { module: join(dist, 'Ostrel_Airspeed.gau'), x: 28, y: 52 },
      { module: join(dist, 'Tavoran_Landing.gau'), x: 332, y: 23, width: 300 },
      { module: join(dist, 'Velkor_Climb.gau'), x: 656, y: 27 },
    ],
    set: { 335: 2 },
  };
  writeFileSync(layoutPath, JSON.stringify(layout));
  return { layout, layoutPath };
}

const servers = [];

// gauge-host serve ARGS on `port` (0: a free one): where it serves (url,
// origin, token; the address with the run's token in its fragment) and its
// process, once it says so; stopped by stopServers().
export function serve(args, port = 0) {
  return new Promise((resolve, reject) => {
    const child = spawn(host, ['serve', ...args, '--port', String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
    servers.push(child);
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/^serving (http:\/\/\S+)\n/);
      if (match) resolve({ url: match[1], child, pid: child.pid, token: match[1].match(/token=([0-9a-f]+)/)[1], origin: new URL(match[1]).origin });
    });
    child.on('exit', (code) => reject(new Error(`gauge-host serve exited with ${code}: ${out}`)));
  });
}

export function stopServers() {
  for (const child of servers) child.kill('SIGTERM');
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

// Runs the test `body`, then closes `browser`, stops every serve started
// and, when it passed, removes `scratch`; exits 0 or 1.
export async function runAndExit(browser, scratch, body) {
  let failed = false;
  try {
    await body();
  } catch (error) {
    failed = true;
    console.error(error);
  } finally {
    await browser.close();
    stopServers();
    if (!failed) rmSync(scratch, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}
