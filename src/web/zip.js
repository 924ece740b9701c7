// One .zip of a run's files, made of the files themselves: the archive is
// a Blob of each entry's header, the file, and at the end the central
// directory, so a browser reads each file from its storage as the download
// goes, never holding the set in memory. Entries are stored, not
// compressed (PCM, FLAC and Vorbis do not shrink); a file or archive past
// 4 GiB takes ZIP64's fields, as a run with ten passes can make.
'use strict';
const bgm2wavZip = (function () {
  const kLocalSignature = 0x04034b50;
  const kCentralSignature = 0x02014b50;
  const kEndSignature = 0x06054b50;
  const kEnd64Signature = 0x06064b50;
  const kEnd64LocatorSignature = 0x07064b50;
  const kZip64Extra = 0x0001;
  const kVersionStored = 10;    // 1.0: stored entries
  const kVersionZip64 = 45;     // 4.5: ZIP64
  const kMadeOnUnix = 3 << 8;
  const kUtf8Names = 0x0800;    // general purpose bit 11
  const kFileMode = 0o100644;   // a plain file, rw-r--r--
  const kMost32 = 0xffffffff;
  const kMost16 = 0xffff;

  // CRC-32 (the zip's, reflected 0xEDB88320), eight bytes a step.
  const kCrcTables = (function () {
    const tables = Array.from({ length: 8 }, () => new Uint32Array(256));
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      tables[0][n] = c >>> 0;
    }
    for (let n = 0; n < 256; ++n) {
      for (let t = 1; t < 8; ++t) tables[t][n] = (tables[0][tables[t - 1][n] & 0xff] ^ (tables[t - 1][n] >>> 8)) >>> 0;
    }
    return tables;
  })();

  // The CRC of the bytes so far (0 before the first) carried over bytes.
  function crc32(crc, bytes) {
    const [t0, t1, t2, t3, t4, t5, t6, t7] = kCrcTables;
    let c = ~crc >>> 0;
    let i = 0;
    const whole = bytes.length - (bytes.length % 8);
    for (; i < whole; i += 8) {
      const low = (c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24))) >>> 0;
      c = t7[low & 0xff] ^ t6[(low >>> 8) & 0xff] ^ t5[(low >>> 16) & 0xff] ^ t4[low >>> 24] ^
          t3[bytes[i + 4]] ^ t2[bytes[i + 5]] ^ t1[bytes[i + 6]] ^ t0[bytes[i + 7]];
    }
    for (; i < bytes.length; ++i) c = t0[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }

  // The CRC of a Blob (a File of the browser's storage), read a piece at a time.
  async function crc32OfBlob(blob) {
    let crc = 0;
    const reader = blob.stream().getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return crc;
      crc = crc32(crc, value);
    }
  }

  // Little-endian fields of 2, 4 or 8 bytes, and byte strings, written in order.
  function fields(list) {
    const size = list.reduce((sum, [bytes]) => sum + bytes, 0);
    const out = new Uint8Array(size);
    const view = new DataView(out.buffer);
    let at = 0;
    for (const [bytes, value] of list) {
      if (value instanceof Uint8Array) out.set(value, at);
      else if (bytes === 2) view.setUint16(at, value, true);
      else if (bytes === 4) view.setUint32(at, value, true);
      else view.setBigUint64(at, BigInt(value), true);
      at += bytes;
    }
    return out;
  }

  function bytesOf(data) {
    return [data.length, data];
  }

  // MS-DOS time and date, local, as zip readers show them.
  function dosTime(date) {
    return (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  }

  function dosDate(date) {
    return (Math.max(0, date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  }

  // ZIP64's extra field: the values that do not fit their 32-bit field, in the order given.
  function zip64Extra(values) {
    const large = values.filter((value) => value >= kMost32);
    if (large.length === 0) return new Uint8Array(0);
    return fields([[2, kZip64Extra], [2, 8 * large.length], ...large.map((value) => [8, value])]);
  }

  function capped(value) {
    return Math.min(value, kMost32);
  }

  // Each entry's local header and the archive's end (central directory and
  // end records), for entries { name, size, crc, modified } in order.
  function zipParts(entries) {
    const encoder = new TextEncoder();
    const locals = [];
    const centrals = [];
    let offset = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name);
      const time = dosTime(entry.modified);
      const date = dosDate(entry.modified);
      const localExtra = entry.size >= kMost32 ? zip64Extra([entry.size, entry.size]) : new Uint8Array(0);
      const centralExtra = zip64Extra([entry.size, entry.size, offset]);
      const version = centralExtra.length > 0 ? kVersionZip64 : kVersionStored;
      const common = [[2, version], [2, kUtf8Names], [2, 0], [2, time], [2, date], [4, entry.crc],
        [4, capped(entry.size)], [4, capped(entry.size)], [2, name.length]];
      locals.push(fields([[4, kLocalSignature], ...common, [2, localExtra.length], bytesOf(name), bytesOf(localExtra)]));
      centrals.push(fields([[4, kCentralSignature], [2, kMadeOnUnix | kVersionZip64], ...common,
        [2, centralExtra.length], [2, 0], [2, 0], [2, 0], [4, (kFileMode << 16) >>> 0], [4, capped(offset)],
        bytesOf(name), bytesOf(centralExtra)]));
      offset += locals[locals.length - 1].length + entry.size;
    }
    const directorySize = centrals.reduce((sum, central) => sum + central.length, 0);
    const needs64 = offset >= kMost32 || directorySize >= kMost32 || entries.length >= kMost16;
    const ends = [];
    if (needs64) {
      ends.push(fields([[4, kEnd64Signature], [8, 44], [2, kMadeOnUnix | kVersionZip64], [2, kVersionZip64],
        [4, 0], [4, 0], [8, entries.length], [8, entries.length], [8, directorySize], [8, offset]]));
      ends.push(fields([[4, kEnd64LocatorSignature], [4, 0], [8, offset + directorySize], [4, 1]]));
    }
    const count = Math.min(entries.length, kMost16);
    ends.push(fields([[4, kEndSignature], [2, 0], [2, 0], [2, count], [2, count], [4, capped(directorySize)],
      [4, capped(offset)], [2, 0]]));
    return { locals, end: [...centrals, ...ends] };
  }

  // The archive of files (Files or Blobs with their names), as one Blob.
  async function zipOf(files) {
    const entries = [];
    for (const { name, file } of files) {
      entries.push({ name, size: file.size, crc: await crc32OfBlob(file),
        modified: new Date(file.lastModified || Date.now()) });
    }
    const { locals, end } = zipParts(entries);
    const parts = [];
    files.forEach(({ file }, index) => parts.push(locals[index], file));
    return new Blob([...parts, ...end], { type: 'application/zip' });
  }

  return { crc32, zipParts, zipOf };
})();
if (typeof module !== 'undefined') module.exports = bgm2wavZip;
