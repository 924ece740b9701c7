// The page as a player uses it, every control found by its accessible
// name: the command line the settings make, the choices the command line
// refuses, the data file's check, and a run through the controls, offered
// as downloads where no folder can be chosen, against the native program.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server;
let browser;
let dataFolder;

before(async () => {
  dataFolder = h.makeDataFolder();
  server = await h.servePage(h.setting('BGM2WAV_PAGE'));
  browser = await h.launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  if (dataFolder) fs.rmSync(dataFolder, { recursive: true, force: true });
});

// A fresh page, with the folder picker taken away where asked, and the
// data file chosen.
async function openControls({ noPicker = false, dataFile = path.join(dataFolder, 'quilobgm.dat') } = {}) {
  const page = await browser.newPage();
  if (noPicker) await page.evaluateOnNewDocument(() => { delete window.showDirectoryPicker; });
  await page.goto(server.url);
  await (await byLabel(page, 'Data file quilobgm.dat')).uploadFile(dataFile);
  return page;
}

// A file chooser, which the accessibility tree shows as a button inside it,
// found by the text of its visible label.
function byLabel(page, text) {
  return page.evaluateHandle((text) =>
    Array.from(document.querySelectorAll('label')).find((label) => label.textContent.trim() === text).control, text);
}

// Waits until the page has answered the settings: it is busy from a
// change until the program's answers are shown.
async function settled(page) {
  await page.waitForSelector('main[aria-busy=false]', { timeout: 60000 });
}

// A download, once the browser has given it its name: it writes the file
// under another and renames it when whole.
async function downloaded(file) {
  while (!fs.existsSync(file)) await new Promise((resolve) => setTimeout(resolve, 100));
  return file;
}

async function control(page, name) {
  const found = await page.$(`aria/${name}`);
  assert.ok(found, `no control named ${name}`);
  return found;
}

async function typeInto(page, name, text) {
  const field = await control(page, name);
  await field.click({ clickCount: 3 });
  await field.type(text);
}

async function shown(page, id) {
  return page.$eval(`#${id}`, (element) => element.textContent);
}

describe('the command line the settings make', () => {
  const cases = [
    { settings: [], command: 'bgm2wav' },
    { settings: [['type', 'Loop passes', '3'], ['click', 'Within the last pass'], ['click', 'p3 cosine'], ['click', 'FLAC']],
      command: 'bgm2wav 3 f10 p3 --flac' },
    { settings: [['click', 'Appended after the loop'], ['type', 'Fade seconds', '5'], ['click', 'Loop points'],
      ['click', 'Ogg Vorbis'], ['type', 'Ogg quality', '6']], command: 'bgm2wav F5 --loop-points --ogg=6' },
    { settings: [['click', 'Split into intro, loop and outro'], ['click', 'Tags'], ['click', 'Numbered names'],
      ['type', 'Files at once', '2']], command: 'bgm2wav --split --tags --numbered --jobs=2' },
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
  test('a value out of range: its line, and no Start', async () => {
    const page = await openControls({ noPicker: true });
    await typeInto(page, 'Loop passes', '11');
    await settled(page);
    assert.equal(await shown(page, 'refusal'), 'repeat must be 1-10');
    assert.equal(await page.$eval('aria/Start', (button) => button.disabled), true);
    await page.close();
  });

  test('a choice that does not go with another is not offered, with the reason', async () => {
    const page = await openControls();
    await (await control(page, 'Split into intro, loop and outro')).click();
    await settled(page);
    assert.equal(await page.$eval('aria/Within the last pass', (radio) => radio.disabled), true);
    assert.equal(await shown(page, 'within-reason'), '--split and f10 do not go together: the loop file holds one ' +
      'whole pass; use F10 for an outro file that fades out after the loop');
    await page.close();
  });

  test('a data file too short: the lines of its run, before the run', async () => {
    const short = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-short-'));
    try {
      fs.copyFileSync(path.join(dataFolder, 'quilobgm.dat'), path.join(short, 'quilobgm.dat'));
      fs.truncateSync(path.join(short, 'quilobgm.dat'), 40000000);
      const page = await openControls({ dataFile: path.join(short, 'quilobgm.dat') });
      await settled(page);
      const native = h.runNative(short, []);
      const expected = native.lines.filter((line) => line.includes(' ends before the end of '));
      assert.ok(expected.length > 0);
      assert.deepEqual((await shown(page, 'data-report')).split('\n'), expected);
      await page.close();
    } finally {
      fs.rmSync(short, { recursive: true, force: true });
    }
  });
});

describe('a run through the controls', () => {
  test('with no folder to choose, writes the native files and offers each as a download', async () => {
    const page = await openControls({ noPicker: true });
    await (await control(page, 'Those picked below')).click();
    await settled(page);
    for (const track of ['2', '3']) {
      await page.$eval(`#tracks-list input[value="${track}"]`, (box) => box.click());
    }
    await (await control(page, 'FLAC')).click();
    await typeInto(page, 'Loop passes', '1');
    await settled(page);
    const words = ['1', '--tracks=2-3', '--flac'];
    assert.equal(await shown(page, 'command'), `bgm2wav ${words.join(' ')}`);
    await (await control(page, 'Start')).click();
    await page.waitForFunction(() => document.getElementById('summary').textContent !== '', { timeout: 120000 });
    const native = h.runNative(dataFolder, words);
    assert.deepEqual((await shown(page, 'report')).split('\n').filter(Boolean), native.lines);
    const bytes = Object.values(native.files).reduce((sum, file) => sum + file.length, 0);
    assert.match(await shown(page, 'summary'),
      new RegExp(`^2 files written, ${(bytes / 1e6).toFixed(1).replace('.', '\\.')} MB, in \\d+:\\d\\d, into the browser's storage`));
    const links = await page.$$eval('#downloads a', (all) => all.map((link) => link.download).sort());
    assert.deepEqual(links, Object.keys(native.files).sort());
    const folderName = await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      for await (const [name] of root.entries()) if (name.startsWith('bgm2wav ')) return name;
      return null;
    });
    const files = await h.filesOf(page, folderName);
    for (const [name, bytes] of Object.entries(native.files)) assert.ok(files[name].equals(bytes), name);
    // All of them as one .zip, downloaded, in the order the report names them.
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-downloads-'));
    try {
      await page.browserContext().setDownloadBehavior({ policy: 'allow', downloadPath: downloads });
      await (await control(page, 'Download all as one .zip')).click();
      const archive = await downloaded(path.join(downloads, 'bgm2wav.zip'));
      execFileSync('unzip', ['-tq', archive]);
      const names = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).trim().split('\n');
      assert.deepEqual(names, native.lines.flatMap((line) => Object.keys(native.files).filter((name) => line.includes(name))));
      for (const [name, bytes] of Object.entries(native.files)) {
        assert.ok(execFileSync('unzip', ['-p', archive, name], { maxBuffer: 1 << 28 }).equals(bytes), name);
      }
    } finally {
      fs.rmSync(downloads, { recursive: true, force: true });
    }
    await page.close();
  });
});
