// bgm2wav.html in headless Chromium against the native program: for a
// table of words, the same report, exit status and files; a cancel that
// leaves no file of its run and keeps an older one; the browser's faults
// (streams refused, removals refused a while, a writer lost, a lead that
// does not stop), in Chromium and in Firefox where it is found, leaving no
// file in part; and the page opened from the disk, where it runs --list
// and asks for nothing.
'use strict';
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server;
let browser;
let page;
let dataFolder;
let shortDataFolder;
let noiseDataFolder;
let runCount = 0;

// Track 21's bytes in the data file, which the noise fills.
const kTrack21 = { start: 317946374, end: 323772598 };
const kDataFileSize = 427818046;

// A full-size data file, sparse but for full-scale white noise over track
// 21: where a lossy encoder's build shows most.
function makeNoiseDataFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-noise-'));
  const file = path.join(folder, 'quilobgm.dat');
  const noise = Buffer.alloc(kTrack21.end - kTrack21.start);
  let seed = 12345;
  for (let i = 0; i < noise.length; ++i) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    noise[i] = seed >>> 24;
  }
  const fd = fs.openSync(file, 'w');
  try {
    fs.ftruncateSync(fd, kDataFileSize);
    fs.writeSync(fd, noise, 0, noise.length, kTrack21.start);
  } finally {
    fs.closeSync(fd);
  }
  return folder;
}

// Workers' code that makes a folder that cannot rename, as one of a
// browser without move().
const kNoRename = `delete FileSystemHandle.prototype.move;
  delete FileSystemFileHandle.prototype.move;`;

// Workers' code that holds up the writer of each file whose handle meets
// held (an expression of this): before its rename, which it says on a
// channel, or once the rename is done.
function heldMove(held, when) {
  return `{
    const move = FileSystemFileHandle.prototype.move;
    FileSystemFileHandle.prototype.move = async function (...args) {
      if (!(${held})) return move.apply(this, args);
      if ('${when}' === 'after') await move.apply(this, args);
      else new BroadcastChannel('bgm2wav-held').postMessage(this.name);
      await new Promise(() => {});
    };
  }`;
}

// The same for a stream's close in a folder that cannot rename: before
// it, the file never whole, or once the file is closed whole.
function heldClose(held, when) {
  return `{
    const open = FileSystemFileHandle.prototype.createWritable;
    FileSystemFileHandle.prototype.createWritable = async function (options) {
      const writable = await open.call(this, options);
      if (!(${held})) return writable;
      const getWriter = writable.getWriter.bind(writable);
      writable.getWriter = () => {
        const writer = getWriter();
        const close = writer.close.bind(writer);
        writer.close = async () => {
          if ('${when}' === 'after') await close();
          await new Promise(() => {});
        };
        return writer;
      };
      return writable;
    };
  }`;
}

// The browser's faults a run can meet, each made in the page's workers
// (the lead's and its writers') before the program starts.
const kFaults = {
  // Every file's stream refused, as in a folder the browser may not write.
  'refused-streams': `FileSystemFileHandle.prototype.createWritable = function () {
    return Promise.reject(new DOMException('refused', 'NotAllowedError'));
  };
  FileSystemFileHandle.prototype.createSyncAccessHandle = FileSystemFileHandle.prototype.createWritable;`,
  // Each removal refused thrice first, as while the browser holds an
  // aborted stream's lock.
  'busy-removals': `{
    const refusals = new Map();
    const remove = FileSystemDirectoryHandle.prototype.removeEntry;
    FileSystemDirectoryHandle.prototype.removeEntry = function (name, options) {
      const count = refusals.get(name) || 0;
      refusals.set(name, count + 1);
      if (count < 3) return Promise.reject(new DOMException('busy', 'NoModificationAllowedError'));
      return remove.call(this, name, options);
    };
  }`,
  // A sync access handle refused, and the entry it was asked of kept busy
  // after, as Safari keeps it: the stream must go on under another name.
  'busy-after-refusal': `{
    const refused = new Set();
    const open = FileSystemFileHandle.prototype.createWritable;
    FileSystemFileHandle.prototype.createSyncAccessHandle = function () {
      refused.add(this.name);
      return Promise.reject(new DOMException('refused', 'InvalidStateError'));
    };
    FileSystemFileHandle.prototype.createWritable = function (options) {
      if (refused.has(this.name)) return Promise.reject(new DOMException('Resource busy', 'NoModificationAllowedError'));
      return open.call(this, options);
    };
  }`,
  // Copper Kettle's file committed whole, renamed onto its name, and then
  // its writer held up before it can say so.
  'held-after-rename': heldMove("this.name.startsWith('Copper Kettle')", 'after'),
  // Copper Kettle's file whole under its temporary name, its commit begun,
  // and its writer held up before the rename, which it says on a channel.
  'held-before-rename': heldMove("this.name.startsWith('Copper Kettle')", 'before'),
  // The same in a folder that cannot rename: the file closed whole in
  // place, and its writer held up after.
  'held-after-close': `${kNoRename}
  ${heldClose("this.name.startsWith('Copper Kettle')", 'after')}`,
  // Every track's file held before its rename: none is whole under its
  // name, whenever the page goes.
  'held-renames': heldMove("this.name.includes('.wav.bgm2wav-')", 'before'),
  // A folder that cannot rename, every track's stream held before its
  // close: none is whole, whenever the page goes.
  'no-rename-held-close': `${kNoRename}
  ${heldClose("this.name.endsWith('.wav')", 'before')}`,
  // A folder that cannot rename, as one of a browser without move().
  'no-rename': kNoRename,
  // A folder that refuses every removal, and then is full.
  'full-unremovable': `FileSystemDirectoryHandle.prototype.removeEntry = function () {
    return Promise.reject(new DOMException('refused', 'NotAllowedError'));
  };
  {
    const full = () => new DOMException('full', 'QuotaExceededError');
    const open = FileSystemFileHandle.prototype.createWritable;
    FileSystemFileHandle.prototype.createWritable = async function (options) {
      const writable = await open.call(this, options);
      const getWriter = writable.getWriter.bind(writable);
      writable.getWriter = () => {
        const writer = getWriter();
        writer.write = () => Promise.reject(full());
        return writer;
      };
      return writable;
    };
    if (typeof FileSystemSyncAccessHandle !== 'undefined') {
      FileSystemSyncAccessHandle.prototype.write = function () { throw full(); };
    }
  }`,
  // Writers whose answers never reach the lead, as ones held up in the browser.
  'silent-writers': `{
    const post = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (message, transfer) {
      if (message && message.type === 'job-done') return undefined;
      return post.call(this, message, transfer);
    };
  }`,
  // A lead that never hears the cancel, as one held up in the browser.
  'deaf-lead': `self.addEventListener('message', (event) => {
    if (event.data && event.data.type === 'cancel') event.stopImmediatePropagation();
  });`,
  // The writer of Copper Kettle's file lost outside the program, its
  // stream open, as a worker out of memory is.
  'lost-writer': `{
    for (const way of ['createWritable', 'createSyncAccessHandle']) {
      const open = FileSystemFileHandle.prototype[way];
      if (!open) continue;
      FileSystemFileHandle.prototype[way] = async function (options) {
        const writable = await open.call(this, options);
        if (!this.name.startsWith('Copper Kettle')) return writable;
        setTimeout(() => { throw new Error('the writer is lost'); });
        return new Promise(() => {});
      };
    }
  }`,
};

