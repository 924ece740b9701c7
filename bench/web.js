// The page's bench: bgm2wav.html in headless Chromium beside the native
// program, on the same demo data, in alternating rounds: the default WAV
// job, --flac on all cores, and --flac --replay-gain on all cores (the
// workers measure the soundtrack's pieces first); the median times and
// their ratio. Then
// the tab's memory during --flac --split F5 of every track: the most that
// every instance's WASM memory and every JavaScript heap (the page's and
// each worker's) held at once, sampled as the run goes.
//
//   BGM2WAV_PAGE=.../bgm2wav.html BGM2WAV_NATIVE=.../bgm2wav \
//   BGM2WAV_DEMO_DATA=.../make-demo-data node bench/web.js [rounds [--memory-only]]
//
// Each round's times go to standard error as the round ends; the folders
// of the run go at the end.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const h = require('../tests/web/harness.js');

const rounds = Number(process.argv[2] || 3);
const memoryOnly = process.argv[3] === '--memory-only';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// Seconds of one native run in a folder of its own beside the data file.
function nativeSeconds(dataFolder, words) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-bench-'));
  try {
    fs.symlinkSync(path.join(dataFolder, 'quilobgm.dat'), path.join(folder, 'quilobgm.dat'));
    const start = process.hrtime.bigint();
    const result = spawnSync(h.setting('BGM2WAV_NATIVE'), words, { cwd: folder, stdio: 'ignore' });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (result.status !== 0) throw new Error(`bgm2wav ${words.join(' ')}: status ${result.status}`);
    return seconds;
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Seconds of one run in the page, into a fresh folder of its storage,
// which is emptied again after.
async function pageSeconds(page, words, folderName) {
  const result = await page.evaluate(async (words, folderName) => {
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle(folderName, { create: true });
    const start = performance.now();
    const status = await bgm2wav.run(words, document.querySelector('input[type=file]').files[0], folder, () => {});
    const seconds = (performance.now() - start) / 1000;
    await root.removeEntry(folderName, { recursive: true });
    return { status, seconds };
  }, words, folderName);
  if (result.status !== 0) throw new Error(`page ${words.join(' ')}: status ${result.status}`);
  return result.seconds;
}

// A question to a worker, which a worker that ended never answers: given
// up after a second.
function ask(session, method, parameters) {
  return Promise.race([session.send(method, parameters),
    new Promise((resolve, reject) => setTimeout(() => reject(new Error('no answer')), 1000))]);
}

// The memory the tab's scripts hold now: every WASM memory (each worker's
// instance) and every JavaScript heap, in bytes.
async function tabMemory(page, sessions) {
  let bytes = (await page.metrics()).JSHeapTotalSize;
  await Promise.all(sessions.map(async (session) => {
    try {
      const heap = await ask(session, 'Runtime.getHeapUsage');
      const wasm = await ask(session, 'Runtime.evaluate', {
        expression: 'typeof run !== "undefined" && run.module ? run.module.HEAPU8.buffer.byteLength : 0',
        returnByValue: true,
      });
      bytes += heap.totalSize + (wasm.result.value || 0);
    } catch (error) {
      // a worker that ended meanwhile
    }
  }));
  return bytes;
}

async function main() {
  const dataFolder = h.makeDataFolder();
  const server = await h.servePage(h.setting('BGM2WAV_PAGE'));
  const browser = await h.launchBrowser();
  try {
    const page = await h.openPage(browser, server.url, path.join(dataFolder, 'quilobgm.dat'));
    const jobs = [{ what: 'default WAV job', words: [] }, { what: '--flac, all cores', words: ['--flac'] },
      { what: '--flac --replay-gain, all cores', words: ['--flac', '--replay-gain'] }];
    for (const job of memoryOnly ? [] : jobs) {
      const ratios = [];
      const natives = [];
      const pages = [];
      for (let round = 0; round < rounds; ++round) {
        const native = nativeSeconds(dataFolder, job.words);
        const inPage = await pageSeconds(page, job.words, `bench-${round}`);
        natives.push(native);
        pages.push(inPage);
        ratios.push(inPage / native);
        process.stderr.write(`${job.what}, round ${round + 1}: native ${native.toFixed(2)} s, page ${inPage.toFixed(2)} s\n`);
      }
      console.log(`${job.what}: native ${median(natives).toFixed(2)} s, page ${median(pages).toFixed(2)} s, ` +
                  `page/native ${median(ratios).toFixed(2)}`);
    }

    // Every worker, nested ones too, as a session of its own.
    const sessions = [];
    const client = await page.createCDPSession();
    const attach = async (session) => {
      session.on('Target.attachedToTarget', async (event) => {
        const child = session.connection().session(event.sessionId);
        if (!child) return;
        sessions.push(child);
        await attach(child);
        await child.send('Runtime.runIfWaitingForDebugger').catch(() => {});
      });
      await session.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: true });
    };
    await attach(client);
    let most = 0;
    let running = true;
    const sampling = (async () => {
      while (running) {
        most = Math.max(most, await tabMemory(page, sessions));
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    })();
    const seconds = await pageSeconds(page, ['--flac', '--split', 'F5'], 'bench-memory');
    running = false;
    await sampling;
    console.log(`--flac --split F5 in the page: ${seconds.toFixed(2)} s; the tab's memory at most ` +
                `${(most / (1 << 20)).toFixed(0)} MiB (WASM memories and JavaScript heaps, ${sessions.length} workers)`);
  } finally {
    await browser.close();
    await server.close();
    fs.rmSync(dataFolder, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
