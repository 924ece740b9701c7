// What the page's tests share: the page served from 127.0.0.1, headless
// Chromium driven through puppeteer-core, the native program beside it,
// and the files of a run read back out of the browser's storage.
'use strict';
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// A wait in a page that fails says what it waited for and what the page
// showed then: the texts a player reads, and whether it was busy.
function showing() {
  const ids = ['now-playing', 'play-time', 'summary', 'start-reason', 'folder-name', 'refusal', 'data-report',
               'total-text'];
  const seen = {};
  for (const id of ids) {
    const element = document.getElementById(id);
    if (element && element.textContent !== '') seen[id] = element.textContent.slice(0, 300);
  }
  const main = document.querySelector('main');
  if (main) seen.busy = main.getAttribute('aria-busy');
  return JSON.stringify(seen);
}

for (const [name, what] of [['waitForFunction', (fn) => String(fn)], ['waitForSelector', (selector) => selector]]) {
  const wait = puppeteer.Page.prototype[name];
  puppeteer.Page.prototype[name] = async function (awaited, ...rest) {
    try {
      return await wait.call(this, awaited, ...rest);
    } catch (error) {
      const seen = await this.evaluate(showing).catch(() => 'nothing: the page did not answer');
      error.message = `${error.message}, waiting for ${what(awaited).slice(0, 300)}; the page showed ${seen}`;
      throw error;
    }
  };
}

// BGM2WAV_PAGE: the page; BGM2WAV_NATIVE: the command line's program;
// BGM2WAV_DEMO_DATA: make-demo-data; CHROMIUM: the browser, else the first
// of Debian's found on PATH.
function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium-headless-shell', 'chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error('no Chromium found: set CHROMIUM');
}

// The page with code run first in each of its workers, before the
// program's: a fault of the browser's, made to order.
function pageWithWorkerPrelude(page, prelude) {
  const tag = '<script id="bgm2wav-worker" type="text/plain">';
  const at = page.indexOf(tag);
  if (at < 0) throw new Error('the page has no worker script');
  return `${page.slice(0, at + tag.length)}\n${prelude}\n${page.slice(at + tag.length)}`;
}

// A server of the one page on 127.0.0.1, and a count of every other
// request; each of faults (name: the code of a worker prelude) serves the
// page at /NAME.html with that code first in its workers.
async function servePage(pageFile, faults = {}) {
  const page = fs.readFileSync(pageFile, 'utf8');
  const pages = new Map([['/', page], ['/bgm2wav.html', page]]);
  for (const [name, prelude] of Object.entries(faults)) pages.set(`/${name}.html`, pageWithWorkerPrelude(page, prelude));
  const strays = [];
  const server = http.createServer((request, response) => {
    if (pages.has(request.url)) {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(pages.get(request.url));
    } else {
      strays.push(request.url);
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/bgm2wav.html`, urlOf: (name) => `http://127.0.0.1:${port}/${name}.html`, strays,
    close: () => new Promise((r) => server.close(r)) };
}

async function launchBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox will not start as root; a user's run keeps it.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-chromium-'));
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: 'shell', args, userDataDir,
    protocolTimeout: 600000 });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  };
  return browser;
}

// Debian's Firefox ESR, through WebDriver BiDi, or null where there is
// none (FIREFOX, else firefox-esr or firefox on PATH). Its downloads go
// into downloadFolder without a question, as a user's do when set so.
function findFirefox() {
  if (process.env.FIREFOX) return process.env.FIREFOX;
  for (const name of ['firefox-esr', 'firefox']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
    if (found.status === 0) return found.stdout.trim();
  }
  return null;
}

async function launchFirefox(downloadFolder, prefs = {}) {
  return puppeteer.launch({ browser: 'firefox', executablePath: findFirefox(), headless: true, protocolTimeout: 600000,
    extraPrefsFirefox: {
      ...prefs,
      'browser.download.dir': downloadFolder,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      // No downloads panel, which would take the keyboard from the page.
      'browser.download.alwaysOpenPanel': false,
      // The machine may have no sound device: Firefox's stand-in for one
      // runs an AudioContext's clock as a device's would.
      'media.cubeb.force_mock_context': true,
    } });
}

// A folder of its own with the demo data file, made once for the tests.
function makeDataFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-web-'));
  execFileSync(setting('BGM2WAV_DEMO_DATA'), [], { cwd: folder, stdio: 'ignore' });
  return folder;
}

