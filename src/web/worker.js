// A worker that runs bgm2wav: one instance of the program, its memory its
// own. The page sends it the words, the data file and the folder; it sends
// back each line the program prints and, at the end, the exit status. The
// program's files are read and written here, through the calls below.
'use strict';

// The codes of the calls' failures, as src/system/files_web.cpp reads
// them: -1 - the row of the errno value there.
const kFailureCodes = {
  QuotaExceededError: -2,         // ENOSPC
  NotAllowedError: -3,            // EACCES
  SecurityError: -3,              // EACCES
  NotFoundError: -4,              // ENOENT
  TypeMismatchError: -5,          // EISDIR: a folder has the name
  NoModificationAllowedError: -6, // EBUSY: another stream holds the file
  InvalidStateError: -6,          // EBUSY
  AbortError: -7,                 // ECANCELED
};
const kFailureOther = -1;  // EIO
const kCancelled = -7;     // ECANCELED
const kFlushBytes = 4 << 20;       // handed to the stream four mebibytes at a time,
const kInFlightBytes = 16 << 20;   // with at most this much not yet written
const kReadAheadBytes = 8 << 20;   // the data file read eight mebibytes at a time

function failureCode(error) {
  return (error && kFailureCodes[error.name]) || kFailureOther;
}

// The state of one run: its data file and folder, the output streams open,
// and whether the page asked it to stop.
const run = {
  module: null,
  parent: self,       // where say() goes
  words: [],
  argv: null,
  hasWriters: false,  // the lead's: whether the page starts writers for it
  dataFile: null,
  folder: null,
  renames: false,     // files written under a temporary name, renamed when whole
  reader: null,
  readAhead: null,
  streams: new Map(),
  nextStream: 1,
  cancelled: false,
  replayGains: null,  // a writer's: four numbers a file, by place, as the lead measured them
};

// Tells this worker's parent: the page, or for a writer its lead, through
// the port the page gave it.
function say(message, transfer = []) {
  run.parent.postMessage(message, transfer);
}

// Never settles: a cancelled run goes no further, and the page ends the worker.
function stopHere() {
  say({ type: 'stopped' });
  return new Promise(function () {});
}

