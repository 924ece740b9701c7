// The page's .zip writer, read back by Info-ZIP's unzip: every file's
// bytes and CRC, and ZIP64's fields for a file past 4 GiB, shown in an
// archive whose data are left as holes.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const zip = require('../../src/web/zip.js');

function inFolder(body) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bgm2wav-zip-'));
  return Promise.resolve(body(folder)).finally(() => fs.rmSync(folder, { recursive: true, force: true }));
}

test('the CRC-32 check value, in one piece and split at every point', () => {
  const bytes = new TextEncoder().encode('123456789');
  assert.equal(zip.crc32(0, bytes), 0xcbf43926);
  for (let at = 0; at <= bytes.length; ++at) {
    assert.equal(zip.crc32(zip.crc32(0, bytes.subarray(0, at)), bytes.subarray(at)), 0xcbf43926);
  }
});

test('files of every length around the CRC step, empty too, come back whole', () =>
  inFolder(async (folder) => {
    const files = [];
    for (const length of [0, 1, 7, 8, 9, 100003]) {
      const bytes = new Uint8Array(length).map((_, i) => (i * 131 + length) & 0xff);
      files.push({ name: `Track ${length}.wav`, file: new Blob([bytes]), bytes });
    }
    const archive = path.join(folder, 'bgm2wav.zip');
    fs.writeFileSync(archive, Buffer.from(await (await zip.zipOf(files)).arrayBuffer()));
    execFileSync('unzip', ['-tq', archive]);
    const listed = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(listed, files.map((entry) => entry.name));
    for (const entry of files) {
      const back = execFileSync('unzip', ['-p', archive, entry.name], { maxBuffer: 1 << 24 });
      assert.ok(back.equals(Buffer.from(entry.bytes)), entry.name);
    }
  }));

test('a file past 4 GiB, and the one after it, take ZIP64 sizes and offsets', () =>
  inFolder((folder) => {
    const large = 5 * 2 ** 30 + 3;
    const entries = [{ name: 'Long.wav', size: large, crc: 0, modified: new Date(2026, 11, 25, 12, 0, 0) },
      { name: 'After.wav', size: 44, crc: zip.crc32(0, new Uint8Array(44)), modified: new Date(2026, 11, 25, 12, 0, 0) }];
    const { locals, end } = zip.zipParts(entries);
    // The archive with its data as holes: what a reader finds of each entry.
    const archive = path.join(folder, 'large.zip');
    const descriptor = fs.openSync(archive, 'w');
    let at = 0;
    const offsets = [];
    entries.forEach((entry, index) => {
      offsets.push(at);
      fs.writeSync(descriptor, locals[index], 0, locals[index].length, at);
      at += locals[index].length + entry.size;
    });
    for (const part of end) {
      fs.writeSync(descriptor, part, 0, part.length, at);
      at += part.length;
    }
    fs.closeSync(descriptor);
    const verbose = execFileSync('unzip', ['-Zv', archive], { encoding: 'utf8' });
    const sizes = [...verbose.matchAll(/uncompressed size:\s+(\d+) bytes/g)].map((match) => Number(match[1]));
    const starts = [...verbose.matchAll(/offset of local header from start of archive:\s+(\d+)/g)]
      .map((match) => Number(match[1]));
    assert.deepEqual(sizes, [large, 44]);
    assert.deepEqual(starts, offsets);
    assert.match(verbose, /central directory contains 2 entries/);
    const ends = [...verbose.matchAll(/(?:Actual|Expected) end-cent-dir record offset:\s+(\d+)/g)];
    assert.equal(ends.length, 2);
    assert.equal(ends[0][1], ends[1][1]);
    // The entry after 4 GiB, found by its local header there.
    assert.ok(execFileSync('unzip', ['-p', archive, 'After.wav']).equals(Buffer.alloc(44)));
  }));