before(async () => {
  dataFolder = h.makeDataFolder();
  // A data file that ends inside track 3: the tracks after it cannot be written.
  shortDataFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-short-'));
  fs.copyFileSync(path.join(dataFolder, 'quilobgm.dat'), path.join(shortDataFolder, 'quilobgm.dat'));
  fs.truncateSync(path.join(shortDataFolder, 'quilobgm.dat'), 40000000);
  noiseDataFolder = makeNoiseDataFolder();
  server = await h.servePage(h.setting('BGM2WAV_PAGE'), kFaults);
  browser = await h.launchBrowser();
  page = await h.openPage(browser, server.url, path.join(dataFolder, 'quilobgm.dat'));
});

after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
  for (const folder of [dataFolder, shortDataFolder, noiseDataFolder]) {
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  }
});

// The bytes of an Ogg file before its first audio page: the pages of the
// three Vorbis headers, with their serial number.
function oggHeaderPages(file) {
  let at = 0;
  for (let page = 0; at + 27 <= file.length; ++page) {
    const granule = file.readBigInt64LE(at + 6);
    if (page > 0 && granule !== 0n) return file.subarray(0, at);
    const segments = file[at + 26];
    let body = 0;
    for (let i = 0; i < segments; ++i) body += file[at + 27 + i];
    at += 27 + segments + body;
  }
  return file;
}

// The frames an Ogg file holds: the granule position of its last page.
function oggFrames(file) {
  const last = file.lastIndexOf(Buffer.from('OggS'));
  return file.readBigInt64LE(last + 6);
}

// The samples of a WAV file: its data chunk's bytes.
function wavSamples(file) {
  for (let at = 12; at + 8 <= file.length;) {
    const length = file.readUInt32LE(at + 4);
    if (file.toString('latin1', at, at + 4) === 'data') return file.subarray(at + 8, at + 8 + length);
    at += 8 + length + (length & 1);
  }
  return null;
}

// The signal-to-noise ratio in dB of decoded 16-bit samples against
// expected ones, and the farthest sample from its own.
function nearness(decoded, expected) {
  let signal = 0;
  let noise = 0;
  let farthest = 0;
  for (let i = 0; i + 1 < expected.length; i += 2) {
    const want = expected.readInt16LE(i);
    const apart = decoded.readInt16LE(i) - want;
    signal += want * want;
    noise += apart * apart;
    farthest = Math.max(farthest, Math.abs(apart));
  }
  return { snr: noise === 0 ? Infinity : 10 * Math.log10(signal / noise), farthest };
}