// The native program's run of words in a folder of its own beside the data
// file: its lines, its status and its files, by name.
function runNative(dataFolder, words) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-native-'));
  try {
    // The data file under its own name beside the files, as a user runs it.
    fs.symlinkSync(path.join(dataFolder, 'quilobgm.dat'), path.join(folder, 'quilobgm.dat'));
    const result = spawnSync(setting('BGM2WAV_NATIVE'), words, { cwd: folder, encoding: 'latin1', maxBuffer: 1 << 26 });
    const files = {};
    for (const name of fs.readdirSync(folder)) {
      if (name !== 'quilobgm.dat') files[name] = fs.readFileSync(path.join(folder, name));
    }
    return { lines: result.stdout.split('\n').filter((line, i, all) => i < all.length - 1 || line !== ''),
      status: result.status, files };
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// A page of the browser, open on the served page, with the data file chosen
// in its file input as a user chooses it.
async function openPage(browser, url, dataFile) {
  const page = await browser.newPage();
  await page.goto(url);
  if (dataFile) {
    const input = await page.$('input[type=file]');
    await input.uploadFile(dataFile);
  }
  return page;
}

// Runs words through bgm2wav.run into a fresh folder of the page's storage
// (named folderName); the lines, the status, the files told written
// whole, the names told not removed, and every file the folder then
// holds, by name. With options.stray, a file of that name is put into the
// folder from outside the run as its first line comes; options.cover, {
// name, bytes }, is the picture the run gets for --cover=.
async function runInPage(page, words, folderName, options = {}) {
  const result = await page.evaluate(async (words, folderName, options) => {
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle(folderName, { create: true });
    const lines = [];
    const written = [];
    let unremoved = [];
    let strayPut = null;
    const input = document.querySelector('input[type=file]');
    const dataFile = options.noData ? null : input.files[0];
    const status = await bgm2wav.run(words, dataFile, folder, (line) => {
      lines.push(line);
      if (options.stray && strayPut === null) {
        strayPut = folder.getFileHandle(options.stray, { create: true }).then(async (handle) => {
          const writable = await handle.createWritable();
          await writable.write(new TextEncoder().encode('a file of someone else\'s'));
          await writable.close();
        });
      }
    }, { onProgress: (event) => { if (event.state === 'written') written.push(event.name); },
         onUnremoved: (names) => { unremoved = names; },
         cover: options.cover ? new File([new Uint8Array(options.cover.bytes)], options.cover.name) : null });
    if (strayPut !== null) await strayPut;
    return { lines, status, written, unremoved };
  }, words, folderName, options);
  result.files = await filesOf(page, folderName);
  return result;
}

// Every file of a folder of the page's storage, by name, as Buffers.
async function filesOf(page, folderName) {
  const names = await page.evaluate(async (folderName) => {
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle(folderName, { create: true });
    const names = [];
    for await (const [name, handle] of folder.entries()) if (handle.kind === 'file') names.push(name);
    return names.sort();
  }, folderName);
  const files = {};
  for (const name of names) files[name] = await fileOf(page, folderName, name);
  return files;
}

// One file, passed out of the page a piece at a time.
async function fileOf(page, folderName, name) {
  const pieces = [];
  const kPiece = 8 << 20;
  for (let at = 0; ; at += kPiece) {
    const base64 = await page.evaluate(async (folderName, name, at, length) => {
      const root = await navigator.storage.getDirectory();
      const folder = await root.getDirectoryHandle(folderName);
      const file = await (await folder.getFileHandle(name)).getFile();
      if (at >= file.size) return null;
      const bytes = new Uint8Array(await file.slice(at, at + length).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    }, folderName, name, at, kPiece);
    if (base64 === null) break;
    pieces.push(Buffer.from(base64, 'base64'));
  }
  return Buffer.concat(pieces);
}

// The play rendered offline at 44100 Hz for frames frames (all of a
// play as written), mapped back to 16 bits: the SHA-256 of its
// samples as a WAV file's data holds them, and what it read.
async function renderedPlay(listenPage, words, track, asWritten, frames) {
  return listenPage.evaluate(async (words, track, asWritten, frames) => {
    const listened = await bgm2wav.listen(words, document.querySelector('input[type=file]').files[0], track, asWritten);
    if (!listened.sound || !listened.sound.held) return { lines: listened.lines, sound: listened.sound };
    const length = frames || listened.sound.fileFrames;
    const context = new OfflineAudioContext(2, length, 44100);
    bgm2wavPlayer.connect(context, listened, 0);
    const audio = await context.startRendering();
    const [left, right] = [audio.getChannelData(0), audio.getChannelData(1)];
    const samples = new Int16Array(2 * length);
    for (let i = 0; i < length; ++i) {
      samples[2 * i] = Math.max(-32768, Math.min(32767, Math.round(left[i] * 32768)));
      samples[2 * i + 1] = Math.max(-32768, Math.min(32767, Math.round(right[i] * 32768)));
    }
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', samples.buffer));
    return { sound: listened.sound, soundFrames: listened.parts[0].left.length,
             digest: Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('') };
  }, words, track, asWritten, frames);
}

// A whole PNG picture of 4 by 3 red pixels, a cover's bytes.
const kSmallPng = Buffer.from('89504e470d0a1a0a0000000d49484452000000040000000308020000003b963991000000104944415478' +
                              '9c63f8cfc000470c383900f5310bf5357bfb820000000049454e44ae426082', 'hex');

// A FLAC file's metadata blocks: { type, body }, in order.
function flacBlocks(file) {
  const blocks = [];
  if (file.length < 4 || file.toString('latin1', 0, 4) !== 'fLaC') return blocks;
  for (let at = 4, last = false; !last && at + 4 <= file.length;) {
    last = (file[at] & 0x80) !== 0;
    const length = file.readUIntBE(at + 1, 3);
    blocks.push({ type: file[at] & 0x7f, body: file.subarray(at + 4, at + 4 + length) });
    at += 4 + length;
  }
  return blocks;
}

// Whether two FLAC metadata blocks of one type and length say the same of
// the same samples: in STREAMINFO the least and the largest frame's sizes
// (bytes 4-9), and in SEEKTABLE each point's offset in the stream (bytes 8-15
// of its 18), follow from the frames.
function sameBlock(mine, theirs) {
  const fromFrames = { 0: [[4, 10]], 3: [] };
  if (mine.type === 3) for (let at = 0; at < mine.body.length; at += 18) fromFrames[3].push([at + 8, at + 16]);
  const left = [...(fromFrames[mine.type] || [])];
  const [a, b] = [Buffer.from(mine.body), Buffer.from(theirs.body)];
  for (const [from, to] of left) {
    a.fill(0, from, to);
    b.fill(0, from, to);
  }
  return a.equals(b);
}

// The samples of a FLAC file as libFLAC decodes them (the flac tool's raw
// output), or null where flac is not installed.
function flacSamples(file) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-flac-'));
  try {
    fs.writeFileSync(path.join(folder, 'in.flac'), file);
    const decoded = spawnSync('flac', ['-d', '-s', '-f', '--force-raw-format', '--endian=little', '--sign=signed',
      '-o', path.join(folder, 'out.raw'), path.join(folder, 'in.flac')]);
    return decoded.status === 0 ? fs.readFileSync(path.join(folder, 'out.raw')) : null;
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// How the page's file differs from the native program's, or null where it
// does not. Every WAV file is the same bytes. libFLAC picks its routines by
// the CPU, and the browser's are the portable ones: where they choose
// otherwise than the native build's, a FLAC file holds other frames of the
// same samples, its tags, pictures and stream's figures the same but for
// the sizes of its frames.
function differenceFromNative(name, file, nativeFile) {
  if (file.equals(nativeFile)) return null;
  if (!name.endsWith('.flac')) return `${name}: not the native program's bytes`;
  const blocks = flacBlocks(file);
  const nativeBlocks = flacBlocks(nativeFile);
  if (blocks.length === 0 || blocks.length !== nativeBlocks.length) return `${name}: other metadata blocks`;
  for (let i = 0; i < blocks.length; ++i) {
    const [mine, theirs] = [blocks[i], nativeBlocks[i]];
    if (mine.type !== theirs.type || mine.body.length !== theirs.body.length || !sameBlock(mine, theirs)) {
      return `${name}: its metadata block ${i} (type ${mine.type}) differs`;
    }
  }
  const samples = flacSamples(file);
  const nativeSamples = flacSamples(nativeFile);
  if (samples === null || nativeSamples === null) {
    return `${name}: not the native program's bytes, and no flac (apt-get install flac) to compare the samples`;
  }
  return samples.equals(nativeSamples) ? null : `${name}: other samples than the native program's`;
}

module.exports = { kSmallPng, differenceFromNative, flacSamples, renderedPlay, setting, servePage, launchBrowser, findFirefox, launchFirefox, makeDataFolder, runNative, openPage, runInPage, filesOf };
