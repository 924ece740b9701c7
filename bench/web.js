// The page's bench: bgm2wav.html in headless Chromium and, where it is
// found, headless Firefox, beside the native program, on the same demo
// data, in alternating rounds. For the default WAV job, each browser's
// floor too: the same files and bytes written into the same storage
// through the same calls (a worker's sync access handles where the
// browser has them, else writable streams), with no program running; the
// median times and the page/floor ratio. Then --flac on all cores, and
// --flac --replay-gain on all cores (the workers measure the soundtrack's
// pieces first), against the native times. Then, in Chromium, the tab's
// memory during --flac --split F5 of every track: the most that every
// instance's WASM memory and every JavaScript heap (the page's and each
// worker's) held at once, sampled as the run goes.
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

// The files of a native run of words, with their sizes, in the order the
// run lists them.
function nativeFiles(dataFolder, words) {
  const run = h.runNative(dataFolder, words);
  return Object.entries(run.files).map(([name, bytes]) => ({ name, size: bytes.length }));
}

// The floor: the files of the same names and sizes written into a fresh
// folder of the browser's storage by a worker with no program, through the
// calls the page's workers use there (a sync access handle where the
// browser gives one, else a writable stream), in writes of 4 MiB, each
// under a temporary name renamed when whole where the folder renames;
// its seconds.
async function floorSeconds(page, files, folderName) {
  return page.evaluate(async (files, folderName) => {
    const code = `onmessage = async (event) => {
      const { files, folderName } = event.data;
      const root = await navigator.storage.getDirectory();
      const folder = await root.getDirectoryHandle(folderName, { create: true });
      const chunk = new Uint8Array(4 << 20).fill(7);
      const start = performance.now();
      for (const { name, size } of files) {
        const handle = await folder.getFileHandle(name + '.tmp', { create: true });
        let access = null;
        try { access = await handle.createSyncAccessHandle(); } catch (error) { access = null; }
        if (access !== null) {
          for (let at = 0; at < size; at += chunk.length) access.write(chunk.subarray(0, Math.min(chunk.length, size - at)), { at });
          access.flush();
          access.close();
        } else {
          const writable = await handle.createWritable();
          for (let at = 0; at < size; at += chunk.length) await writable.write(chunk.subarray(0, Math.min(chunk.length, size - at)));
          await writable.close();
        }
        if (typeof handle.move === 'function') await handle.move(name);
      }
      postMessage((performance.now() - start) / 1000);
    };`;
    const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    const seconds = await new Promise((resolve, reject) => {
      worker.onmessage = (event) => resolve(event.data);
      worker.onerror = (event) => reject(new Error(event.message));
      worker.postMessage({ files, folderName });
    });
    worker.terminate();
    const root = await navigator.storage.getDirectory();
    await root.removeEntry(folderName, { recursive: true });
    return seconds;
  }, files, folderName);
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
        expression: 'typeof bgm2wavWorkerRun !== "undefined" && bgm2wavWorkerRun.run.module ? bgm2wavWorkerRun.run.module.HEAPU8.buffer.byteLength : 0',
        returnByValue: true,
      });
      bytes += heap.totalSize + (wasm.result.value || 0);
    } catch (error) {
      // a worker that ended meanwhile
    }
  }));
  return bytes;
}

// The browsers: Chromium, and Firefox where it is found.
const kBrowsers = [
  { name: 'Chromium', launch: () => h.launchBrowser() },
  { name: 'Firefox', launch: () => (h.findFirefox() !== null ? h.launchFirefox(os.tmpdir()) : null) },
];

async function benchBrowser(kind, dataFolder, server) {
  const browser = await kind.launch();
  if (browser === null) {
    console.log(`${kind.name}: not found here`);
    return;
  }
  try {
    const page = await h.openPage(browser, server.url, path.join(dataFolder, 'quilobgm.dat'));
    const wavFiles = nativeFiles(dataFolder, []);
    const pages = [];
    const floors = [];
    for (let round = 0; round < rounds; ++round) {
      const inPage = await pageSeconds(page, [], `bench-${round}`);
      const floor = await floorSeconds(page, wavFiles, `floor-${round}`);
      pages.push(inPage);
      floors.push(floor);
      process.stderr.write(`${kind.name}, default WAV job, round ${round + 1}: page ${inPage.toFixed(2)} s, ` +
                           `floor ${floor.toFixed(2)} s\n`);
    }
    console.log(`${kind.name}, default WAV job (${(wavFiles.reduce((sum, file) => sum + file.size, 0) / 1e6).toFixed(0)} MB): ` +
                `page ${median(pages).toFixed(2)} s, floor ${median(floors).toFixed(2)} s, ` +
                `page/floor ${(median(pages) / median(floors)).toFixed(2)}`);
    const jobs = [{ what: '--flac, all cores', words: ['--flac'] },
      { what: '--flac --replay-gain, all cores', words: ['--flac', '--replay-gain'] }];
    for (const job of jobs) {
      const ratios = [];
      const natives = [];
      const inPages = [];
      for (let round = 0; round < rounds; ++round) {
        const native = nativeSeconds(dataFolder, job.words);
        const inPage = await pageSeconds(page, job.words, `bench-${round}`);
        natives.push(native);
        inPages.push(inPage);
        ratios.push(inPage / native);
        process.stderr.write(`${kind.name}, ${job.what}, round ${round + 1}: native ${native.toFixed(2)} s, ` +
                             `page ${inPage.toFixed(2)} s\n`);
      }
      console.log(`${kind.name}, ${job.what}: native ${median(natives).toFixed(2)} s, page ${median(inPages).toFixed(2)} s, ` +
                  `page/native ${median(ratios).toFixed(2)}`);
    }
  } finally {
    await browser.close();
  }
}

async function main() {
  const dataFolder = h.makeDataFolder();
  const server = await h.servePage(h.setting('BGM2WAV_PAGE'));
  try {
    for (const kind of memoryOnly ? [] : kBrowsers) await benchBrowser(kind, dataFolder, server);
    await benchMemory(dataFolder, server);
  } finally {
    await server.close();
    fs.rmSync(dataFolder, { recursive: true, force: true });
  }
}

// The tab's memory in Chromium during --flac --split F5 of every track.
async function benchMemory(dataFolder, server) {
  const browser = await h.launchBrowser();
  try {
    const page = await h.openPage(browser, server.url, path.join(dataFolder, 'quilobgm.dat'));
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
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
