// bgm2wav.html in WebKitGTK, Safari's engine, with the storage features
// Safari 26 ships, against the native program: the default run through
// the page's controls (every download and the .zip the native bytes),
// FLAC runs' reports, statuses and files, a short data file, a refused stream, a
// play rendered sample for sample, and a page opened from the disk, whose
// workers WebKit does not let read the data file. Left out, with one line,
// where WebKitGTK is not installed.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');
const { webKitMissing, launchWebKit } = require('./webkit.js');

const missing = webKitMissing();

describe('WebKit', { skip: missing || false, timeout: 900000 }, () => {
  let server;
  let page;
  let dataFolder;
  let shortDataFolder;
  let downloads;
  let runCount = 0;

  before(async () => {
    dataFolder = h.makeDataFolder();
    shortDataFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-short-'));
    fs.copyFileSync(path.join(dataFolder, 'quilobgm.dat'), path.join(shortDataFolder, 'quilobgm.dat'));
    fs.truncateSync(path.join(shortDataFolder, 'quilobgm.dat'), 40000000);
    downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-downloads-'));
    server = await h.servePage(h.setting('BGM2WAV_PAGE'), {
      'refused-streams': `FileSystemFileHandle.prototype.createWritable = function () {
        return Promise.reject(new DOMException('refused', 'NotAllowedError'));
      };
      FileSystemFileHandle.prototype.createSyncAccessHandle = FileSystemFileHandle.prototype.createWritable;`,
    });
    // A profile that lasts, as a user's does, in the build's own home.
    page = await launchWebKit(path.join(os.homedir(), 'webkit-profile'), downloads);
    await page.goto(server.url);
    // What earlier runs of these tests left in the page's storage goes.
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const names = [];
      for await (const [name] of root.entries()) names.push(name);
      for (const name of names) await root.removeEntry(name, { recursive: true });
    });
    await page.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
  });

  after(async () => {
    if (page) await page.close();
    if (server) await server.close();
    for (const folder of [dataFolder, shortDataFolder, downloads]) {
      if (folder) fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

  // The download of that name, once it is whole: a download the page
  // starts goes through the driver, which says when it is done.
  async function downloaded(name) {
    const file = path.join(downloads, name);
    for (let asked = 0; !page.downloaded.includes(file); ++asked) {
      assert.ok(asked < 6000, `${name} was not downloaded; the downloads were ${page.downloaded.join(', ') || 'none'}`);
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    }
    page.downloaded.splice(page.downloaded.indexOf(file), 1);
    return file;
  }

  // The page's answers shown: it is busy from a change until then.
  const settled = () => page.waitFor(() => document.querySelector('main').getAttribute('aria-busy') === 'false',
    'the page to answer its settings');

  test('the default run through the controls: every download and the .zip are the native files', async () => {
    await settled();
    assert.equal(await page.evaluate(() => document.getElementById('command').textContent), 'bgm2wav');
    assert.equal(await page.evaluate(() => document.getElementById('start').disabled), false);
    await page.evaluate(() => document.getElementById('start').click());
    const summary = await page.waitFor(() => document.getElementById('summary').textContent, 'the summary of the run');
    const native = h.runNative(dataFolder, []);
    assert.match(summary, /^34 files written, 815\.\d MB, in \d+:\d\d, into the browser's storage/);
    assert.deepEqual(await page.evaluate(() => document.getElementById('report').textContent.split('\n').filter(Boolean)),
      native.lines);
    // Each link downloaded, in the tracks' order, and the .zip of them all.
    const order = native.lines.flatMap((line) => Object.keys(native.files).filter((name) => line.includes(` ${name} `)));
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll('#downloads a'), (link) => link.download)),
      order);
    for (const [at, name] of order.entries()) {
      await page.evaluate((at) => document.querySelectorAll('#downloads a')[at].click(), at);
      const file = await downloaded(name);
      assert.equal(sha256(fs.readFileSync(file)), sha256(native.files[name]), name);
      fs.rmSync(file);
    }
    await page.evaluate(() => document.getElementById('zip').click());
    const archive = await downloaded('bgm2wav.zip');
    execFileSync('unzip', ['-tq', archive]);
    const names = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(names, order);
    for (const name of names) {
      assert.equal(sha256(execFileSync('unzip', ['-p', archive, name], { maxBuffer: 1 << 28 })), sha256(native.files[name]),
        name);
    }
    fs.rmSync(archive);
  });

  async function runBoth(words, data = dataFolder) {
    if (data !== dataFolder) await page.uploadFile(path.join(data, 'quilobgm.dat'));
    try {
      return { web: await h.runInPage(page, words, `run-${++runCount}`), native: h.runNative(data, words) };
    } finally {
      if (data !== dataFolder) await page.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
    }
  }

  const cases = [
    { what: 'FLAC with loudness tags on several writers', words: ['1', '--flac', '--replay-gain', '--tracks=8-11', '--jobs=3'] },
    { what: 'a data file too short for some tracks', words: ['1', '--tracks=2-4', '--flac'], short: true },
  ];
  for (const c of cases) {
    test(`${c.what}: the native report, status and files`, async () => {
      const { web, native } = await runBoth(c.words, c.short ? shortDataFolder : dataFolder);
      assert.deepEqual(web.lines, native.lines);
      assert.equal(web.status, native.status);
      assert.deepEqual(Object.keys(web.files).sort(), Object.keys(native.files).sort());
      for (const [name, file] of Object.entries(native.files)) assert.equal(h.differenceFromNative(name, web.files[name], file), null);
    });
  }

  // (Where libFLAC picks its routines by the CPU, as with AVX-512, some of
  // the page's FLAC files of every track are other bytes of the same
  // samples than the native ones: the files of tracks 8 to 11 above are
  // the ones held byte for byte.)
  test('--flac of every track: the native report, status and files\' names', async () => {
    const words = ['--flac'];
    const folderName = `run-${++runCount}`;
    const web = await page.evaluate(async (words, folderName) => {
      const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(folderName, { create: true });
      const lines = [];
      const status = await bgm2wav.run(words, document.querySelector('input[type=file]').files[0], folder,
        (line) => lines.push(line));
      const names = [];
      for await (const [name] of folder.entries()) names.push(name);
      return { lines, status, names };
    }, words, folderName);
    const native = h.runNative(dataFolder, words);
    assert.deepEqual(web.lines, native.lines);
    assert.equal(web.status, native.status);
    assert.deepEqual(web.names.sort(), Object.keys(native.files).sort());
  });

  test('streams refused: the run fails, and no file of its own is left', async () => {
    await page.goto(server.urlOf('refused-streams'));
    try {
      await page.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
      const web = await h.runInPage(page, ['1', '--tracks=1-2'], `run-${++runCount}`);
      assert.equal(web.status, 1);
      assert.ok(web.lines.some((line) => /cannot create .*Permission denied/.test(line)), web.lines.join('\n'));
      assert.deepEqual(Object.keys(web.files), []);
    } finally {
      await page.goto(server.url);
      await page.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
    }
  });

  test('a play as written is the native file, sample for sample', async () => {
    const play = await h.renderedPlay(page, ['1', 'F4', 'p1'], 24, true, 0);
    const native = h.runNative(dataFolder, ['1', 'F4', 'p1', 't24']).files['Brass Parade.wav'].subarray(44);
    assert.equal(play.digest, sha256(native));
  });

  test('opened from the disk, where its workers may not read the data file: said in a sentence, and Start held',
    async () => {
      await page.goto(pathToFileURL(h.setting('BGM2WAV_PAGE')).href);
      try {
        await page.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
        await settled();
        const sentence = 'This browser does not let the page read the data file in a page opened from the disk: open ' +
          'the page from a web address, or in a current Chrome, Edge or Firefox.';
        assert.equal(await page.evaluate(() => document.getElementById('start-reason').textContent), sentence);
        assert.equal(await page.evaluate(() => document.getElementById('start').disabled), true);
      } finally {
        await page.goto(server.url);
        await page.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
      }
    });
});

if (missing) test(`the page's tests in WebKit left out: ${missing}`, { skip: missing }, () => {});
