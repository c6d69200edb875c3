// What the stand's browser tests share: gauge-host serve as a child process,
// and headless Chromium from Debian.
import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';

// Runs `host` serve ARGS...; resolves, once it prints where it serves, to
// { url, child, token, origin } (the address with the run's token in its
// fragment); rejects when it exits first.
export function serve(host, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(host, ['serve', ...args], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = out.match(/^serving (http:\/\/\S+)\n/);
      if (match)
        resolve({ url: match[1], child, token: match[1].match(/token=([0-9a-f]+)/)[1], origin: new URL(match[1]).origin });
    });
    child.on('exit', (code) => reject(new Error(`gauge-host serve exited with ${code}: ${out}`)));
  });
}

export function launchChromium() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--headless', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}
