// The page as a player uses it, in headless Chromium and, where Debian's
// Firefox ESR is found, in Firefox opened from the disk, every control
// found by its accessible name: the command line the settings make, the
// choices the command line refuses, the data file's check, a run through
// the controls against the native program (offered as downloads and as one
// .zip where no folder can be chosen), a cancel, the keyboard alone from
// the data file to the finished run, and the page in a narrow window.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

const kAxe = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let server;
let dataFolder;

before(async () => {
  dataFolder = h.makeDataFolder();
  // A folder the page may not make files in, as one the system keeps read-only.
  server = await h.servePage(h.setting('BGM2WAV_PAGE'), {
    'read-only-folder': `FileSystemDirectoryHandle.prototype.getFileHandle = function () {
      return Promise.reject(new DOMException('read-only', 'NotAllowedError'));
    };`,
    // Needle and Thread's file never opens, as in a browser held up: the
    // run goes on until it is cancelled.
    // Workers with no writable streams, as Safari's before 26: their sync
    // access handles write the files.
    'no-writable': 'delete FileSystemFileHandle.prototype.createWritable;',
    // Nor sync access handles: nothing writes a file.
    'no-writing': `delete FileSystemFileHandle.prototype.createWritable;
    delete FileSystemFileHandle.prototype.createSyncAccessHandle;`,
    'held-file': `for (const way of ['createWritable', 'createSyncAccessHandle']) {
      const open = FileSystemFileHandle.prototype[way];
      if (!open) continue;
      FileSystemFileHandle.prototype[way] = function (options) {
        return this.name.startsWith('Needle and Thread') ? new Promise(() => {}) : open.call(this, options);
      };
    }`,
  });
});

after(async () => {
  if (server) await server.close();
  if (dataFolder) fs.rmSync(dataFolder, { recursive: true, force: true });
});

// Each browser: how it starts, where it opens the page, and how its
// downloads are let into the test's folder. Chromium's page is served, its
// folder picker there unless taken away; Firefox has none, and opens the
// page from the disk as a user double-clicks it.
const kBrowsers = [
  {
    name: 'Chromium',
    found: true,
    launch: () => h.launchBrowser(),
    // Dark, as the system's setting asks: emulated in Chromium, a setting of Firefox's own.
    darken: (page) => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]),
    url: () => server.url,
    allowDownloads: (page, folder) => page.browserContext().setDownloadBehavior({ policy: 'allow', downloadPath: folder }),
  },
  {
    name: 'Firefox',
    found: h.findFirefox() !== null,
    launch: (downloads, prefs) => h.launchFirefox(downloads, prefs),
    darkPrefs: { 'ui.systemUsesDarkTheme': 1 },
    url: () => pathToFileURL(h.setting('BGM2WAV_PAGE')).href,
    allowDownloads: async () => {},
  },
];

// Waits until the page has answered the settings: it is busy from a
// change until the program's answers are shown.
async function settled(page) {
  await page.waitForSelector('main[aria-busy=false]', { timeout: 60000 });
}

// The control of that accessible name. Firefox's search by name finds the
// control's label, which stands for it, as a click on it does.
async function control(page, name) {
  const found = await page.$(`aria/${name}`);
  assert.ok(found, `no control named ${name}`);
  const named = await found.evaluateHandle((element) => element.control || element);
  return named.asElement();
}

// A file chooser, which the accessibility tree shows as a button inside it,
// found by the text of its visible label.
function byLabel(page, text) {
  return page.evaluateHandle((text) =>
    Array.from(document.querySelectorAll('label')).find((label) => label.textContent.trim() === text).control, text);
}

// The controls of those names clicked in turn, each answered before the
// next: the answers move the controls below.
async function clickEach(page, names) {
  for (const name of names) {
    await (await control(page, name)).click();
    await settled(page);
  }
}

// A number typed into a field as a user does: what it held deleted first.
async function typeInto(page, name, text) {
  const field = await control(page, name);
  await field.click();
  await clearField(page);
  await field.type(text);
}

async function clearField(page) {
  await page.keyboard.press('End');
  for (let i = 0; i < 4; ++i) await page.keyboard.press('Backspace');
}

async function shown(page, id) {
  return page.$eval(`#${id}`, (element) => element.textContent);
}

// The .zip of files (name -> bytes), once it is whole in the download
// folder. Chromium writes a download under another name and gives it its
// own when whole; Firefox makes the name at once, empty, and writes into
// NAME.part beside it, which takes the name when whole: so the archive is
// whole when it has the size of its stored entries and no .part is left.
async function downloadedZip(file, files) {
  const names = Object.keys(files).map((name) => Buffer.byteLength(name));
  const bytes = Object.values(files).reduce((sum, data) => sum + data.length, 0) +
    names.reduce((sum, name) => sum + 30 + name + 46 + name, 0) + 22;
  const whole = () => fs.existsSync(file) && !fs.existsSync(`${file}.part`) && fs.statSync(file).size === bytes;
  while (!whole()) await new Promise((resolve) => setTimeout(resolve, 100));
  return file;
}

// The files of a .zip, read back by unzip, by name in its order.
function filesOfZip(archive) {
  execFileSync('unzip', ['-tq', archive]);
  const names = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).trim().split('\n');
  return names.map((name) => [name, execFileSync('unzip', ['-p', archive, name], { maxBuffer: 1 << 28 })]);
}

// The names of a native run's files in the order its report gives them.
function reportOrder(native) {
  return native.lines.flatMap((line) => Object.keys(native.files).filter((name) => line.includes(` ${name} `)));
}

// The folder of the browser's storage that a run with no folder to choose wrote into.
function runFolderName(page) {
  return page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    for await (const [name] of root.entries()) if (name.startsWith('bgm2wav ')) return name;
    return null;
  });
}