const calls = {
  dataChosen() {
    return run.dataFile !== null;
  },

  folderChosen() {
    return run.folder !== null;
  },

  dataSize() {
    return run.dataFile.size;
  },

  // Up to length bytes of the data file from position, into the program's
  // memory, out of a slice read ahead: the walk reads on from where it was
  // but for its jumps back to a loop's start.
  readData(position, pointer, length) {
    try {
      const size = run.dataFile.size;
      if (position >= size) return 0;
      const end = Math.min(size, position + length);
      const ahead = run.readAhead;
      if (ahead === null || position < ahead.start || end > ahead.start + ahead.bytes.length) {
        const sliceEnd = Math.min(size, position + Math.max(length, kReadAheadBytes));
        run.readAhead = {
          start: position,
          bytes: new Uint8Array(run.reader.readAsArrayBuffer(run.dataFile.slice(position, sliceEnd))),
        };
      }
      const from = position - run.readAhead.start;
      run.module.HEAPU8.set(run.readAhead.bytes.subarray(from, from + (end - position)), pointer);
      return end - position;
    } catch (error) {
      return failureCode(error);
    }
  },

  // A writable stream for the file name: onto a temporary name beside it
  // where the folder renames, else onto the name itself, whether the folder
  // held a file of that name deciding what an abort leaves. The entry goes
  // again if its stream cannot be opened.
  async openOutput(name) {
    if (run.cancelled) return stopHere();
    try {
      let existed = true;
      if (!run.renames) {
        try {
          await run.folder.getFileHandle(name);
        } catch (error) {
          if (error.name !== 'NotFoundError') return failureCode(error);
          existed = false;
        }
      }
      await removeLeftSwapFile(name);
      const entry = run.renames ? temporaryNameOf(name) : name;
      const handle = await run.folder.getFileHandle(entry, { create: true });
      let writable;
      try {
        writable = await handle.createWritable({ keepExistingData: false });
      } catch (error) {
        if (run.renames || !existed) await removeEntryOf(run.folder, entry);
        return failureCode(error);
      }
      const number = run.nextStream++;
      say({ type: 'progress', name, bytes: 0, state: 'writing' });
      run.streams.set(number, {
        name, entry, handle, existed, writer: writable.getWriter(), position: 0, size: 0, pending: [], pendingBytes: 0,
        inFlight: [], failure: 0,
      });
      return number;
    } catch (error) {
      return failureCode(error);
    }
  },

  // The name the stream's bytes go to until the file is whole.
  entryOf(number) {
    return run.streams.get(number).entry;
  },

  // Takes a copy of the bytes; true once a flush is due.
  takeOutput(number, pointer, length) {
    const stream = run.streams.get(number);
    stream.pending.push(run.module.HEAPU8.slice(pointer, pointer + length));
    stream.pendingBytes += length;
    return stream.pendingBytes >= kFlushBytes || run.cancelled;
  },

  flushOutput(number) {
    return flush(run.streams.get(number));
  },

  async seekOutput(number, position) {
    const flushed = await calls.flushOutput(number);
    if (flushed !== 0) return flushed;
    run.streams.get(number).position = position;
    return 0;
  },

  // Commits the whole file, renamed onto its name where the folder
  // renames, or aborts it: the older file stays, and the entry the stream
  // made goes again.
  async closeOutput(number, keep) {
    const stream = run.streams.get(number);
    run.streams.delete(number);
    let result = 0;
    if (keep) {
      result = await flush(stream);
      if (result === 0) result = await settled(stream, 0);
      if (result === 0) {
        try {
          await stream.writer.close();
          if (run.renames) await stream.handle.move(stream.name);
          say({ type: 'progress', name: stream.name, bytes: stream.size, state: 'written' });
          return 0;
        } catch (error) {
          result = failureCode(error);
        }
      }
    }
    try {
      await stream.writer.abort();
    } catch (error) {
      // aborted already by the failure, or closed
    }
    say({ type: 'progress', name: stream.name, bytes: 0, state: 'abandoned' });
    if (run.renames || !stream.existed) {
      const removed = await removeEntryOf(run.folder, stream.entry);
      if (result === 0) result = removed;
    }
    return result;
  },
};

// The temporary names of files not yet whole: NAME.bgm2wav-XXXXXXXX.tmp,
// with the browser's swap file of one, NAME.bgm2wav-XXXXXXXX.tmp.crswap.
// Only this page makes them, and it removes those it finds in a folder.
const kTemporaryName = /\.bgm2wav-[0-9a-f]{8}\.tmp(\.crswap)?$/;

function temporaryNameOf(name) {
  const tag = crypto.getRandomValues(new Uint32Array(1))[0].toString(16).padStart(8, '0');
  return `${name}.bgm2wav-${tag}.tmp`;
}

// Whether files of the folder can be renamed, as a rename of a temporary
// file of its own shows: then each file is written under a temporary name.
async function folderRenames() {
  const folder = run.folder;
  if (typeof FileSystemFileHandle === 'undefined' || typeof FileSystemFileHandle.prototype.move !== 'function') {
    return false;
  }
  const first = temporaryNameOf('bgm2wav');
  const second = temporaryNameOf('bgm2wav');
  try {
    const handle = await folder.getFileHandle(first, { create: true });
    await handle.move(second);
    await folder.removeEntry(second);
    return true;
  } catch (error) {
    await removeEntryOf(folder, first);
    await removeEntryOf(folder, second);
    return false;
  }
}