// The page's Ogg file against the native one's, both decoded by oggdec.
// Another build of libvorbis (the browser's, the Windows build's) rounds
// otherwise than Debian's, so its encoder makes other choices, never the
// same bytes: against the audio given to the encoder (the native WAV file
// of the same words), the page's decode is as near as the native one's,
// within 0.02 dB (0.0042 dB at most, over 73 files). On the demo data the
// two decodes are also near each other, within leastSnr dB and
// farthestSample (45 to 95 dB, no sample more than 1,384 apart); on
// full-scale noise a choice made otherwise moves single samples by far
// more (up to 22,902 at --ogg=0), and only the nearness to the audio
// holds. The browser's libvorbis built with
// WebAssembly's SIMD, which Emscripten miscompiles, came 34 dB near the
// native decode on the demo data, 4 to 11 dB on noise.
function assertDecodedNear(name, webFile, nativeFile, source, leastSnr, farthestSample) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-ogg-'));
  try {
    const decode = (bytes, label) => {
      fs.writeFileSync(path.join(folder, `${label}.ogg`), bytes);
      const result = spawnSync('oggdec', ['-Q', '-o', path.join(folder, `${label}.wav`), path.join(folder, `${label}.ogg`)]);
      return result.status === 0 ? wavSamples(fs.readFileSync(path.join(folder, `${label}.wav`))) : null;
    };
    const web = decode(webFile, 'web');
    const native = decode(nativeFile, 'native');
    if (web === null || native === null) {
      console.log(`${name}: not decoded (oggdec, of vorbis-tools, is not installed): only its headers compared`);
      return;
    }
    assert.equal(web.length, native.length, `${name}: decoded lengths`);
    if (leastSnr !== null) {
      const apart = nearness(web, native);
      assert.ok(apart.farthest <= farthestSample,
                `${name}: a sample ${apart.farthest} from the native file's, past ${farthestSample}`);
      assert.ok(apart.snr >= leastSnr,
                `${name}: decoded ${apart.snr.toFixed(2)} dB from the native file's audio, under ${leastSnr} dB`);
    }
    const given = wavSamples(source);
    assert.equal(web.length, given.length, `${name}: decoded length against the audio given`);
    const [webNear, nativeNear] = [nearness(web, given).snr, nearness(native, given).snr];
    assert.ok(Math.abs(webNear - nativeNear) <= 0.02, `${name}: the page's decode ${webNear.toFixed(4)} dB from ` +
              `the audio given, the native one's ${nativeNear.toFixed(4)} dB`);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// The words of a run's audio as WAV files: those of the encoder and of
// the tags left out.
function asWav(words) {
  return words.filter((word) => !/^--(ogg|flac|replay-gain|tags|album|artist|year|cover)/.test(word));
}

// The native WAV files of the audio that words give an Ogg encoder, or null
// where they ask for no Ogg file.
function audioGiven(words, data = dataFolder) {
  return words.some((word) => word.startsWith('--ogg')) ? h.runNative(data, asWav(words)) : null;
}

// On the demo data: 40 dB near, and no sample apart by more than an
// eighth of full scale. source: the native WAV files of the same audio,
// for the Ogg files.
function assertSameFiles(web, native, source = null, leastSnr = 40, farthestSample = 32768 / 8) {
  assert.deepEqual(Object.keys(web.files).sort(), Object.keys(native.files).sort(), 'the same files');
  for (const [name, nativeFile] of Object.entries(native.files)) {
    const webFile = web.files[name];
    if (!name.endsWith('.ogg')) {
      assert.equal(h.differenceFromNative(name, webFile, nativeFile), null);
      continue;
    }
    assert.ok(oggHeaderPages(webFile).equals(oggHeaderPages(nativeFile)), `${name}: headers, comments or serial differ`);
    assert.equal(oggFrames(webFile), oggFrames(nativeFile), `${name}: frames`);
    assert.ok(source !== null, `${name}: no audio given to compare with`);
    assertDecodedNear(name, webFile, nativeFile, source.files[name.replace(/\.ogg$/, '.wav')], leastSnr, farthestSample);
  }
}

// The native program's file of that name for words: the words run on its
// track alone, whose file is the same bytes.
const nativeTracks = new Map();
function nativeFileOf(words, name) {
  if (nativeTracks.size === 0) {
    for (const line of h.runNative(dataFolder, ['--list']).lines.slice(2)) {
      const fields = line.trim().split(/\s+/);
      nativeTracks.set(fields.slice(5).join(' ').replace(/\.wav$/, ''), fields[0]);
    }
  }
  const track = nativeTracks.get(name.replace(/\.[a-z]+$/, ''));
  const alone = [...words.filter((word) => !/^(--tracks=|t\d)/.test(word)), `t${track}`];
  return h.runNative(dataFolder, alone).files[name];
}

// What a run that did not end its files leaves, whatever the moment it
// stopped: the files told written whole, each the native program's bytes;
// the older files as they were for the rest; what was put there from
// outside meanwhile; and nothing else.
function assertKeptExactly(files, words, written, older, strays = []) {
  const expected = new Set([...written, ...Object.keys(older), ...strays]);
  assert.deepEqual(Object.keys(files).sort(), [...expected].sort(), 'the files the folder holds');
  for (const name of written) assert.equal(h.differenceFromNative(name, files[name], nativeFileOf(words, name)), null);
  for (const [name, text] of Object.entries(older)) {
    if (!written.includes(name)) assert.equal(files[name].toString(), text, `${name}: the older file changed`);
  }
}

async function runBoth(words, data = dataFolder) {
  if (data !== dataFolder) await (await page.$('input[type=file]')).uploadFile(path.join(data, 'quilobgm.dat'));
  const web = await h.runInPage(page, words, `run-${++runCount}`);
  if (data !== dataFolder) await (await page.$('input[type=file]')).uploadFile(path.join(dataFolder, 'quilobgm.dat'));
  return { web, native: h.runNative(data, words), source: audioGiven(words, data) };
}

describe('bgm2wav.run writes what the command line writes', () => {
  const cases = [
    { what: 'WAV, the default', words: ['1', 't1'] },
    { what: 'WAV of several tracks on several writers, numbered', words: ['1', '--tracks=12-15', '--jobs=3', '--numbered', 'F2'] },
    { what: 'FLAC with a cosine fade appended', words: ['t2', '--flac', 'F5', 'p3'] },
    { what: 'FLAC with an exponential fade in the last pass', words: ['1', 't5', '--flac', 'f4', 'p0'] },
    { what: 'WAV with a blend fade and tags', words: ['1', 't6', 'f3', 'p2', '--tags'] },
    { what: 'WAV split with loop points, linear fade', words: ['--split', 'F3', 'p1', '--loop-points', 't7'] },
    { what: 'FLAC of several tracks on several jobs, numbered', words: ['1', '--flac', '--tracks=8-11', '--jobs=3', '--numbered', 'F2'] },
    { what: 'Ogg with loop points', words: ['1', 't21', '--ogg=4', '--loop-points', 'F2'] },
    { what: 'FLAC with loudness tags, split, on several jobs',
      words: ['1', '--flac', '--replay-gain', '--split', 'F3', '--tracks=3-4', '--jobs=3'] },
    { what: 'loudness tags without FLAC or Ogg', words: ['--replay-gain'] },
    { what: 'a refusal', words: ['--split', 'f5'] },
    { what: 'a quality out of range', words: ['--ogg=11'] },
  ];
  for (const c of cases) {
    test(c.what, async () => {
      const { web, native, source } = await runBoth(c.words);
      assert.deepEqual(web.lines, native.lines);
      assert.equal(web.status, native.status);
      assertSameFiles(web, native, source);
    });
  }

  // The album's words, the cover the picture the page gives, whatever its
  // name; the native run reads it from its path.
  for (const format of ['--tags', '--flac', '--ogg']) {
    test(`an album with its artist, year and cover: ${format}`, async () => {
      const coverFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-cover-'));
      const coverPath = path.join(coverFolder, 'front.png');
      fs.writeFileSync(coverPath, h.kSmallPng);
      const words = ['1', 't3', format, '--album=Caf\u00e9 Songs', '--artist=Ann', '--year=2027', `--cover=${coverPath}`];
      const web = await h.runInPage(page, words, `run-${++runCount}`,
                                    { cover: { name: 'another name.png', bytes: Array.from(h.kSmallPng) } });
      const native = h.runNative(dataFolder, words);
      fs.rmSync(coverFolder, { recursive: true, force: true });
      assert.deepEqual(web.lines, native.lines);
      assert.equal(web.status, 0);
      assertSameFiles(web, native, audioGiven(words));
    });
  }
  test('a cover that is no picture is refused as the command line refuses it', async () => {
    const words = ['t3', '--tags', '--cover=notes.png'];
    const web = await h.runInPage(page, words, `run-${++runCount}`, { cover: { name: 'notes.png', bytes: [1, 2, 3] } });
    assert.deepEqual(web.lines, ['--cover=notes.png is neither a JPEG nor a PNG picture']);
    assert.equal(web.status, 2);
    assert.deepEqual(Object.keys(web.files), []);
  });

  // Full-scale noise, at the lowest, the default and the highest quality.
  for (const quality of ['--ogg=0', '--ogg', '--ogg=10']) {
    test(`Ogg of full-scale noise: ${quality}`, async () => {
      const words = ['1', 't21', quality];
      const { web, native, source } = await runBoth(words, noiseDataFolder);
      assert.deepEqual(web.lines, native.lines);
      assert.equal(web.status, 0);
      assertSameFiles(web, native, source, null);
    });
  }

  // Every demo track as FLAC, and as Ogg at the lowest and the highest
  // quality: the FLAC files the native bytes or, where libFLAC's routines
  // for this CPU choose otherwise than the browser's, the native samples;
  // the Ogg files as near the audio given as the native ones.
  test('FLAC of every demo track: the native bytes, or the native samples', async () => {
    const { web, native } = await runBoth(['1', '--flac', '--jobs=4']);
    assert.deepEqual(web.lines, native.lines);
    assert.equal(Object.keys(native.files).length, 34);
    assertSameFiles(web, native);
    const same = Object.keys(native.files).filter((name) => web.files[name].equals(native.files[name]));
    console.log(`FLAC of the demo data: ${same.length} of 34 files the native bytes, every one its samples`);
  });
  for (const quality of ['--ogg=0', '--ogg=10']) {
    test(`Ogg of every demo track: ${quality}`, async () => {
      const { web, native, source } = await runBoth(['1', quality, '--jobs=4']);
      assert.deepEqual(web.lines, native.lines);
      assert.equal(Object.keys(native.files).length, 34);
      assertSameFiles(web, native, source);
    });
  }

  // With loudness tags, the tracks it ends before are left out of the album.
  for (const words of [['1', '--tracks=2-4', '--flac'], ['1', '--tracks=2-4', '--flac', '--replay-gain']]) {
    test(`a data file too short for some tracks: ${words.join(' ')}`, async () => {
      const { web, native, source } = await runBoth(words, shortDataFolder);
      assert.deepEqual(web.lines, native.lines);
      assert.equal(web.status, 1);
      assert.equal(native.status, 1);
      assertSameFiles(web, native, source);
    });
  }
});

describe('words that the page answers for itself', () => {
  const refusals = [
    { words: ['--data=quilobgm.dat'], line: '--data= has no use in the browser: the page reads the data file you chose' },
    { words: ['t3', '--out=music'], line: '--out= has no use in the browser: the files go into the folder you chose' },
  ];
  for (const r of refusals) {
    test(r.words.join(' '), async () => {
      const web = await h.runInPage(page, r.words, `run-${++runCount}`);
      assert.deepEqual(web.lines, [r.line]);
      assert.equal(web.status, 2);
      assert.deepEqual(Object.keys(web.files), []);
    });
  }

  test('--list needs no data file', async () => {
    const web = await h.runInPage(page, ['--list', '3'], `run-${++runCount}`, { noData: true });
    assert.deepEqual(web.lines, h.runNative(dataFolder, ['--list', '3']).lines);
    assert.equal(web.status, 0);
  });

  test('no data file: the command line\'s words for a missing one', async () => {
    const web = await h.runInPage(page, ['t1'], `run-${++runCount}`, { noData: true });
    assert.deepEqual(web.lines, ['track=1-1 , repeat=2 , fade=0 , fade pattern=0', 'quilobgm.dat not found.']);
    assert.equal(web.status, 1);
  });
});

describe('a cancelled run', () => {
  // Cancelled as its first file's Create line comes, long before that file
  // (ten passes of a three-minute track) can be whole, or with loudness
  // tags as the settings line comes, while the workers measure the
  // soundtrack; an older file of that name is there before the run.
  const cases = [
    { what: 'WAV, on the lead alone', words: ['10', '--tracks=1-3', '--jobs=1'],
      older: 'Harbor Bells.wav', at: 'Create ' },
    { what: 'WAV, on three writers', words: ['10', '--tracks=1-3', '--jobs=3'], older: 'Harbor Bells.wav', at: 'Create ' },
    { what: 'FLAC, on three writers', words: ['10', '--tracks=1-3', '--flac', '--jobs=3'], older: 'Copper Kettle.flac',
      at: 'Create ' },
    { what: 'FLAC with loudness tags, on three writers', words: ['10', '--tracks=1-3', '--flac', '--jobs=3', '--replay-gain'],
      older: 'Copper Kettle.flac', at: 'track=' },
  ];
  for (const c of cases) {
    test(`${c.what}: keeps what was whole, and the older file for the rest`, async () => {
      const folderName = `run-${++runCount}`;
      const older = 'an older file of that name\n';
      const result = await page.evaluate(async (folderName, words, olderName, older, cancelAt) => {
        const root = await navigator.storage.getDirectory();
        const folder = await root.getDirectoryHandle(folderName, { create: true });
        const writable = await (await folder.getFileHandle(olderName, { create: true })).createWritable();
        await writable.write(new TextEncoder().encode(older));
        await writable.close();
        const controller = new AbortController();
        const lines = [];
        const written = [];
        const status = await bgm2wav.run(words, document.querySelector('input[type=file]').files[0], folder, (line) => {
          lines.push(line);
          if (line.startsWith(cancelAt)) controller.abort();
        }, { signal: controller.signal, onProgress: (event) => { if (event.state === 'written') written.push(event.name); } });
        return { status, lines, written };
      }, folderName, c.words, c.older, older, c.at);
      assert.equal(result.status, 130);
      assertKeptExactly(await h.filesOf(page, folderName), c.words, result.written, { [c.older]: older });
    });
  }
});

// The faults in each browser: Chromium's, and Firefox's where it is found.
const kFaultBrowsers = [
  { name: 'Chromium', found: true, launch: null },
  { name: 'Firefox', found: h.findFirefox() !== null, launch: () => h.launchFirefox(os.tmpdir()) },
];

for (const kind of kFaultBrowsers) {
  describe(kind.name, { skip: kind.found ? false : `no ${kind.name} here`, timeout: 600000 }, () => {
    let faultBrowser;
    before(async () => { faultBrowser = kind.launch ? await kind.launch() : browser; });
    after(async () => { if (kind.launch && faultBrowser) await faultBrowser.close(); });

    describe('a run that meets a fault of the browser', () => {
      // Every name in the folder after a run of words on the page with a
      // fault, into a folder holding an older file of one of the run's names.
      async function runWithFault(fault, words, data, olderName, onPage = null) {
        const faultPage = await h.openPage(faultBrowser, server.urlOf(fault), path.join(data, 'quilobgm.dat'));
        const folderName = `run-${++runCount}`;
        try {
          if (onPage !== null) await faultPage.evaluate(onPage);
          await faultPage.evaluate(async (folderName, olderName) => {
            const root = await navigator.storage.getDirectory();
            const folder = await root.getDirectoryHandle(folderName, { create: true });
            const writable = await (await folder.getFileHandle(olderName, { create: true })).createWritable();
            await writable.write(new TextEncoder().encode('an older file'));
            await writable.close();
          }, folderName, olderName);
          return await h.runInPage(faultPage, words, folderName, { stray: 'notes.txt' });
        } finally {
          await faultPage.close();
        }
      }

      test('streams refused: no file of the run, not even empty, and the older one kept', async () => {
        const web = await runWithFault('refused-streams', ['1', '--tracks=1-3'], dataFolder, 'Harbor Bells.wav');
        assert.equal(web.status, 1);
        assert.deepEqual(Object.keys(web.files).sort(), ['Harbor Bells.wav', 'notes.txt']);
        assert.equal(web.files['Harbor Bells.wav'].toString(), 'an older file');
        assert.ok(web.lines.some((line) => /cannot create .*Permission denied/.test(line)), web.lines.join('\n'));
      });

      test('removals refused a while: the short data file\'s failed files go all the same', async () => {
        const words = ['1', '--tracks=2-4', '--flac', '--jobs=3'];
        const web = await runWithFault('busy-removals', words, shortDataFolder, 'Open Window.flac');
        const native = h.runNative(shortDataFolder, words);
        assert.deepEqual(web.lines, native.lines);
        assert.equal(web.status, 1);
        assert.deepEqual(Object.keys(web.files).sort(), [...Object.keys(native.files), 'Open Window.flac', 'notes.txt'].sort());
        assert.equal(web.files['Open Window.flac'].toString(), 'an older file');
        assert.equal(h.differenceFromNative('Copper Kettle.flac', web.files['Copper Kettle.flac'],
          native.files['Copper Kettle.flac']), null);
      });

      test('removals refused, then no space: no empty file of a track, and what stays is named', async () => {
        // The page's own removals refused too, once the older file is there.
        const refuseRemovals = () => {
          FileSystemDirectoryHandle.prototype.removeEntry = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
        };
        const web = await runWithFault('full-unremovable', ['1', '--tracks=1-3'], dataFolder, 'Harbor Bells.wav',
                                       refuseRemovals);
        assert.equal(web.status, 1);
        assert.equal(web.files['Harbor Bells.wav'].toString(), 'an older file');
        const left = Object.keys(web.files).filter((name) => !['Harbor Bells.wav', 'notes.txt'].includes(name)).sort();
        assert.ok(left.length > 0, 'the folder refused every removal');
        assert.deepEqual([...web.unremoved].sort(), left);
        for (const name of left) assert.match(name, /\.bgm2wav-[0-9a-f]{8}\.tmp$/);
      });

      test('a sync access handle refused and its entry kept busy: the files go on under other names, whole', async () => {
        const words = ['1', '--tracks=2-3', '--flac', '--jobs=2'];
        const web = await runWithFault('busy-after-refusal', words, dataFolder, 'Copper Kettle.flac');
        const native = h.runNative(dataFolder, words);
        assert.deepEqual(web.lines, native.lines);
        assert.equal(web.status, 0);
        assert.deepEqual(Object.keys(web.files).sort(), [...Object.keys(native.files), 'notes.txt'].sort());
        for (const [name, file] of Object.entries(native.files)) assert.equal(h.differenceFromNative(name, web.files[name], file), null);
      });

      test('a message the browser cannot send: the run ends, 1, with a line, and its probe goes', async () => {
        const faultPage = await h.openPage(faultBrowser, server.url, path.join(dataFolder, 'quilobgm.dat'));
        const folderName = `run-${++runCount}`;
        try {
          await faultPage.evaluate(() => {
            const post = Worker.prototype.postMessage;
            Worker.prototype.postMessage = function (message, transfer) {
              if (message && message.type === 'attach') throw new DOMException('The object can not be cloned.', 'DataCloneError');
              return post.call(this, message, transfer);
            };
          });
          const web = await h.runInPage(faultPage, ['1', '--tracks=1-3', '--flac', '--jobs=3'], folderName);
          assert.equal(web.status, 1);
          assert.match(web.lines[web.lines.length - 1], /^cannot run: the browser failed \(The object can not be cloned\.\)$/);
          assert.deepEqual(Object.keys(web.files), []);
        } finally {
          await faultPage.close();
        }
      });

      test('a writer lost mid-file: its file not written, the others whole, nothing left half done', async () => {
        const words = ['1', '--tracks=1-3', '--flac', '--jobs=3'];
        const web = await runWithFault('lost-writer', words, dataFolder, 'Copper Kettle.flac');
        const native = h.runNative(dataFolder, words);
        assert.equal(web.status, 1);
        assert.ok(web.lines.includes('1 of 3 files not written'), web.lines.join('\n'));
        assert.deepEqual(Object.keys(web.files).sort(), [...Object.keys(native.files), 'notes.txt'].sort());
        assert.equal(web.files['Copper Kettle.flac'].toString(), 'an older file');
        for (const [name, file] of Object.entries(native.files)) {
          if (name !== 'Copper Kettle.flac') assert.equal(h.differenceFromNative(name, web.files[name], file), null);
        }
      });
    });

    describe('a cancelled run that does not stop', () => {
      // Cancelled as the first bytes of a file are written, a file put into
      // the folder from outside the run just before.
      for (const c of [{ fault: 'deaf-lead', what: 'a lead that does not hear it' },
        { fault: 'silent-writers', what: 'writers whose answers never come' }]) {
        test(`${c.what}: ended all the same, 130, keeping what was whole and what it did not make`,
          { timeout: 120000 }, async () => {
            const faultPage = await h.openPage(faultBrowser, server.urlOf(c.fault), path.join(dataFolder, 'quilobgm.dat'));
            const folderName = `run-${++runCount}`;
            const words = ['10', '--tracks=1-3', '--flac', '--jobs=3'];
            const result = await faultPage.evaluate(async (folderName, words) => {
              const root = await navigator.storage.getDirectory();
              const folder = await root.getDirectoryHandle(folderName, { create: true });
              const put = async (name, text) => {
                const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
                await writable.write(new TextEncoder().encode(text));
                await writable.close();
              };
              await put('Copper Kettle.flac', 'an older file');
              const controller = new AbortController();
              const written = [];
              let stray = null;
              const status = await bgm2wav.run(words, document.querySelector('input[type=file]').files[0], folder, () => {}, {
                signal: controller.signal, onProgress: (event) => {
                  if (event.state === 'written') written.push(event.name);
                  if (event.state === 'writing' && event.bytes > 0 && stray === null) {
                    stray = put('notes.txt', 'a file of someone else\'s').then(() => controller.abort());
                  }
                } });
              await stray;
              return { status, written };
            }, folderName, words);
            assert.equal(result.status, 130);
            assertKeptExactly(await h.filesOf(faultPage, folderName), words, result.written,
              { 'Copper Kettle.flac': 'an older file' }, ['notes.txt']);
            await faultPage.close();
          });
      }
    });

    describe('a cancelled run whose writer was held up once its file was whole', () => {
      for (const fault of ['held-after-rename', 'held-after-close']) {
        test(`${fault}: the file counts as written, the native bytes`, { timeout: 120000 }, async () => {
          const faultPage = await h.openPage(faultBrowser, server.urlOf(fault), path.join(dataFolder, 'quilobgm.dat'));
          const folderName = `run-${++runCount}`;
          const words = ['1', '--tracks=1-3', '--flac', '--jobs=3'];
          const result = await faultPage.evaluate(async (folderName, words) => {
            const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(folderName, { create: true });
            const controller = new AbortController();
            const written = [];
            // Cancelled once Copper Kettle's file is whole under its name.
            const whole = (async () => {
              for (;;) {
                const file = await folder.getFileHandle('Copper Kettle.flac').then((handle) => handle.getFile(), () => null);
                if (file !== null && file.size > 0) return controller.abort();
                await new Promise((resolve) => setTimeout(resolve, 20));
              }
            })();
            const status = await bgm2wav.run(words, document.querySelector('input[type=file]').files[0], folder, () => {}, {
              signal: controller.signal, onProgress: (event) => { if (event.state === 'written') written.push(event.name); } });
            await whole;
            return { status, written };
          }, folderName, words);
          assert.equal(result.status, 130);
          assert.ok(result.written.includes('Copper Kettle.flac'), result.written.join(', '));
          assertKeptExactly(await h.filesOf(faultPage, folderName), words, result.written, {});
          await faultPage.close();
        });
      }
    });

    // The browser may finish a rename that a worker began after the worker
    // is gone: the temporary name goes as the tidy would remove it, and the
    // file is whole under its name. (Here the page's own removal renames it
    // first, as the browser would.)
    test('a rename finished as its writer goes: the file counts as written, the native bytes', { timeout: 120000 }, async () => {
      const faultPage = await h.openPage(faultBrowser, server.urlOf('held-before-rename'), path.join(dataFolder, 'quilobgm.dat'));
      const folderName = `run-${++runCount}`;
      const words = ['1', '--tracks=1-3', '--flac', '--jobs=3'];
      const result = await faultPage.evaluate(async (folderName, words) => {
        const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(folderName, { create: true });
        const remove = FileSystemDirectoryHandle.prototype.removeEntry;
        FileSystemDirectoryHandle.prototype.removeEntry = async function (name, options) {
          if (name.startsWith('Copper Kettle.flac.bgm2wav-')) await (await this.getFileHandle(name)).move(this, 'Copper Kettle.flac');
          return remove.call(this, name, options);
        };
        const controller = new AbortController();
        new BroadcastChannel('bgm2wav-held').onmessage = () => controller.abort();
        const written = [];
        const status = await bgm2wav.run(words, document.querySelector('input[type=file]').files[0], folder, () => {}, {
          signal: controller.signal, onProgress: (event) => { if (event.state === 'written') written.push(event.name); } });
        FileSystemDirectoryHandle.prototype.removeEntry = remove;
        return { status, written };
      }, folderName, words);
      assert.equal(result.status, 130);
      assert.ok(result.written.includes('Copper Kettle.flac'), result.written.join(', '));
      assertKeptExactly(await h.filesOf(faultPage, folderName), words, result.written, {});
      await faultPage.close();
    });

    describe('a run the page was reloaded in the middle of', () => {
      // Its files held short of whole, so that it leaves none whole however
      // long the reload takes.
      for (const c of [{ what: 'in a folder that renames', fault: 'held-renames',
        left: /^Harbor Bells\.wav\.bgm2wav-[0-9a-f]{8}\.tmp$/ },
        { what: 'in a folder that cannot rename', fault: 'no-rename-held-close', left: /^Harbor Bells\.wav$/ },
        { what: 'in a folder that cannot rename, its empty file written by something else since',
          fault: 'no-rename-held-close', left: null }]) {
        test(`${c.what}: choosing the folder again removes what it left, and nothing else`, async () => {
          const url = server.urlOf(c.fault);
          const reloaded = await h.openPage(faultBrowser, url, path.join(dataFolder, 'quilobgm.dat'));
          const folderName = `run-${++runCount}`;
          const others = ['Copper Kettle.wav', 'Gale.wav.bgm2wav-0123abcd.tmp', 'Pebble.wav.crswap'];
          await reloaded.evaluate(async (folderName, others) => {
            const root = await navigator.storage.getDirectory();
            const folder = await root.getDirectoryHandle(folderName, { create: true });
            for (const name of others) {
              const writable = await (await folder.getFileHandle(name, { create: true })).createWritable();
              await writable.write(new TextEncoder().encode(`${name}, not the run's`));
              await writable.close();
            }
            window.writing = false;
            bgm2wav.run(['10', '--tracks=1-3'], document.querySelector('input[type=file]').files[0], folder, () => {}, {
              onProgress: (event) => { if (event.state === 'writing' && event.bytes > 0) window.writing = true; } });
          }, folderName, others);
          await reloaded.waitForFunction(() => window.writing === true, { timeout: 60000 });
          await reloaded.reload();
          if (c.left === null) {
            await reloaded.evaluate(async (folderName) => {
              const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(folderName);
              const writable = await (await folder.getFileHandle('Harbor Bells.wav', { create: true })).createWritable();
              await writable.write(new TextEncoder().encode('Harbor Bells.wav, not the run\'s'));
              await writable.close();
            }, folderName);
            others.push('Harbor Bells.wav');
            others.sort();
          }
          const tidied = await reloaded.evaluate(async (folderName) => {
            const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(folderName);
            return bgm2wav.tidy(folder, true);
          }, folderName);
          assert.equal(tidied.status, 0);
          assert.deepEqual(tidied.unremoved, []);
          if (c.left !== null) {
            assert.ok(tidied.removed.some((name) => c.left.test(name)), `removed: ${tidied.removed.join(', ')}`);
          }
          const files = await h.filesOf(reloaded, folderName);
          assert.deepEqual(Object.keys(files).sort(), others);
          for (const name of others) assert.equal(files[name].toString(), `${name}, not the run's`);
          await reloaded.close();
        });
      }
    });

    describe('a track listened to', () => {
      function nativeDigest(words, name, frames) {
        const data = h.runNative(dataFolder, words).files[name].subarray(44);
        return crypto.createHash('sha256').update(frames ? data.subarray(0, 4 * frames) : data).digest('hex');
      }

      let listenPage;
      before(async () => {
        listenPage = await h.openPage(faultBrowser, server.url, path.join(dataFolder, 'quilobgm.dat'));
      });
      after(async () => { await listenPage.close(); });

      const asWritten = [
        { what: 'with an intro, a fade in its last pass', words: ['2', 'f6', 'p3'], track: 22, name: 'Hollow Reed.wav' },
        { what: 'with an intro, a fade appended', words: ['1', 'F4', 'p1'], track: 24, name: 'Brass Parade.wav' },
        { what: 'without an intro, no fade', words: ['1'], track: 20, name: 'Open Sky Parade.wav' },
      ];
      for (const c of asWritten) {
        test(`as written is the native file, sample for sample: ${c.what}`, async () => {
          const play = await h.renderedPlay(listenPage, c.words, c.track, true, 0);
          assert.equal(play.digest, nativeDigest([...c.words, `t${c.track}`], c.name, 0));
          assert.equal(play.soundFrames, play.sound.introFrames + play.sound.loopFrames, 'the intro and one pass, held');
        });
      }

      test('without end, it wraps at the loop\'s frame: three wraps', async () => {
        const play = await h.renderedPlay(listenPage, ['F5'], 22, false, 307000 + 3 * 490650 + 1000);
        assert.equal(play.sound.fileFrames, 0);
        assert.equal(play.digest, nativeDigest(['4', 't22'], 'Hollow Reed.wav', 307000 + 3 * 490650 + 1000));
      });

      test('the longest track held while it plays: its intro and one loop pass, and no more', async () => {
        const play = await h.renderedPlay(listenPage, [], 18, false, 1000);
        assert.equal(play.sound.introFrames + play.sound.loopFrames, 8615271);
        assert.equal(play.soundFrames, 8615271);
        assert.equal(play.sound.tailFrames, 0);
      });

      test('a track the data file ends before is not played, and the player says so', async () => {
        const shortPage = await h.openPage(faultBrowser, server.url, path.join(shortDataFolder, 'quilobgm.dat'));
        try {
          const held = await h.renderedPlay(shortPage, [], 3, false, 1000);
          assert.equal(held.sound.held, true);
          const play = await h.renderedPlay(shortPage, [], 4, false, 1000);
          assert.equal(play.sound.held, false);
          assert.equal(play.sound.line, '4. Open Window is not in this quilobgm.dat: the file is 40,000,000 bytes ' +
                                        "and ends before the track does. Choose the game's whole quilobgm.dat to hear it.");
        } finally {
          await shortPage.close();
        }
      });
    });
  });
}

describe('the page opened from the disk', () => {
  test('starts, runs --list and makes no request', async () => {
    const filePage = await browser.newPage();
    const requests = [];
    filePage.on('request', (request) => requests.push(request.url()));
    const errors = [];
    filePage.on('pageerror', (error) => errors.push(String(error)));
    const fileUrl = `file://${path.resolve(h.setting('BGM2WAV_PAGE'))}`;
    await filePage.goto(fileUrl);
    const result = await filePage.evaluate(async () => {
      const lines = [];
      const status = await bgm2wav.run(['--list', 't1'], null, null, (line) => lines.push(line));
      return { status, lines };
    });
    assert.equal(result.status, 0);
    assert.deepEqual(result.lines, h.runNative(dataFolder, ['--list', 't1']).lines);
    // The page itself, its workers' blob: scripts and the program's data: URL are within the file.
    const within = (url) => url === fileUrl || url.startsWith('blob:') || url.startsWith('data:');
    assert.deepEqual(requests.filter((url) => !within(url)).map((url) => url.slice(0, 200)), []);
    assert.deepEqual(errors, []);
    assert.deepEqual(server.strays, []);
    await filePage.close();
  });
});