for (const kind of kBrowsers) {
  // A test that waits for what never comes fails in its time instead of hanging.
  describe(kind.name, { skip: kind.found ? false : `no ${kind.name} here`, timeout: 300000 }, () => {
    let browser;
    let downloads;

    before(async () => {
      downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-downloads-'));
      browser = await kind.launch(downloads);
    });

    after(async () => {
      if (browser) await browser.close();
      if (downloads) fs.rmSync(downloads, { recursive: true, force: true });
    });

    // A fresh page, with the folder picker taken away where asked, or one
    // that gives the folder of the browser's storage named chosenFolder,
    // and the data file chosen.
    async function openControls({ noPicker = false, noWritable = false, chosenFolder = null,
      dataFile = path.join(dataFolder, 'quilobgm.dat'), fault = null, inBrowser = browser } = {}) {
      const page = await inBrowser.newPage();
      if (noPicker) await page.evaluateOnNewDocument(() => { delete window.showDirectoryPicker; });
      if (noWritable) await page.evaluateOnNewDocument(() => { delete FileSystemFileHandle.prototype.createWritable; });
      if (chosenFolder) {
        await page.evaluateOnNewDocument((name) => {
          window.showDirectoryPicker = async () =>
            (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
        }, chosenFolder);
      }
      await page.goto(fault ? server.urlOf(fault) : kind.url());
      await kind.allowDownloads(page, downloads);
      if (dataFile) await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(dataFile);
      await settled(page);
      return page;
    }

    // A fresh page where the browser lacks what lacking does, the data file chosen.
    async function inBrowserWithout(lacking, url = kind.url()) {
      const page = await browser.newPage();
      await page.evaluateOnNewDocument(lacking);
      await page.goto(url);
      await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(path.join(dataFolder, 'quilobgm.dat'));
      await settled(page);
      return page;
    }

    // The .zip downloaded: the native run's files, in the order its report names them.
    async function expectZipOf(native) {
      const archive = await downloadedZip(path.join(downloads, 'bgm2wav.zip'), native.files);
      const zipped = filesOfZip(archive);
      fs.rmSync(archive);
      assert.deepEqual(zipped.map(([name]) => name), reportOrder(native));
      for (const [name, file] of zipped) assert.equal(h.differenceFromNative(name, file, native.files[name]), null);
    }

    describe('the command line the settings make', () => {
      const cases = [
        { settings: [], command: 'bgm2wav' },
        { settings: [['type', 'Loop passes', '3'], ['click', 'Within the last pass'], ['click', 'Cosine'],
          ['click', 'FLAC']], command: 'bgm2wav 3 f10 p3 --flac' },
        { settings: [['click', 'Appended after the loop'], ['type', 'Fade seconds', '5'], ['click', 'Loop points'],
          ['click', 'Ogg Vorbis'], ['type', 'Ogg quality', '6']], command: 'bgm2wav F5 --loop-points --ogg=6' },
        { settings: [['click', 'Split into intro, loop and outro'], ['click', 'Tags'], ['click', 'Numbered names'],
          ['type', 'Files written side by side', '2']], command: 'bgm2wav --split --tags --numbered --jobs=2' },
        { settings: [['click', 'Those picked below'], ['click', '7 Long Corridor.wav 2:49'],
          ['click', '3 Needle and Thread.wav 2:17'], ['click', '4 Open Window.wav 2:02'],
          ['click', 'Ogg Vorbis']], command: 'bgm2wav --tracks=3-4,7 --ogg' },
        { settings: [['click', 'FLAC'], ['click', 'Loudness tags']], command: 'bgm2wav --replay-gain --flac' },
        { settings: [['click', 'Album'], ['type', 'Album name', 'Quiet Harbour'], ['type', 'Artist', 'Ann'],
          ['type', 'Year', '2019']], command: "bgm2wav --tags '--album=Quiet Harbour' --artist=Ann --year=2019" },
      ];
      for (const c of cases) {
        test(c.command, async () => {
          const page = await openControls();
          for (const [how, name, text] of c.settings) {
            if (how === 'type') await typeInto(page, name, text);
            else await (await control(page, name)).click();
            await settled(page);
          }
          assert.equal(await shown(page, 'command'), c.command);
          assert.equal(await shown(page, 'refusal'), '');
          await page.close();
        });
      }
    });

    describe('what the command line refuses', () => {
      const cases = [
        { settings: [['type', 'Loop passes', '11']], refusal: 'repeat must be 1-10' },
        { settings: [['click', 'Appended after the loop'], ['type', 'Fade seconds', '31']],
          refusal: 'fade must be -30-30' },
        { settings: [['click', 'Ogg Vorbis'], ['type', 'Ogg quality', '11']], refusal: '--ogg= needs a quality from 0 to 10 after the =: --ogg=Q' },
        { settings: [['click', 'Those picked below']], refusal: '--tracks= needs track numbers from 1 to 34, or ranges of them, after the =: --tracks=3,7,12-15' },
        // A field's number that is not whole, as the command line refuses it.
        { settings: [['type', 'Files written side by side', '2.5']], refusal: '--jobs= needs a number from 1 to 64 after the =: --jobs=N' },
        { settings: [['click', 'Ogg Vorbis'], ['type', 'Ogg quality', '2.5']], refusal: '--ogg= needs a quality from 0 to 10 after the =: --ogg=Q' },
        { settings: [['click', 'Album'], ['type', 'Year', '27']], refusal: '--year= needs a year of four digits after the =: --year=YYYY' },
      ];
      for (const c of cases) {
        test(`${c.refusal}: its line, and no Start`, async () => {
          const page = await openControls({ noPicker: true });
          for (const [how, name, text] of c.settings) {
            if (how === 'type') await typeInto(page, name, text);
            else await (await control(page, name)).click();
            await settled(page);
          }
          const native = h.runNative(dataFolder, (await shown(page, 'command')).split(' ').slice(1));
          assert.equal(native.status, 2);
          assert.equal(await shown(page, 'refusal'), native.lines.join(' '));
          assert.equal(await shown(page, 'refusal'), c.refusal);
          assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
          assert.equal(await shown(page, 'start-reason'), `The settings cannot go together: ${c.refusal}`);
          await page.close();
        });
      }

      test('a browser that cannot write files from a page: told so, and no Start', async () => {
        const page = await openControls({ noPicker: true, noWritable: true, fault: 'no-writing' });
        assert.equal(await shown(page, 'folder-name'), 'This browser cannot write files from a page: open the page in ' +
          'a current Chrome, Edge or Firefox, or Safari 16.4 or later.');
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        assert.equal(await shown(page, 'start-reason'), await shown(page, 'folder-name'));
        await page.close();
      });

      test('the fields take the ranges the program checks, from the program', async () => {
        const page = await openControls();
        const ranges = await page.evaluate(() => Object.fromEntries(['passes', 'fade-seconds', 'quality', 'jobs'].map(
          (id) => [id, [document.getElementById(id).min, document.getElementById(id).max, document.getElementById(id).value]])));
        assert.deepEqual(ranges, { passes: ['1', '10', '2'], 'fade-seconds': ['1', '30', '10'], quality: ['0', '10', '3'],
          jobs: ['1', '64', ''] });
        await page.close();
      });

      test('a browser without WebAssembly SIMD: told so in a sentence, Start held, and the page not busy', async () => {
        const page = await inBrowserWithout(() => {
          const validate = WebAssembly.validate;
          WebAssembly.validate = (bytes) => (new Uint8Array(bytes).includes(0xfd) ? false : validate(bytes));
        });
        const sentence = "This browser cannot run the page's program, which needs WebAssembly SIMD: open the page in a " +
          'current Chrome, Edge or Firefox, or Safari 16.4 or later.';
        assert.equal(await shown(page, 'start-reason'), sentence);
        assert.equal(await shown(page, 'folder-name'), sentence);
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        await page.close();
      });

      test('a folder the browser will not open: told so, and Start held', { skip: kind.name !== 'Chromium' ?
        'a folder is chosen only where the browser has a picker' : false }, async () => {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(() => {
          window.showDirectoryPicker = async () => { throw new DOMException('not allowed', 'SecurityError'); };
        });
        await page.goto(kind.url());
        await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(path.join(dataFolder, 'quilobgm.dat'));
        await settled(page);
        await (await control(page, 'Choose the folder…')).click();
        await page.waitForFunction(() => document.getElementById('folder-name').textContent.startsWith('The browser'));
        assert.equal(await shown(page, 'folder-name'), 'The browser would not open a folder for this page: choose a ' +
          'folder of your own, such as one in your Music folder, and allow the page to save changes.');
        assert.equal(await shown(page, 'start-reason'), 'Choose the folder for the files (step 3).');
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        await page.close();
      });

      test('a folder the page cannot write into: told so, and Start held', { skip: kind.name !== 'Chromium' ?
        'a folder is chosen only where the browser has a picker' : false }, async () => {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(() => {
          window.showDirectoryPicker = async () =>
            (await navigator.storage.getDirectory()).getDirectoryHandle('read-only', { create: true });
          // The page's own thread meets the folder as its workers do.
          FileSystemDirectoryHandle.prototype.getFileHandle = () =>
            Promise.reject(new DOMException('read-only', 'NotAllowedError'));
        });
        await page.goto(server.urlOf('read-only-folder'));
        await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(path.join(dataFolder, 'quilobgm.dat'));
        await settled(page);
        await (await control(page, 'Choose the folder…')).click();
        await page.waitForFunction(() => document.getElementById('folder-name').textContent.startsWith('The page'));
        const refusal = 'The page cannot write into the folder read-only: choose another folder, or allow the page to ' +
          'save changes when the browser asks.';
        assert.equal(await shown(page, 'folder-name'), refusal);
        assert.equal(await shown(page, 'start-reason'), refusal);
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        await page.close();
      });

      test('opened from the disk where the browser keeps no files for it: told so, and Start held', {
        skip: kind.name !== 'Chromium' ? 'Firefox keeps files for a page opened from the disk' : false }, async () => {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(() => { delete window.showDirectoryPicker; });
        await page.goto(pathToFileURL(h.setting('BGM2WAV_PAGE')).href);
        await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(path.join(dataFolder, 'quilobgm.dat'));
        await settled(page);
        await page.waitForFunction(() => document.getElementById('start-reason').textContent.startsWith('This browser'));
        assert.equal(await shown(page, 'start-reason'), 'This browser keeps no files for a page opened from the disk: ' +
          'open the page from a web address, or in a browser that can write into a folder, such as a current Chrome or Edge.');
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        await page.close();
      });

      test('from a web address in a private window, where the browser keeps no files: told so, and Start held',
        async () => {
          const page = await inBrowserWithout(() => {
            delete window.showDirectoryPicker;
            StorageManager.prototype.getDirectory = () => Promise.reject(new DOMException('private', 'SecurityError'));
          }, server.url);
          await page.waitForFunction(() => document.getElementById('start-reason').textContent.startsWith('This browser'));
          assert.equal(await shown(page, 'start-reason'), 'This browser keeps no files for this page, as in a private ' +
            'window: open the page in a window that is not private, or in a browser that can write into a folder, such ' +
            'as a current Chrome or Edge.');
          assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
          await page.close();
        });

      test('a choice that does not go with another is not offered, with the reason in the page\'s words', async () => {
        const page = await openControls();
        await (await control(page, 'Split into intro, loop and outro')).click();
        await settled(page);
        const within = await control(page, 'Within the last pass');
        assert.equal(await within.evaluate((radio) => radio.disabled), true);
        const native = h.runNative(dataFolder, ['--split', 'f10', '--list']);
        assert.equal(native.status, 2);
        assert.equal(await shown(page, 'within-reason'), 'A fade within the last pass does not go with loop points ' +
          'or split files: a game that loops the music would loop the fade too. Choose "Appended after the loop" instead.');
        assert.equal(await shown(page, 'within-said'), native.lines.join(' '));
        assert.equal(await within.evaluate((radio) => radio.getAttribute('aria-describedby')), 'within-reason within-said');
        // Chosen first, the fade takes split away instead, for the same reason.
        await (await control(page, 'Split into intro, loop and outro')).click();
        await settled(page);
        await within.click();
        await settled(page);
        assert.equal(await (await control(page, 'Split into intro, loop and outro'))
          .evaluate((box) => box.disabled), true);
        assert.match(await shown(page, 'split-reason'), /^Split files do not go with a fade within the last pass: /);
        assert.equal(await shown(page, 'split-said'), native.lines.join(' '));
        // Loudness tags are not offered for WAV files, with the command line's reason.
        const loudness = h.runNative(dataFolder, ['--replay-gain', '--list']);
        assert.equal(loudness.status, 2);
        assert.equal(await (await control(page, 'Loudness tags')).evaluate((box) => box.disabled), true);
        assert.equal(await shown(page, 'replay-gain-reason'),
          'Loudness tags go in FLAC and Ogg files only: choose FLAC or Ogg Vorbis first.');
        assert.equal(await shown(page, 'replay-gain-said'), loudness.lines.join(' '));
        await page.close();
      });

    });

    describe('the data file, before the run', () => {
      let files;
      before(() => {
        files = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-data-files-'));
        fs.writeFileSync(path.join(files, 'notes.txt'), 'some notes\n');
        fs.mkdirSync(path.join(files, 'whole'));
        fs.symlinkSync(path.join(dataFolder, 'quilobgm.dat'), path.join(files, 'whole', 'quilobgm.dat'));
        fs.mkdirSync(path.join(files, 'empty'));
        fs.writeFileSync(path.join(files, 'empty', 'quilobgm.dat'), '');
        fs.mkdirSync(path.join(files, 'short'));
        fs.copyFileSync(path.join(dataFolder, 'quilobgm.dat'), path.join(files, 'short', 'quilobgm.dat'));
        fs.truncateSync(path.join(files, 'short', 'quilobgm.dat'), 40000000);
        fs.mkdirSync(path.join(files, 'large'));
        fs.writeFileSync(path.join(files, 'large', 'movie.mkv'), '');
        fs.truncateSync(path.join(files, 'large', 'movie.mkv'), 500000000);
      });
      after(() => fs.rmSync(files, { recursive: true, force: true }));

      const notTheGames = (name, size) => `The file ${name} is not the game's quilobgm.dat: it is ${size} bytes, and ` +
        "the game's is 427,818,046 bytes. Choose the quilobgm.dat from the game's folder.";
      const cases = [
        { what: "the game's data file", file: 'whole/quilobgm.dat', held: false,
          told: "quilobgm.dat, 427,818,046 bytes: all 34 of the game's tracks are in it." },
        { what: 'a text file', file: 'notes.txt', told: notTheGames('notes.txt', '11'), held: true },
        { what: 'an empty file', file: 'empty/quilobgm.dat', told: notTheGames('quilobgm.dat', '0'), held: true },
        { what: 'a file far larger than the game\'s', file: 'large/movie.mkv', told: notTheGames('movie.mkv', '500,000,000'),
          held: true },
        { what: 'a data file too short for some tracks', file: 'short/quilobgm.dat', held: false },
      ];
      for (const c of cases) {
        test(`${c.what}: said so, ${c.held ? 'and Start held with the reason' : 'and Start offered'}`, async () => {
          const page = await openControls({ noPicker: true, dataFile: path.join(files, c.file) });
          const told = await shown(page, 'data-report');
          if (c.told) {
            assert.equal(told, c.told);
          } else {
            // The tracks it holds whole, and as many files it cannot make as the native run fails.
            const native = h.runNative(path.dirname(path.join(files, c.file)), []);
            const missing = native.lines.filter((line) => line.includes(' ends before the end of ')).length;
            assert.match(told, new RegExp("^quilobgm\\.dat is 40,000,000 bytes, shorter than the game's 427,818,046: " +
              `it holds only tracks [\\d, -]+ whole, so ${missing} of the 34 files asked for cannot be made from it\\.$`));
          }
          const start = await control(page, 'Start');
          assert.equal(await start.evaluate((button) => button.disabled), c.held);
          assert.equal(await start.evaluate((button) => button.getAttribute('aria-describedby')), 'start-reason');
          assert.equal(await shown(page, 'start-reason'), c.held ? c.told : '');
          await page.close();
        });
      }

      test('a data file too short for every file asked for: Start held', async () => {
        const page = await openControls({ noPicker: true, dataFile: path.join(files, 'short', 'quilobgm.dat') });
        await (await control(page, 'Those picked below')).click();
        await settled(page);
        await page.$eval('#tracks-list input[value="30"]', (box) => box.click());
        await settled(page);
        assert.match(await shown(page, 'start-reason'), new RegExp("^quilobgm\\.dat is 40,000,000 bytes, shorter than " +
          "the game's 427,818,046: it holds only tracks [\\d, -]+ whole, and none of the files asked for\\. "));
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        await page.close();
      });

      // Files dropped together onto the page, made in it, with the data file chosen before.
      function dropFiles(page, names, withDataFile) {
        return page.evaluate((names, withDataFile) => {
          const transfer = new DataTransfer();
          for (const name of names) transfer.items.add(new File(['not music'], name));
          if (withDataFile) transfer.items.add(document.getElementById('data-file').files[0]);
          document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
            cancelable: true }));
        }, names, withDataFile);
      }

      test('several files dropped: the one named quilobgm.dat taken, else none, and why', async () => {
        const page = await openControls({ noPicker: true });
        // What plays of the data file chosen before stops.
        await (await control(page, 'Pick the tracks, or listen to them')).click();
        await (await control(page, 'Play 21. Pebble')).click();
        await page.waitForFunction(() => document.getElementById('now-playing').textContent === 'Playing 21. Pebble');
        await dropFiles(page, ['notes.txt', 'cover.jpg'], true);
        assert.equal(await shown(page, 'now-playing'), 'Play a track to hear it: its opening once, then its loop ' +
          'without end, as in the game.');
        await settled(page);
        assert.equal(await page.$eval('#data-file', (input) => input.files[0].name), 'quilobgm.dat');
        assert.equal(await shown(page, 'data-report'), 'Of the 3 files dropped, quilobgm.dat is the one read.\n' +
          "quilobgm.dat, 427,818,046 bytes: all 34 of the game's tracks are in it.");
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), false);
        await dropFiles(page, ['notes.txt', 'cover.jpg'], false);
        await settled(page);
        assert.equal(await page.$eval('#data-file', (input) => input.files.length), 0);
        assert.equal(await shown(page, 'data-report'), 'The page needs one file, quilobgm.dat, and none of the 2 files ' +
          'dropped has that name: drop quilobgm.dat alone.');
        assert.equal(await shown(page, 'start-reason'), "Choose the game's quilobgm.dat first (step 1).");
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), true);
        await page.close();
      });
    });

    describe('a run through the controls', () => {
      for (const c of [{ what: 'with no folder to choose', noWritable: false, fault: null },
        { what: 'with no writable streams, through the workers\' sync access handles', noWritable: true,
          fault: 'no-writable' }]) test(`${c.what}: the native files, each a download, and all as one .zip`, async () => {
        const page = await openControls({ noPicker: true, noWritable: c.noWritable, fault: c.fault });
        await clickEach(page, ['Those picked below', '2 Copper Kettle.wav 2:45', '3 Needle and Thread.wav 2:17',
          'FLAC']);
        await typeInto(page, 'Loop passes', '1');
        await settled(page);
        const words = ['1', '--tracks=2-3', '--flac'];
        assert.equal(await shown(page, 'command'), `bgm2wav ${words.join(' ')}`);
        await (await control(page, 'Start')).click();
        await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 120000 });
        const native = h.runNative(dataFolder, words);
        assert.deepEqual((await shown(page, 'report')).split('\n').filter(Boolean), native.lines);
        // The progress goes with the run; the sum-up stays.
        assert.equal(await page.$eval('#progress', (progress) => progress.hidden), true);
        const bytes = Object.values(native.files).reduce((sum, file) => sum + file.length, 0);
        assert.match(await shown(page, 'summary'), new RegExp(`^2 files written, ${(bytes / 1e6).toFixed(1)
          .replace('.', '\\.')} MB, in \\d+:\\d\\d, into the browser's storage`));
        // The links in the tracks' order, however the files finished.
        const links = await page.$$eval('#downloads a', (all) => all.map((link) => link.download));
        assert.deepEqual(links, reportOrder(native));
        const files = await h.filesOf(page, await runFolderName(page));
        assert.deepEqual(Object.keys(files).sort(), Object.keys(native.files).sort());
        for (const [name, file] of Object.entries(native.files)) assert.equal(h.differenceFromNative(name, files[name], file), null);
        // All of them as one .zip, downloaded, in the order the report names them.
        await (await control(page, 'Download all as one .zip')).click();
        await expectZipOf(native);
        await page.close();
      });

      test('a second run leaves only its own files in the browser\'s storage', async () => {
        const page = await openControls({ noPicker: true });
        await (await control(page, 'Those picked below')).click();
        await settled(page);
        for (const track of ['2 Copper Kettle.wav 2:45', '3 Needle and Thread.wav 2:17']) {
          await (await control(page, track)).click();
          await settled(page);
          await (await control(page, 'Start')).click();
          await page.waitForFunction(() => document.getElementById('summary').textContent.includes('written'),
            { timeout: 120000 });
          await (await control(page, track)).click();
          await settled(page);
        }
        const folders = await page.evaluate(async () => {
          const names = [];
          for await (const [name] of (await navigator.storage.getDirectory()).entries()) names.push(name);
          return names;
        });
        assert.equal(folders.filter((name) => name.startsWith('bgm2wav ')).length, 1);
        assert.deepEqual(Object.keys(await h.filesOf(page, await runFolderName(page))), ['Needle and Thread.wav']);
        await page.close();
      });

      test('each run\'s figures start from nothing, and with loudness tags the measuring comes first', async () => {
        const page = await openControls({ noPicker: true });
        await (await control(page, 'Those picked below')).click();
        await settled(page);
        await (await control(page, '3 Needle and Thread.wav 2:17')).click();
        await settled(page);
        await (await control(page, 'Start')).click();
        await page.waitForFunction(() => document.getElementById('summary').textContent.includes('written'),
          { timeout: 120000 });
        await (await control(page, 'FLAC')).click();
        await settled(page);
        await (await control(page, 'Loudness tags')).click();
        await settled(page);
        // Every text the bar's line shows in the second run, in order.
        await page.evaluate(() => {
          window.shownTexts = [];
          new MutationObserver((records) => {
            for (const record of records) for (const node of record.addedNodes) window.shownTexts.push(node.textContent);
          }).observe(document.getElementById('total-text'), { childList: true });
        });
        await (await control(page, 'Start')).click();
        await page.waitForFunction(() => document.getElementById('summary').textContent.includes('written'),
          { timeout: 120000 });
        const texts = await page.evaluate(() => window.shownTexts);
        const measuring = /^measuring the loudness, (\d+)%, (time left unknown|about \d+:\d\d left)$/;
        assert.equal(texts[0], 'measuring the loudness, 0%, time left unknown');
        const lastMeasuring = texts.findLastIndex((text) => measuring.test(text));
        assert.equal(texts[lastMeasuring].match(measuring)[1], '100');
        assert.ok(texts.slice(0, lastMeasuring + 1).every((text) => measuring.test(text)), texts.join('\n'));
        assert.ok(texts.slice(lastMeasuring + 1).every((text) => /files, about \d+:\d\d left$/.test(text)),
          texts.join('\n'));
        assert.match(texts[texts.length - 1], /, 1 of 1 files, /);
        await page.close();
      });

      test('a run of an album with its cover: the native files, the cover read from the picture chosen', async () => {
        const page = await openControls({ noPicker: true });
        await clickEach(page, ['Those picked below', '3 Needle and Thread.wav 2:17', 'FLAC', 'Album']);
        await typeInto(page, 'Year', '2019');
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-cover-'));
        fs.writeFileSync(path.join(folder, 'front.png'), h.kSmallPng);
        await (await byLabel(page, 'Cover')).uploadFile(path.join(folder, 'front.png'));
        await settled(page);
        assert.equal(await shown(page, 'command'), 'bgm2wav --tracks=3 --tags --flac --year=2019 --cover=front.png');
        await (await control(page, 'Start')).click();
        await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 120000 });
        const native = h.runNative(dataFolder, ['--tracks=3', '--tags', '--flac', '--year=2019',
                                                `--cover=${path.join(folder, 'front.png')}`]);
        fs.rmSync(folder, { recursive: true, force: true });
        assert.match(await shown(page, 'summary'), /^1 file written/);
        const files = await h.filesOf(page, await runFolderName(page));
        assert.deepEqual(Object.keys(files), ['Needle and Thread.flac']);
        assert.equal(h.differenceFromNative('Needle and Thread.flac', files['Needle and Thread.flac'],
          native.files['Needle and Thread.flac']), null);
        await page.close();
      });

      test('a run that fails: the summary leads with how many files were written and what failed', async () => {
        const short = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-short-'));
        try {
          fs.copyFileSync(path.join(dataFolder, 'quilobgm.dat'), path.join(short, 'quilobgm.dat'));
          fs.truncateSync(path.join(short, 'quilobgm.dat'), 40000000);
          const page = await openControls({ noPicker: true, dataFile: path.join(short, 'quilobgm.dat') });
          await clickEach(page, ['Those picked below', '2 Copper Kettle.wav 2:45', '3 Needle and Thread.wav 2:17',
            '4 Open Window.wav 2:02']);
          await typeInto(page, 'Loop passes', '1');
          await settled(page);
          await (await control(page, 'Start')).click();
          await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 120000 });
          const native = h.runNative(short, ['1', '--tracks=2-4']);
          assert.equal(native.status, 1);
          assert.deepEqual((await shown(page, 'report')).split('\n').filter(Boolean), native.lines);
          assert.equal(await shown(page, 'summary'), '2 of 3 files written: quilobgm.dat ends before the end of Open Window.wav.');
          await page.close();
        } finally {
          fs.rmSync(short, { recursive: true, force: true });
        }
      });

      test('cancelled: no file in part, an older file of the folder as it was, and leaving asked first', { skip: !kind.found ||
        kind.name !== 'Chromium' ? 'a folder is chosen only where the browser has a picker' : false }, async () => {
        const page = await openControls({ chosenFolder: 'chosen' });
        const older = Buffer.from('an older file of this name');
        await page.evaluate(async (older) => {
          const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('chosen', { create: true });
          const writable = await (await folder.getFileHandle('Harbor Bells.wav', { create: true })).createWritable();
          await writable.write(new TextEncoder().encode(older));
          await writable.close();
        }, older.toString());
        await (await control(page, 'Choose the folder…')).click();
        await page.waitForFunction(() => document.getElementById('folder-name').textContent === 'chosen');
        await typeInto(page, 'Loop passes', '10');
        await settled(page);
        await (await control(page, 'Start')).click();
        await page.waitForSelector('#files-now li');
        // A file being written (the writers take the largest first) has a
        // bar of its own, as long as its audio.
        const writing = await page.$eval('#files-now progress', (progress) => progress.getAttribute('aria-label'));
        const listed = h.runNative(dataFolder, ['10', '--list']).lines.map((line) => line.trim().split(/\s+/));
        const frames = Number(listed.find((row) => row.slice(5).join(' ') === writing)[3]);
        const bar = await control(page, writing);
        assert.equal(await bar.evaluate((progress) => progress.max), 4 * frames);
        assert.match(await shown(page, 'total-text'), /^\d+\.\d MB of \d+\.\d MB, 0 of 34 files, \d+:\d\d left$/);
        // Leaving the page while it runs asks first; staying, the run goes on.
        const asked = new Promise((resolve) => {
          page.once('dialog', resolve);
          page.once('load', () => resolve(null));
        });
        await page.evaluate(() => { setTimeout(() => location.reload(), 0); });
        const dialog = await asked;
        assert.ok(dialog, 'the page reloaded without asking');
        assert.equal(dialog.type(), 'beforeunload');
        await dialog.dismiss();
        assert.equal(await (await control(page, 'Cancel')).evaluate((button) => button.disabled), false);
        await (await control(page, 'Cancel')).click();
        await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 120000 });
        assert.match(await shown(page, 'summary'), new RegExp('^Cancelled, after \\d+ files? written whole: the file ' +
          'being written is not left in part, and an older file of its name is as it was\\.$'));
        const native = h.runNative(dataFolder, ['10']);
        const files = await h.filesOf(page, 'chosen');
        for (const [name, file] of Object.entries(files)) {
          assert.ok(h.differenceFromNative(name, file, native.files[name]) === null
            || (name === 'Harbor Bells.wav' && file.equals(older)), name);
        }
        assert.ok(Object.keys(files).length < Object.keys(native.files).length);
        assert.equal(await (await control(page, 'Start')).evaluate((button) => button.disabled), false);
        await page.close();
      });

      test('cancelled with no folder to choose: the files finished offered in the tracks\' order, and as one .zip',
        async () => {
          const page = await openControls({ noPicker: true, fault: 'held-file' });
          await clickEach(page, ['Pick the tracks, or listen to them', '1 Harbor Bells.wav 3:03', '2 Copper Kettle.wav 2:45', '3 Needle and Thread.wav 2:17']);
          await typeInto(page, 'Loop passes', '1');
          await typeInto(page, 'Files written side by side', '3');
          await settled(page);
          await (await control(page, 'Start')).click();
          // Needle and Thread's file never opens: the other two finish, and the run waits for it.
          await page.waitForFunction(() => document.querySelectorAll('#downloads a').length === 2, { timeout: 120000 });
          await (await control(page, 'Cancel')).click();
          await page.waitForFunction(() => document.getElementById('summary').textContent.startsWith('Cancelled'),
            { timeout: 120000 });
          const native = h.runNative(dataFolder, ['1', '--tracks=1-2']);
          const links = await page.$$eval('#downloads a', (all) => all.map((link) => link.download));
          assert.deepEqual(links, reportOrder(native));
          await (await control(page, 'Download all as one .zip')).click();
          await expectZipOf(native);
          await page.close();
        });
    });

    describe('listening', () => {
      const said = (page, id, text) => page.waitForFunction((id, text) => document.getElementById(id).textContent === text,
        { timeout: 60000 }, id, text);
      const saidLike = (page, id, pattern) => page.waitForFunction((id, source) =>
        new RegExp(source).test(document.getElementById(id).textContent), { timeout: 60000 }, id, pattern.source);

      test('the system shows the album typed, its artist and its cover', async () => {
        const page = await openControls({ noPicker: true });
        await (await control(page, 'Album')).click();
        await typeInto(page, 'Album name', 'Quiet Harbour');
        await typeInto(page, 'Artist', 'Ann');
        const cover = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-cover-')), 'front.png');
        fs.writeFileSync(cover, h.kSmallPng);
        await (await byLabel(page, 'Cover')).uploadFile(cover);
        await settled(page);
        assert.equal(await shown(page, 'command'), "bgm2wav --tags '--album=Quiet Harbour' --artist=Ann --cover=front.png");
        await (await control(page, 'Pick the tracks, or listen to them')).click();
        await (await control(page, 'Play 20. Open Sky Parade')).click();
        await said(page, 'now-playing', 'Playing 20. Open Sky Parade');
        // The artwork, as the page's own pictures may be shown: the cover's 4 by 3 pixels.
        const shownThere = await page.evaluate(async () => {
          const { album, artist, artwork } = navigator.mediaSession.metadata;
          const size = artwork.length !== 1 ? `${artwork.length} pictures` : await new Promise((resolve) => {
            const image = new Image();
            image.onload = () => resolve(`${image.naturalWidth} by ${image.naturalHeight}`);
            image.onerror = () => resolve(`no picture at ${artwork[0].src}`);
            image.src = artwork[0].src;
          });
          return { album, artist, size };
        });
        assert.deepEqual(shownThere, { album: 'Quiet Harbour', artist: 'Ann', size: '4 by 3' });
        await (await control(page, 'Stop')).click();
        fs.rmSync(path.dirname(cover), { recursive: true, force: true });
        await page.close();
      });

      test('a track by its button: played, its time going on, paused, resumed, the next and previous, stopped', async () => {
        const page = await openControls({ noPicker: true });
        // Where each audio context is made and resumed: within an event, or after an await.
        await page.evaluate(() => {
          window.contextCalls = [];
          const Made = window.AudioContext;
          window.AudioContext = function (options) {
            const context = new Made(options);
            window.contextCalls.push(window.event ? window.event.type : 'after an await');
            const resume = context.resume.bind(context);
            context.resume = () => {
              if (context.state !== 'running') window.contextCalls.push(window.event ? window.event.type : 'after an await');
              return resume();
            };
            return context;
          };
        });
        await (await control(page, 'Pick the tracks, or listen to them')).click();
        await (await control(page, 'Play 20. Open Sky Parade')).click();
        await said(page, 'now-playing', 'Playing 20. Open Sky Parade');
        assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.album), 'Soundtrack from quilobgm.dat');
        // No intro: the loop's first pass at once, the time played going on.
        await saidLike(page, 'play-time', /^0:00, loop pass 1$/);
        await saidLike(page, 'play-time', /^0:0[1-9], loop pass 1$/);
        assert.equal(await page.$eval('#tracks-list .play[data-track="20"]', (button) => button.ariaPressed), 'true');
        assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.title), '20. Open Sky Parade');
        await (await control(page, 'Pause')).click();
        await said(page, 'now-playing', 'Paused 20. Open Sky Parade');
        assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'paused');
        await (await control(page, 'Resume')).click();
        await said(page, 'now-playing', 'Playing 20. Open Sky Parade');
        assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'playing');
        await (await control(page, 'Next track')).click();
        await said(page, 'now-playing', 'Playing 21. Pebble');
        await saidLike(page, 'play-time', /^0:00, the opening$/);
        await (await control(page, 'Previous track')).click();
        await said(page, 'now-playing', 'Playing 20. Open Sky Parade');
        await (await control(page, 'Stop')).click();
        await said(page, 'now-playing', 'Stopped 20. Open Sky Parade');
        assert.equal(await page.evaluate(() => navigator.mediaSession.metadata), null);
        // The button of the track playing stops it.
        await (await control(page, 'Play 20. Open Sky Parade')).click();
        await said(page, 'now-playing', 'Playing 20. Open Sky Parade');
        await (await control(page, 'Play 20. Open Sky Parade')).click();
        await said(page, 'now-playing', 'Stopped 20. Open Sky Parade');
        // Each context was made and resumed within the click that played.
        const calls = await page.evaluate(() => window.contextCalls);
        assert.ok(calls.length > 0 && calls.every((call) => call === 'click'), calls.join(', '));
        // A run holds the settings, the player's controls among them: what plays stops.
        await clickEach(page, ['21 Pebble.wav 1:05']);
        await (await control(page, 'Play 21. Pebble')).click();
        await said(page, 'now-playing', 'Playing 21. Pebble');
        await (await control(page, 'Start')).click();
        await said(page, 'now-playing', 'Stopped 21. Pebble');
        await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 60000 });
        assert.equal(await page.$eval('#pause', (button) => button.disabled), true);
        assert.equal(await shown(page, 'play-time'), '');
        await page.close();
      });

      test('from the keyboard: Space and Enter on a track\'s button play it', async () => {
        const page = await openControls();
        await (await control(page, 'Pick the tracks, or listen to them')).click();
        // The lengths to the nearest second: 1:50.601 reads 1:51.
        await control(page, '19 Twelve Steps Down.wav 1:51');
        await (await control(page, 'Play 24. Brass Parade')).focus();
        await page.keyboard.press(' ');
        await said(page, 'now-playing', 'Playing 24. Brass Parade');
        await (await control(page, 'Play 34. Last Tram')).focus();
        await page.keyboard.press('Enter');
        await said(page, 'now-playing', 'Playing 34. Last Tram');
        assert.equal(await page.$eval('#next', (button) => button.disabled), true, 'no track after the last');
        await (await control(page, 'Stop')).click();
        await page.close();
      });

      test('as the files would be written: the words of the settings, refused as a run would refuse them', async () => {
        const page = await openControls();
        await typeInto(page, 'Loop passes', '11');
        await settled(page);
        await (await control(page, 'Pick the tracks, or listen to them')).click();
        await (await control(page, 'Play 22. Hollow Reed')).click();
        await said(page, 'now-playing', 'Playing 22. Hollow Reed');
        await (await control(page, 'Play as the files would be written, with the passes and fade above')).click();
        // The button of the track playing stops it; once more, it plays as written.
        await (await control(page, 'Play 22. Hollow Reed')).click();
        await said(page, 'now-playing', 'Stopped 22. Hollow Reed');
        await (await control(page, 'Play 22. Hollow Reed')).click();
        await said(page, 'now-playing', 'repeat must be 1-10');
        assert.equal(await page.$eval('#stop', (button) => button.disabled), true);
        await page.close();
      });

      test('from the page as it opens here, a play as written is the native file, sample for sample', async () => {
        const page = await openControls();
        const { digest } = await h.renderedPlay(page, ['2', 'f6', 'p3'], 22, true, 0);
        const wav = h.runNative(dataFolder, ['2', 'f6', 'p3', 't22']).files['Hollow Reed.wav'];
        assert.equal(digest, require('node:crypto').createHash('sha256').update(wav.subarray(44)).digest('hex'));
        await page.close();
      });

      test('another data file stops the play, and the next play reads it', async () => {
        // A data file of the real size, every sample silent: another track 1.
        // (Named otherwise: Firefox takes a file of the name chosen already
        // for the same, and says no change.)
        const silent = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-silent-'));
        try {
          fs.closeSync(fs.openSync(path.join(silent, 'QUILOBGM.DAT'), 'w'));
          fs.truncateSync(path.join(silent, 'QUILOBGM.DAT'), 427818046);
          fs.symlinkSync('QUILOBGM.DAT', path.join(silent, 'quilobgm.dat'));
          const page = await openControls();
          await (await control(page, 'Pick the tracks, or listen to them')).click();
          await (await control(page, 'Play 1. Harbor Bells')).click();
          await said(page, 'now-playing', 'Playing 1. Harbor Bells');
          await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(path.join(silent, 'QUILOBGM.DAT'));
          await said(page, 'now-playing', 'Play a track to hear it: its opening once, then its loop without end, as in the game.');
          assert.deepEqual(await page.evaluate(() => [document.getElementById('stop').disabled,
            document.getElementById('pause').disabled, document.querySelectorAll('.play[aria-pressed=true]').length]),
          [true, true, 0], 'a play left going');
          const { digest } = await h.renderedPlay(page, ['1'], 1, true, 0);
          const wav = h.runNative(silent, ['1', 't1']).files['Harbor Bells.wav'];
          assert.equal(digest, require('node:crypto').createHash('sha256').update(wav.subarray(44)).digest('hex'),
                       'the play read the data file chosen before');
          await page.close();
        } finally {
          fs.rmSync(silent, { recursive: true, force: true });
        }
      });

      test('a short data file plays what it holds and says what it does not; no data file, no play', async () => {
        const short = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-short-'));
        try {
          fs.copyFileSync(path.join(dataFolder, 'quilobgm.dat'), path.join(short, 'quilobgm.dat'));
          fs.truncateSync(path.join(short, 'quilobgm.dat'), 40000000);
          const page = await openControls({ dataFile: path.join(short, 'quilobgm.dat') });
          await (await control(page, 'Pick the tracks, or listen to them')).click();
          await (await control(page, 'Play 4. Open Window')).click();
          await said(page, 'now-playing', '4. Open Window is not in this quilobgm.dat: the file is 40,000,000 bytes and ' +
                                          "ends before the track does. Choose the game's whole quilobgm.dat to hear it.");
          await (await control(page, 'Play 3. Needle and Thread')).click();
          await said(page, 'now-playing', 'Playing 3. Needle and Thread');
          await (await control(page, 'Stop')).click();
          await page.close();
          const none = await openControls({ dataFile: null });
          await (await control(none, 'Pick the tracks, or listen to them')).click();
          await (await control(none, 'Play 1. Harbor Bells')).click();
          await said(none, 'now-playing', 'Choose the data file first: the music is read from it.');
          await none.close();
        } finally {
          fs.rmSync(short, { recursive: true, force: true });
        }
      });
    });

    test('the keyboard alone, from the data file to the finished run', async () => {
      const page = await openControls({ noPicker: true, dataFile: null });
      // Tab until the control of that name (or that control) has the focus.
      const tabTo = async (name) => {
        await settled(page);
        const target = typeof name === 'string' ? await control(page, name) : name;
        for (let presses = 0; presses < 200; ++presses) {
          if (await target.evaluate((element) => element === document.activeElement)) return;
          await page.keyboard.press('Tab');
          const at = await page.evaluate(() => document.activeElement.id);
          assert.ok(name === 'Start' || name === 'Download all as one .zip' || at !== 'start',
                    `Tab passes Start on its way to ${name}`);
        }
        assert.fail(`Tab never reaches ${name}`);
      };
      const dataFileControl = await byLabel(page, 'Data file quilobgm.dat');
      await tabTo(dataFileControl);
      if (kind.name === 'Chromium') {
        // The chooser is taken over before the key that opens it is
        // pressed, and answered once it has opened: a session of the
        // test's own, whose taking over is done when its call returns.
        const session = await page.createCDPSession();
        await session.send('Page.enable');
        await session.send('Page.setInterceptFileChooserDialog', { enabled: true });
        const opened = new Promise((resolve) => session.once('Page.fileChooserOpened', resolve));
        await page.keyboard.press(' ');
        const { backendNodeId } = await opened;
        await session.send('DOM.setFileInputFiles', { files: [path.join(dataFolder, 'quilobgm.dat')], backendNodeId });
        await session.send('Page.setInterceptFileChooserDialog', { enabled: false });
        await session.detach();
      } else {
        // Firefox's chooser cannot be answered from here: the file is given as the chooser would.
        await dataFileControl.uploadFile(path.join(dataFolder, 'quilobgm.dat'));
      }
      await settled(page);
      // The steps' order: the format, then what goes with it; the fade,
      // then its length and curve; the tracks, then the boxes.
      await tabTo('WAV');
      await page.keyboard.press('ArrowRight');
      await tabTo('Loop passes');
      await page.keyboard.press('ArrowDown');
      await tabTo('None');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      await tabTo('Fade seconds');
      await clearField(page);
      await page.keyboard.type('3');
      await tabTo('Exponential');
      await page.keyboard.press('ArrowRight');
      await tabTo('All tracks');
      await page.keyboard.press('ArrowRight');
      await settled(page);
      await tabTo('5 Northern Orchard.flac 1:08');
      await page.keyboard.press(' ');
      // (Firefox may check the box a moment after the key is up.)
      await page.waitForFunction((box) => box.checked, { timeout: 10000 },
        await control(page, '5 Northern Orchard.flac 1:08'));
      await settled(page);
      const words = ['1', 'F3', 'p1', '--tracks=5', '--flac'];
      assert.equal(await shown(page, 'command'), `bgm2wav ${words.join(' ')}`);
      await tabTo('Start');
      // The focus on Cancel while the run goes, on the summary once it ends.
      await page.evaluate(() => {
        window.focusedIds = [];
        document.addEventListener('focusin', (event) => window.focusedIds.push(event.target.id));
      });
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 120000 });
      assert.match(await shown(page, 'summary'), /^1 file written/);
      await page.waitForFunction(() => document.activeElement.id === 'summary', { timeout: 10000 });
      assert.deepEqual(await page.evaluate(() => window.focusedIds), ['cancel', 'summary']);
      await tabTo('Download all as one .zip');
      await page.keyboard.press('Enter');
      await expectZipOf(h.runNative(dataFolder, words));
      await page.close();
    });

    test('the first screen at 1280×900: the three steps and Start in sight, in a player\'s words', async () => {
      const page = await openControls({ noPicker: true });
      await page.setViewport({ width: 1280, height: 900 });
      const seen = await page.evaluate(() => {
        const inSight = (element) => {
          const box = element.getBoundingClientRect();
          return box.height > 0 && box.top >= 0 && box.bottom <= innerHeight;
        };
        return {
          scrolled: scrollY,
          steps: Array.from(document.querySelectorAll('h2'), (heading) => `${heading.textContent} ${inSight(heading)}`),
          start: inSight(document.getElementById('start')) && !document.getElementById('start').disabled,
          // A command line's words: --flac, p0, f10, F10.
          words: document.body.innerText.match(/(?<![\w-])(?:--[a-z][\w-]*|p[0-3]|[fF]\d+)(?![\w-])/g) || [],
        };
      });
      assert.deepEqual(seen, { scrolled: 0, steps: ['1. Choose the data file true', '2. Choose how true',
        '3. Write the files true'], start: true, words: [] });
      // The data file confirmed in words.
      assert.equal(await shown(page, 'data-report'), "quilobgm.dat, 427,818,046 bytes: all 34 of the game's tracks are in it.");
      await page.close();
    });

    test('about and licences: folded, with the notice of the program and of each library inside the page', async () => {
      const page = await openControls({ noPicker: true });
      const docs = path.join(path.dirname(h.setting('BGM2WAV_PAGE')), 'libraries', 'share', 'doc');
      const notices = {
        bgm2wav: path.join(__dirname, '..', '..', 'LICENSE'),
        libFLAC: path.join(docs, 'flac', 'COPYING.Xiph'),
        libogg: path.join(docs, 'libogg', 'COPYING'),
        libvorbis: path.join(docs, 'libvorbis', 'COPYING'),
        libebur128: path.join(docs, 'libebur128', 'COPYING'),
        // What Emscripten links into the program: its runtime, as Debian's
        // package gives its notice, and the C library it takes from musl.
        "Emscripten's runtime": '/usr/share/doc/emscripten/copyright',
        musl: path.join(execFileSync('em-config', ['EMSCRIPTEN_ROOT'], { encoding: 'utf8' }).trim(), 'system', 'lib',
                        'libc', 'musl', 'COPYRIGHT'),
      };
      const shownNotices = await page.evaluate(() => ({
        open: document.getElementById('about').open,
        notices: Array.from(document.querySelectorAll('#about h3'), (heading) =>
          [heading.textContent, heading.nextElementSibling.textContent]),
      }));
      assert.deepEqual(shownNotices, { open: false, notices: Object.entries(notices).map(([name, file]) =>
        [name, fs.readFileSync(file, 'utf8')]) });
      await page.close();
    });

    // What axe-core finds in the page, folded and unfolded, and the focus
    // ring the keyboard sees.
    async function accessibilityFaults(page) {
      await page.addScriptTag({ content: kAxe });
      const faults = [];
      for (const unfolded of [false, true]) {
        faults.push(...await page.evaluate(async (unfolded) => {
          for (const details of document.querySelectorAll('details')) details.open = unfolded;
          const { violations } = await axe.run(document, { resultTypes: ['violations'] });
          return violations.map((found) => `${found.id}: ${found.nodes.map((node) => `${node.target.join(' ')} (${node.failureSummary})`).join(', ')}`);
        }, unfolded));
      }
      await page.keyboard.press('Tab');
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
      });
      if (!ring) faults.push('the focus ring is under 2 px');
      return faults;
    }

    test('axe-core finds nothing in light or dark, and the focus ring is 2 px or more', async () => {
      const light = await openControls({ noPicker: true });
      assert.deepEqual(await accessibilityFaults(light), []);
      await light.close();
      const darkBrowser = kind.darkPrefs ? await kind.launch(downloads, kind.darkPrefs) : browser;
      try {
        const dark = await openControls({ noPicker: true, inBrowser: darkBrowser });
        if (kind.darken) await kind.darken(dark);
        assert.ok(await dark.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches));
        assert.deepEqual(await accessibilityFaults(dark), []);
        await dark.close();
      } finally {
        if (darkBrowser !== browser) await darkBrowser.close();
      }
    });

    test('in a window 320 pixels wide: every control labelled and seen, nothing past the edge', async () => {
      const page = await openControls();
      await page.setViewport({ width: 320, height: 640 });
      const faults = await page.evaluate(() => {
        const found = [];
        if (document.documentElement.scrollWidth > 320) found.push(`the page is ${document.documentElement.scrollWidth} wide`);
        for (const element of document.querySelectorAll('input, button, select, output, progress')) {
          if (element.closest('[hidden]') || element.hidden || element.closest('details:not([open]) > :not(summary)')) continue;
          const label = element.labels && element.labels[0];
          const text = (label && label.textContent.trim()) || element.getAttribute('aria-label') ||
                       (element.tagName === 'BUTTON' && element.textContent.trim());
          const box = (label || element).getBoundingClientRect();
          if (!text) found.push(`${element.outerHTML.slice(0, 60)} has no label`);
          else if (box.width === 0 || box.right > 320 + 1) found.push(`the label ${text} is not within the window`);
        }
        return found;
      });
      assert.deepEqual(faults, []);
      await page.close();
    });

    test('the colours follow the system\'s dark setting', { skip: kind.name === 'Chromium' ? false :
      'the setting is emulated only in Chromium here' }, async () => {
      const page = await openControls();
      const lightness = () => page.evaluate(() => {
        const [r, g, b] = getComputedStyle(document.body).color.match(/\d+/g).map(Number);
        return (r + g + b) / (3 * 255);
      });
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      assert.ok(await lightness() > 0.5);
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
      assert.ok(await lightness() < 0.5);
      await page.close();
    });
  });
}

// The picture of the page in the README: drawn here, kept in doc/.
test('the picture of the page', { skip: process.env.BGM2WAV_PICTURE ? false : 'BGM2WAV_PICTURE is not set' }, async () => {
  const browser = await h.launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(server.url);
    await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(path.join(dataFolder, 'quilobgm.dat'));
    await settled(page);
    await (await control(page, 'Appended after the loop')).click();
    await (await control(page, 'Cosine')).click();
    await (await control(page, 'FLAC')).click();
    await settled(page);
    await page.screenshot({ path: process.env.BGM2WAV_PICTURE });
  } finally {
    await browser.close();
  }
});