// Removes the temporary names left in a folder (by a tab closed mid-file,
// a worker lost or ended): those a stream holds stay, unless patient,
// when each is asked again as the browser lets go of an ended worker's.
async function removeTemporaryNames(folder, patient) {
  const names = [];
  try {
    for await (const [name, handle] of folder.entries()) {
      if (handle.kind === 'file' && kTemporaryName.test(name)) names.push(name);
    }
  } catch (error) {
    return;  // a folder that cannot be listed has none of ours to remove
  }
  for (const name of names) await removeEntryOf(folder, name, patient ? kPatientWait : 0);
}

// A folder's question: its temporary names removed and, when asked (probe),
// whether a file can be made there (status 0) or not (1).
async function tidy(message) {
  await removeTemporaryNames(message.folder, message.patient);
  const name = temporaryNameOf('bgm2wav');
  let status = 0;
  try {
    if (message.probe) {
      await message.folder.getFileHandle(name, { create: true });
      await removeEntryOf(message.folder, name);
    }
  } catch (error) {
    status = 1;
  }
  say({ type: 'answer', id: message.id, status, lines: [] });
}

// Removes an entry of the folder: 0, or the code of what kept it. The
// browser may hold a stream's lock a moment after its abort has resolved,
// and refuses the removal meanwhile (NoModificationAllowedError): it is
// asked again, a little later each time, until the waits pass longest.
const kPatientWait = 4096;  // some eight seconds in all

