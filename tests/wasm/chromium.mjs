// Debian's Chromium, headless, driven by puppeteer-core: found on PATH (or
// at LORVANTESSIMA_CHROMIUM), with a fresh profile that is removed after.
// --no-sandbox only as root, where Chromium's sandbox cannot start.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export function findChromium() {
  if (process.env.LORVANTESSIMA_CHROMIUM) return process.env.LORVANTESSIMA_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* not this one */ }
  }
  throw new Error('no chromium on PATH (install Debian\'s chromium, or set LORVANTESSIMA_CHROMIUM)');
}

// Resolves with { browser, close() }.
export async function launchChromium() {
  const profile = await mkdtemp(path.join(os.tmpdir(), 'lorvantessima-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: findChromium(), headless: false /* --headless is in args */, args,
      ignoreDefaultArgs: ['--headless=new', '--user-data-dir'], protocolTimeout: 600000,
    });
  } catch (error) {
    await rm(profile, { recursive: true, force: true });
    throw error;
  }
  return {
    browser,
    close: async () => {
      await browser.close().catch(() => {});
      await rm(profile, { recursive: true, force: true });
    },
  };
}