async function removeEntryOf(folder, name, longest = kPatientWait) {
  for (let wait = 1; ; wait *= 2) {
    try {
      await folder.removeEntry(name);
      return 0;
    } catch (error) {
      if (error.name === 'NotFoundError') return 0;
      if (error.name !== 'NoModificationAllowedError' || wait > longest) return failureCode(error);
    }
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}

// A tab closed in the middle of a file written in place (by this page
// where the folder cannot rename, or by an older one) leaves the
// browser's swap file for it, NAME.crswap, beside it: gone before the
// name is written again.
async function removeLeftSwapFile(name) {
  try {
    await run.folder.removeEntry(`${name}.crswap`);
  } catch (error) {
    // none there, as a rule
  }
}

// Hands what a stream holds back to it, at its position, without waiting
// for the write unless more than kInFlightBytes are on their way; the
// first write that failed fails the next flush or the close.
async function flush(stream) {
  if (run.cancelled) return kCancelled;
  if (stream.pendingBytes > 0) {
    const bytes = new Uint8Array(stream.pendingBytes);
    let at = 0;
    for (const piece of stream.pending) {
      bytes.set(piece, at);
      at += piece.length;
    }
    stream.pending = [];
    stream.pendingBytes = 0;
    const written = stream.writer.write({ type: 'write', position: stream.position, data: bytes })
      .then(() => 0, (error) => failureCode(error))
      .then((result) => {
        if (result !== 0 && stream.failure === 0) stream.failure = result;
        return bytes.length;
      });
    stream.position += bytes.length;
    // A seek back (FLAC's header, once the stream is whole) writes within what is there.
    stream.size = Math.max(stream.size, stream.position);
    stream.inFlight.push({ written, bytes: bytes.length });
    say({ type: 'progress', name: stream.name, bytes: stream.size, state: 'writing' });
  }
  return settled(stream, kInFlightBytes);
}

// Waits until no more than most bytes of the stream are on their way:
// the first failure, else 0 (or the cancel).
async function settled(stream, most) {
  let inFlight = stream.inFlight.reduce((sum, write) => sum + write.bytes, 0);
  while (inFlight > most && stream.inFlight.length > 0) {
    inFlight -= await stream.inFlight.shift().written;
  }
  if (stream.failure !== 0) return stream.failure;
  return run.cancelled ? kCancelled : 0;
}

// The writers of a run, when the lead hands its files out: workers of
// their own, each running the program on the same words, given one file
// (its place in the run's list) at a time in the order the lead chose.
// With --replay-gain the same workers first measure the soundtrack's
// pieces, one at a time.
const writers = {
  started: false,      // whether the page was asked for any
  given: null,         // the resolve of the lead's wait for the page's writers
  pool: [],
  waiting: [],
  done: new Map(),     // place -> { written, report }
  waiters: new Map(),  // place -> the resolve of the lead's wait
  measuring: null,     // the pieces not yet handed out, and those done
};

// At least count workers, started once for the run and kept for what
// follows: those the measuring started write the files too, each file
// handed to the first one free, so that a lost writer's files go to
// those left. The page starts them (a worker that starts workers of its
// own can stall in the browser) and gives the lead a port to each.
async function poolOf(count) {
  if (!run.hasWriters) return [];
  if (writers.pool.length < count) {
    writers.started = true;
    const given = await new Promise((resolve) => {
      writers.given = resolve;
      say({ type: 'writers-wanted', count: count - writers.pool.length });
    });
    for (const { id, port } of given) {
      const writer = { id, port, place: -1, piece: -1 };
      port.onmessage = (event) => writerSaid(writer, event.data);
      port.postMessage({ type: 'writer', words: run.words, dataFile: run.dataFile, folder: run.folder,
                         renames: run.renames });
      writers.pool.push(writer);
    }
  }
  return writers.pool;
}

async function startWriters(count, order, replayGains) {
  const pool = await poolOf(count);
  writers.waiting = order;
  for (const writer of pool) {
    writer.port.postMessage({ type: 'replay-gains', replayGains });
    handNextFile(writer);
  }
  return pool.length;
}

// The pieces of the soundtrack's loudness, measured by up to count
// workers: each piece's steps, largest sample and outcome, by place; null
// when no worker started. A piece whose worker is lost has lostOutcome.
async function measurePieces(count, pieceCount, stepsPerPiece, lostOutcome) {
  const pool = await poolOf(count);
  if (pool.length === 0) return null;
  return new Promise((resolve) => {
    writers.measuring = {
      waiting: Array.from({ length: pieceCount }, (_, place) => place),
      pieces: new Array(pieceCount),
      left: pieceCount,
      stepsPerPiece,
      lost: { steps: new Float64Array(0), largestSample: 0, outcome: lostOutcome },
      resolve,
    };
    for (const writer of pool) handNextPiece(writer);
  });
}

function handNextPiece(writer) {
  const measuring = writers.measuring;
  writer.piece = run.cancelled || measuring === null || measuring.waiting.length === 0 ? -1 : measuring.waiting.shift();
  if (writer.piece >= 0) {
    writer.port.postMessage({ type: 'piece', place: writer.piece, stepsPerPiece: measuring.stepsPerPiece });
  } else if (run.cancelled) {
    stopOnceWritersAre();
  }
}

function pieceDone(place, piece) {
  const measuring = writers.measuring;
  measuring.pieces[place] = piece;
  --measuring.left;
  say({ type: 'progress', state: 'measuring', done: measuring.pieces.length - measuring.left,
                count: measuring.pieces.length });
  if (measuring.left === 0) {
    writers.measuring = null;
    measuring.resolve(measuring.pieces);
  }
}

function handNextFile(writer) {
  writer.place = run.cancelled || writers.waiting.length === 0 ? -1 : writers.waiting.shift();
  if (writer.place >= 0) writer.port.postMessage({ type: 'file', place: writer.place });
  else if (run.cancelled) stopOnceWritersAre();
}

function fileDone(place, written, report) {
  writers.done.set(place, { written, report });
  const waiter = writers.waiters.get(place);
  if (waiter) waiter(writers.done.get(place));
}

function writerSaid(writer, message) {
  if (message.type === 'file-done') {
    fileDone(message.place, message.written, message.report);
    handNextFile(writer);
  } else if (message.type === 'piece-done') {
    writer.piece = -1;
    pieceDone(message.place, message);
    handNextPiece(writer);
  } else if (message.type === 'progress') {
    say(message);
  } else if (message.type === 'stopped') {
    writer.place = -1;
    writer.piece = -1;
    stopOnceWritersAre();
  } else if (message.type === 'failed') {
    writerLost(writer);
  }
}

// A writer that failed outside the program (its memory, say): its file is
// not written, or its piece not measured, and the writer takes no other.
function writerLost(writer) {
  if (writer.place >= 0) fileDone(writer.place, false, new Uint8Array(0));
  if (writer.piece >= 0) pieceDone(writer.piece, writers.measuring.lost);
  writer.place = -1;
  writer.piece = -1;
  writer.port.close();
  say({ type: 'end-writer', id: writer.id });
  writers.pool = writers.pool.filter((other) => other !== writer);
  // Its files and pieces go to the writers left; none left, each is a
  // file not written or a piece not measured.
  if (writers.pool.length === 0) {
    for (const place of writers.waiting.splice(0)) fileDone(place, false, new Uint8Array(0));
    const measuring = writers.measuring;
    if (measuring !== null) for (const place of measuring.waiting.splice(0)) pieceDone(place, measuring.lost);
  }
  if (run.cancelled) stopOnceWritersAre();
}

function awaitFile(place) {
  if (writers.done.has(place)) return Promise.resolve(writers.done.get(place));
  return new Promise((resolve) => writers.waiters.set(place, resolve));
}

// A cancelled run ends once no writer is in the middle of a file.
function stopOnceWritersAre() {
  if (writers.pool.every((writer) => writer.place < 0 && writer.piece < 0)) say({ type: 'stopped' });
}

calls.startWriters = startWriters;
calls.measurePieces = measurePieces;
calls.awaitFile = awaitFile;

// The words as the program's argv, in its memory.
function argumentsOf(module, words) {
  const all = ['bgm2wav'].concat(words);
  const argv = module._malloc(4 * all.length);
  all.forEach(function (word, index) {
    const size = module.lengthBytesUTF8(word) + 1;
    const text = module._malloc(size);
    module.stringToUTF8(word, text, size);
    module.HEAPU32[(argv >> 2) + index] = text;
  });
  return { argc: all.length, argv };
}

function freeArguments(module, words) {
  for (let index = 0; index < words.argc; ++index) module._free(module.HEAPU32[(words.argv >> 2) + index]);
  module._free(words.argv);
}

// What the program prints goes to the page, line by line, unless a
// question is being answered: then it is that answer's.
const kToPage = {
  line(line) {
    if (!run.cancelled) say({ type: 'line', line });
  },
  error(line) {
    if (!run.cancelled) say({ type: 'error', line });
  },
};
let printed = kToPage;

// An instance of the program for this worker's run.
async function startProgram(message) {
  run.words = message.words;
  run.dataFile = message.dataFile;
  run.folder = message.folder;
  run.hasWriters = Boolean(message.hasWriters);
  run.renames = Boolean(message.renames);
  run.replayGains = null;
  run.reader = typeof FileReaderSync !== 'undefined' ? new FileReaderSync() : null;
  run.module = await bgm2wavModule({
    print: (line) => printed.line(line),
    printErr: (line) => printed.error(line),
  });
  run.module.bgm2wavCalls = calls;
  run.argv = argumentsOf(run.module, message.words);
}

// The lead: the whole run, its report line by line, and its exit status.
// What a run before it left half done in the folder goes first; what a
// writer lost in this one goes at its end.
async function runWords(message) {
  await startProgram(message);
  if (run.folder !== null) {
    await removeTemporaryNames(run.folder, false);
    run.renames = await folderRenames();
  }
  const status = await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [run.argv.argc, run.argv.argv],
                                        { async: true });
  if (run.folder !== null && writers.started) await removeTemporaryNames(run.folder, true);
  say({ type: 'done', status });
}

// The questions a page asks before a run, answered one after another by
// one instance kept for them: the lines and status of words run with no
// data file or folder (--list, or a refusal), or, given a data file's
// size and name, what the run can make of it.
let answering = null;

async function answer(message) {
  if (answering === null) answering = startProgram({ words: [], dataFile: null, folder: null });
  await answering;
  const lines = [];
  printed = { line: (line) => lines.push(line), error: (line) => lines.push(line) };
  const words = argumentsOf(run.module, message.words);
  try {
    const status = message.dataFileSize === null
      ? await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [words.argc, words.argv], { async: true })
      : run.module.ccall('bgm2wav_check_data', 'number', ['number', 'number', 'number', 'string'],
                         [words.argc, words.argv, message.dataFileSize, message.dataFileName]);
    say({ type: 'answer', id: message.id, status, lines });
  } finally {
    freeArguments(run.module, words);
    printed = kToPage;
  }
}

// A writer: the files the lead hands it, one after another.
const kReportCapacity = 2 * 4096 + 512;
let writerReady = null;
let writerQueue = Promise.resolve();

async function writeFile(place) {
  await writerReady;
  if (run.cancelled) return stopHere();
  const text = run.module._malloc(kReportCapacity);
  // The file's ReplayGain values, as the lead measured them: four numbers.
  let gains = 0;
  if (run.replayGains) {
    gains = run.module._malloc(4 * 8);
    run.module.HEAPF64.set(run.replayGains.slice(4 * place, 4 * place + 4), gains >> 3);
  }
  const written = await run.module.ccall('bgm2wav_write_file', 'number',
    ['number', 'number', 'number', 'number', 'number', 'number'],
    [run.argv.argc, run.argv.argv, place, text, kReportCapacity, gains], { async: true });
  const end = run.module.HEAPU8.indexOf(0, text);
  const report = run.module.HEAPU8.slice(text, end);
  run.module._free(text);
  if (gains !== 0) run.module._free(gains);
  say({ type: 'file-done', place, written: written === 1, report });
}

// A measurer: the piece the lead hands it, its steps sent back.
async function measurePiece(place, stepsPerPiece) {
  await writerReady;
  if (run.cancelled) return stopHere();
  const module = run.module;
  const steps = module._malloc(8 * stepsPerPiece);
  const largest = module._malloc(4);
  const outcome = module.ccall('bgm2wav_measure_piece', 'number', ['number', 'number', 'number', 'number', 'number'],
                               [run.argv.argc, run.argv.argv, place, steps, largest]);
  const piece = {
    type: 'piece-done', place, outcome,
    steps: module.HEAPF64.slice(steps >> 3, (steps >> 3) + stepsPerPiece),
    largestSample: module.HEAP32[largest >> 2],
  };
  module._free(steps);
  module._free(largest);
  say(piece, [piece.steps.buffer]);
}

function failed(error) {
  say({ type: 'failed', text: String((error && error.stack) || error) });
}

function heard(event) {
  const message = event.data;
  if (message.type === 'attach') {
    // A writer: what it hears and says goes through its port to the lead.
    run.parent = message.port;
    message.port.onmessage = heard;
  } else if (message.type === 'writers') {
    writers.given(message.writers);
  } else if (message.type === 'writer-lost') {
    const writer = writers.pool.find((one) => one.id === message.id);
    if (writer) writerLost(writer);
  } else if (message.type === 'run') {
    runWords(message).catch(failed);
  } else if (message.type === 'tidy') {
    writerQueue = writerQueue.then(() => tidy(message)).catch(failed);
  } else if (message.type === 'question') {
    writerQueue = writerQueue.then(() => answer(message)).catch(failed);
  } else if (message.type === 'writer') {
    writerReady = startProgram(message);
    writerReady.catch(failed);
  } else if (message.type === 'replay-gains') {
    run.replayGains = message.replayGains;
  } else if (message.type === 'piece') {
    writerQueue = writerQueue.then(() => measurePiece(message.place, message.stepsPerPiece)).catch(failed);
  } else if (message.type === 'file') {
    writerQueue = writerQueue.then(() => writeFile(message.place)).catch(failed);
  } else if (message.type === 'cancel') {
    run.cancelled = true;
    for (const writer of writers.pool) writer.port.postMessage({ type: 'cancel' });
    if (writers.pool.length > 0) stopOnceWritersAre();
  }
}

onmessage = heard;
