// A worker that runs bgm2wav: one instance of the program, its memory its
// own. The page sends it the words, the data file and the folder; it sends
// back each line the program prints and, at the end, the exit status. The
// program's files are read and written here, through the calls below.
'use strict';

// The calls' failures as the program has them: each browser failure's
// negated errno value, by its name (the program's table,
// bgm2wav_failure_codes), read once the program has started.
let failureCodes = null;
const kFlushBytes = 4 << 20;       // handed to the stream four mebibytes at a time,
const kInFlightBytes = 16 << 20;   // with at most this much not yet written
// The data file is read in aligned blocks, the last few kept: the lead,
// which alone writes WAV files, keeps enough of them for any track whole,
// so that a loop's later passes are not read again; a worker, one of
// many, keeps one smaller block.
const kLeadReading = { blockBytes: 32 << 20, blocks: 3 };
const kWorkerReading = { blockBytes: 8 << 20, blocks: 1 };
// The player reads what it plays, a few seconds at a time, and keeps none.
const kListenReading = { blockBytes: 1 << 20, blocks: 1 };
const kListenPieceSeconds = 4;

function failureCode(error) {
  return (error && Object.hasOwn(failureCodes, error.name) && failureCodes[error.name]) || failureCodes.other;
}

function cancelledCode() {
  return failureCodes.cancelled;
}

// The state of one run: its data file and folder, the output streams open,
// and whether the page asked it to stop.
const run = {
  module: null,
  parent: self,       // where say() goes
  words: [],
  argv: null,
  hasWorkers: false,  // the lead's: whether the page starts workers for it
  dataFile: null,
  folder: null,
  folderReference: null,  // the folder as the page sent it, for the workers
  renames: false,     // files written under a temporary name, renamed when whole
  reader: null,
  reading: kWorkerReading,
  blocks: [],         // the blocks kept, the last read last: { start, bytes }
  streams: new Map(),
  nextStream: 1,
  cancelled: false,
};

// Tells this worker's parent: the page, or for a worker its lead, through
// the port the page gave it.
function say(message, transfer = []) {
  run.parent.postMessage(message, transfer);
}

// Never settles: a cancelled run goes no further, and the page ends the worker.
function stopHere() {
  say({ type: kMessages.stopped });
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
  // memory, out of the blocks read.
  readData(position, pointer, length) {
    try {
      const end = Math.min(run.dataFile.size, position + length);
      for (let at = position; at < end;) {
        const block = blockAt(at);
        const from = at - block.start;
        const part = block.bytes.subarray(from, Math.min(block.bytes.length, from + (end - at)));
        run.module.HEAPU8.set(part, pointer + (at - position));
        at += part.length;
      }
      return Math.max(0, end - position);
    } catch (error) {
      return failureCode(error);
    }
  },

  // A file of the name opened for writing: onto a temporary name beside
  // it where the folder renames, else onto the name itself, whether the
  // folder held a file of that name deciding what an abort leaves.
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
      const opened = await openEntry(name, existed);
      if (typeof opened === 'number') return opened;
      const number = run.nextStream++;
      say({ type: kMessages.progress, name, bytes: 0, state: 'writing' });
      run.streams.set(number, {
        name, existed, ...opened, position: 0, size: 0, pending: [], pendingBytes: 0, inFlight: [], failure: 0,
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

  // Takes the bytes: 0, or 1 once a flush is due, or the code of a failure.
  takeOutput(number, pointer, length) {
    const stream = run.streams.get(number);
    if (run.cancelled) return cancelledCode();
    return stream.kind.take(stream, pointer, length);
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
  // made goes again. The page hears of each step (tellEntry).
  async closeOutput(number, keep) {
    const stream = run.streams.get(number);
    run.streams.delete(number);
    let result = 0;
    if (keep) {
      result = await flush(stream);
      if (result === 0) result = await settled(stream, 0);
      if (result === 0) {
        try {
          await tellEntry({ step: 'commit', entry: stream.entry, size: stream.size });
          await stream.kind.close(stream);
          if (run.renames) await stream.handle.move(run.folder, stream.name);
          tellEntry({ step: 'done', entry: stream.entry, name: stream.name, size: stream.size });
          return 0;
        } catch (error) {
          result = failureCode(error);
        }
      }
    }
    await stream.kind.abort(stream);
    say({ type: kMessages.progress, name: stream.name, bytes: 0, state: 'abandoned' });
    const removed = run.renames || !stream.existed ? await removeEntryOf(run.folder, stream.entry) : 0;
    // An entry the browser would not remove stays the page's to settle.
    if (removed === 0) tellEntry({ step: 'gone', entry: stream.entry });
    return result !== 0 ? result : removed;
  },
};

// The two ways a file's bytes go to the browser, a row each. A sync access
// handle, which the browser gives a worker for its own storage alone, is
// written at once, straight from the program's memory; it writes in
// place, so it takes only a temporary name, never a file's own, whose
// older file must stay until the new one is whole. Else a writable
// stream, handed copies kFlushBytes at a time.
const kSyncAccess = {
  async open(handle) {
    const access = await handle.createSyncAccessHandle();
    access.truncate(0);
    return { access, buffer: new Uint8Array(kFlushBytes), buffered: 0 };
  },
  // Gathered into the stream's buffer, written kFlushBytes at a time:
  // the browser's calls cost more than the copy. Each time the program
  // then lets the worker hear its messages (a cancel among them) before it
  // goes on: 1, a flush due.
  take(stream, pointer, length) {
    const bytes = run.module.HEAPU8.subarray(pointer, pointer + length);
    let due = 0;
    if (stream.buffered + length > stream.buffer.length) {
      const failure = kSyncAccess.writeBuffered(stream);
      if (failure !== 0) return failure;
      due = 1;
    }
    if (length > stream.buffer.length) {
      const failure = kSyncAccess.write(stream, bytes);
      return failure !== 0 ? failure : 1;
    }
    stream.buffer.set(bytes, stream.buffered);
    stream.buffered += length;
    return due;
  },
  async flush(stream) {
    const failure = kSyncAccess.writeBuffered(stream);
    if (failure !== 0) return failure;
    await messagesHeard();
    return run.cancelled ? cancelledCode() : 0;
  },
  writeBuffered(stream) {
    if (stream.buffered === 0) return 0;
    const failure = kSyncAccess.write(stream, stream.buffer.subarray(0, stream.buffered));
    stream.buffered = 0;
    return failure;
  },
  write(stream, bytes) {
    try {
      const written = stream.access.write(bytes, { at: stream.position });
      if (written !== bytes.length) return failureCode({ name: 'QuotaExceededError' });
    } catch (error) {
      return failureCode(error);
    }
    stream.position += bytes.length;
    stream.size = Math.max(stream.size, stream.position);
    say({ type: kMessages.progress, name: stream.name, bytes: stream.size, state: 'writing' });
    return 0;
  },
  async close(stream) {
    stream.access.flush();
    stream.access.close();
  },
  async abort(stream) {
    try {
      stream.access.close();
    } catch (error) {
      // closed already
    }
  },
};

const kWritableStream = {
  async open(handle) {
    const writable = await handle.createWritable({ keepExistingData: false });
    return { writer: writable.getWriter() };
  },
  take(stream, pointer, length) {
    stream.pending.push(run.module.HEAPU8.slice(pointer, pointer + length));
    stream.pendingBytes += length;
    return stream.pendingBytes >= kFlushBytes ? 1 : 0;
  },
  flush: (stream) => flushWritable(stream),
  async close(stream) {
    await stream.writer.close();
  },
  async abort(stream) {
    try {
      await stream.writer.abort();
    } catch (error) {
      // aborted already by the failure, or closed
    }
  },
};

// Resolves once the messages the worker had by now are heard: a message
// of its own, after them.
function messagesHeard() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

// The ways a file's entry can be opened for writing, in the order tried:
// a sync access handle writes in place, so it takes a temporary name, or
// a name that held no file, never an older file's; a writable stream
// keeps the older file until it is closed whole.
function waysOfOpening(existed) {
  const has = (way) => typeof FileSystemFileHandle.prototype[way] === 'function';
  const sync = has('createSyncAccessHandle') && (run.renames || !existed) ? [kSyncAccess] : [];
  const writable = has('createWritable') ? [kWritableStream] : [];
  return run.renames ? [...sync, ...writable] : [...writable, ...sync];
}

// The entry of a file of the name, opened the first way the browser
// takes: { entry, handle, kind, and what the kind writes through }, or
// the code of the last refusal. An entry refused goes again, and the next
// way is tried on an entry of its own: the browser may keep the first busy.
async function openEntry(name, existed) {
  let failure = failureCode({ name: 'NotAllowedError' });
  for (const way of waysOfOpening(existed)) {
    const entry = run.renames ? temporaryNameOf(name) : name;
    await tellEntry({ step: 'create', entry, name, existed });
    let handle = null;
    try {
      handle = await run.folder.getFileHandle(entry, { create: true });
      return { entry, handle, kind: way, ...(await way.open(handle)) };
    } catch (error) {
      failure = failureCode(error);
    }
    const removed = handle !== null && (run.renames || !existed) ? await removeEntryOf(run.folder, entry) : 0;
    if (removed !== 0) return failure;
    tellEntry({ step: 'gone', entry });
  }
  return failure;
}

// The steps of the entries this worker makes in the folder, told to the
// page, which keeps them (src/web/folders.js): an entry is made, and a
// file committed, only once the page has kept that it will be, so that
// what a run leaves unfinished is known to the page even after a reload.
const entrySteps = { nextId: 1, waiting: new Map() };

function tellEntry(step) {
  return new Promise((resolve) => {
    const id = entrySteps.nextId++;
    entrySteps.waiting.set(id, resolve);
    self.postMessage({ type: kMessages.entry, id, ...step });
  });
}

function entryNoted(id) {
  const resolve = entrySteps.waiting.get(id);
  entrySteps.waiting.delete(id);
  if (resolve) resolve();
}

// The block of the data file that holds position, read unless it is kept.
function blockAt(position) {
  const { blockBytes, blocks } = run.reading;
  const start = position - (position % blockBytes);
  let block = run.blocks.find((kept) => kept.start === start);
  if (block === undefined) {
    if (run.blocks.length >= blocks) run.blocks.shift();
    const end = Math.min(run.dataFile.size, start + blockBytes);
    block = { start, bytes: new Uint8Array(run.reader.readAsArrayBuffer(run.dataFile.slice(start, end))) };
    run.blocks.push(block);
  }
  return block;
}

// The temporary names of files not yet whole: NAME.bgm2wav-XXXXXXXX.tmp.
function temporaryNameOf(name) {
  const tag = crypto.getRandomValues(new Uint32Array(1))[0].toString(16).padStart(8, '0');
  return `${name}.bgm2wav-${tag}.tmp`;
}

// Whether files of the folder can be renamed, as a rename of a temporary
// file of its own shows, whatever its removal then does: then each file
// is written under a temporary name.
async function folderRenames() {
  const folder = run.folder;
  if (typeof FileSystemFileHandle === 'undefined' || typeof FileSystemFileHandle.prototype.move !== 'function') {
    return false;
  }
  const names = [temporaryNameOf('bgm2wav'), temporaryNameOf('bgm2wav')];
  for (const name of names) await tellEntry({ step: 'create', entry: name, name, existed: false });
  let renames = false;
  try {
    const handle = await folder.getFileHandle(names[0], { create: true });
    await handle.move(folder, names[1]);
    renames = true;
  } catch (error) {
    // not in this folder
  }
  for (const name of names) {
    if ((await removeEntryOf(folder, name)) === 0) tellEntry({ step: 'gone', entry: name });
  }
  return renames;
}

// Removes an entry of the folder: 0, or the code of what kept it. The
// browser may hold a stream's lock a moment after its abort has resolved,
// and refuses the removal meanwhile (NoModificationAllowedError): it is
// asked again, a little later each time, until the waits pass longest.
const kPatientWait = 4096;  // some eight seconds in all

async function removeEntryOf(folder, name) {
  for (let wait = 1; ; wait *= 2) {
    try {
      await folder.removeEntry(name);
      return 0;
    } catch (error) {
      if (error.name === 'NotFoundError') return 0;
      if (error.name !== 'NoModificationAllowedError' || wait > kPatientWait) return failureCode(error);
    }
    await new Promise((resolve) => setTimeout(resolve, wait));
  }
}

// Hands what a stream holds to the browser: 0, or the first failure.
async function flush(stream) {
  if (run.cancelled) return cancelledCode();
  return stream.kind.flush(stream);
}

// Hands what a writable stream holds back to it, at its position, without
// waiting for the write unless more than kInFlightBytes are on their way;
// the first write that failed fails the next flush or the close.
async function flushWritable(stream) {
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
    say({ type: kMessages.progress, name: stream.name, bytes: stream.size, state: 'writing' });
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
  return run.cancelled ? cancelledCode() : 0;
}

// The workers of a run, as the lead's program hands them jobs: each an
// instance of the program of its own, on the same words, data file and
// folder. The program keeps the list of what is to do and decides who
// does what; here its jobs and their answers are carried, as bytes, and
// the lead waits for the next answer. The page starts the workers (a
// worker that starts workers of its own can stall in the browser) and
// gives the lead a port to each.
const workers = {
  started: false,   // whether the page was asked for any
  given: null,      // the resolve of the lead's wait for the page's workers
  pool: [],         // by the program's number: { id, port, busy, lost }
  answers: [],      // heard and not yet taken: { number, bytes }, bytes null for a worker lost
  counted: 0,       // bytes of audio the workers wrote, not yet taken
  heard: null,      // the resolve of the lead's wait for an answer
  answering: -1,    // the worker of the answer taken last
};

async function startWorkers(count) {
  if (!run.hasWorkers || run.cancelled) return 0;
  workers.started = true;
  const given = await new Promise((resolve) => {
    workers.given = resolve;
    say({ type: kMessages.workersWanted, count });
  });
  for (const { id, port } of given) {
    const number = workers.pool.length;
    const worker = { id, port, busy: false, lost: false };
    port.onmessage = (event) => workerSaid(number, event.data);
    port.postMessage({ type: kMessages.worker, words: run.words, dataFile: run.dataFile, folder: run.folderReference,
                       renames: run.renames });
    workers.pool.push(worker);
  }
  return given.length;
}

// A job for a worker; none once the run is cancelled, which then ends
// when no worker is busy.
function postJob(number, bytes) {
  const worker = workers.pool[number];
  if (run.cancelled) {
    stopOnceWorkersAre();
    return;
  }
  worker.busy = true;
  if (worker.lost) heardFrom(number, null);
  else worker.port.postMessage({ type: kMessages.job, bytes }, [bytes.buffer]);
}

// An answer, or a loss, for the lead; none once the run is cancelled: it
// ends when no worker is busy.
function heardFrom(number, bytes) {
  workers.pool[number].busy = false;
  if (run.cancelled) {
    stopOnceWorkersAre();
    return;
  }
  workers.answers.push({ number, bytes });
  wakeLead();
}

function wakeLead() {
  if (workers.heard !== null) {
    const resolve = workers.heard;
    workers.heard = null;
    resolve();
  }
}

// The next answer ({ kind: 'answer', bytes }, or 'lost'), or, before one
// comes, { kind: 'counted' } once some audio was counted.
async function awaitAnswer() {
  while (workers.answers.length === 0 && workers.counted === 0) {
    await new Promise((resolve) => { workers.heard = resolve; });
  }
  if (workers.answers.length === 0) return { kind: 'counted' };
  const { number, bytes } = workers.answers.shift();
  workers.answering = number;
  return bytes === null ? { kind: 'lost' } : { kind: 'answer', bytes };
}

function endWorker(number) {
  const worker = workers.pool[number];
  if (worker.port !== null) worker.port.close();
  worker.port = null;
  worker.lost = true;
  say({ type: kMessages.endWorker, id: worker.id });
}

function workerSaid(number, message) {
  if (message.type === kMessages.jobDone) {
    heardFrom(number, message.bytes);
  } else if (message.type === kMessages.progress) {
    say(message);
  } else if (message.type === kMessages.counted) {
    workers.counted += message.bytes;
    wakeLead();
  } else if (message.type === kMessages.stopped) {
    workers.pool[number].busy = false;
    stopOnceWorkersAre();
  } else if (message.type === kMessages.failed) {
    workerLost(number);
  }
}

// A worker that failed outside the program (its memory, say): its job is
// answered as lost, and it takes no other.
function workerLost(number) {
  const worker = workers.pool[number];
  if (worker.lost) return;
  worker.lost = true;
  if (worker.busy) heardFrom(number, null);
}

// A cancelled run ends once no worker is in the middle of a job.
function stopOnceWorkersAre() {
  if (workers.pool.every((worker) => !worker.busy)) say({ type: kMessages.stopped });
}

calls.startWorkers = startWorkers;
calls.postJob = postJob;
calls.awaitAnswer = awaitAnswer;
calls.answeringWorker = () => workers.answering;
calls.endWorker = endWorker;
calls.takeCounted = () => {
  const bytes = workers.counted;
  workers.counted = 0;
  return bytes;
};
calls.tellCounted = (bytes) => say({ type: kMessages.counted, bytes });
calls.showFailure = (line) => {
  if (!run.cancelled) say({ type: kMessages.failure, line });
};
calls.showStatus = (figures) => {
  if (!run.cancelled) say({ type: kMessages.status, ...figures });
};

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
    if (!run.cancelled) say({ type: kMessages.line, line });
  },
  error(line) {
    if (!run.cancelled) say({ type: kMessages.error, line });
  },
};
let printed = kToPage;

// The run's folder, from the page's reference to it: its path within the
// page's storage, or its handle.
async function folderOf(reference) {
  if (!reference) return null;
  if (reference.handle) return reference.handle;
  let folder = await navigator.storage.getDirectory();
  for (const name of reference.path) folder = await folder.getDirectoryHandle(name);
  return folder;
}

// An instance of the program for this worker's run.
async function startProgram(message) {
  run.words = message.words;
  run.dataFile = message.dataFile;
  run.folderReference = message.folder;
  run.folder = await folderOf(message.folder);
  run.hasWorkers = Boolean(message.hasWorkers);
  run.renames = Boolean(message.renames);
  run.reader = typeof FileReaderSync !== 'undefined' ? new FileReaderSync() : null;
  run.reading = message.type === kMessages.run ? kLeadReading
    : message.type === kMessages.listen ? kListenReading : kWorkerReading;
  run.blocks = [];
  run.module = await bgm2wavModule({
    print: (line) => printed.line(line),
    printErr: (line) => printed.error(line),
  });
  run.module.bgm2wavCalls = calls;
  failureCodes = JSON.parse(run.module.UTF8ToString(run.module._bgm2wav_failure_codes()));
  run.argv = argumentsOf(run.module, message.words);
}

// The lead: the whole run, its report line by line, and its exit status.
// What its workers leave unfinished the page settles once they are gone.
async function runWords(message) {
  await startProgram(message);
  if (run.folder !== null) run.renames = await folderRenames();
  const status = await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [run.argv.argc, run.argv.argv],
                                        { async: true });
  say({ type: kMessages.done, status });
}

// The questions a page asks before a run, answered one after another by
// one instance kept for them: the lines and status of words run with no
// data file or folder (--list, or a refusal) and the files they would
// write, as records; or, given a data file's size and name, what the run
// can make of it; or what the page's controls take from the program (its
// contract: statuses, defaults and words).
let answering = null;

// What a worker of this browser has for writing files: sync access
// handles (which the page's own thread never sees) and writable streams.
function workersHave() {
  const file = typeof FileSystemFileHandle === 'undefined' ? null : FileSystemFileHandle.prototype;
  return { syncAccess: file !== null && typeof file.createSyncAccessHandle === 'function',
           streams: file !== null && typeof file.createWritable === 'function' };
}

async function answer(message) {
  if (answering === null) answering = startProgram({ words: [], dataFile: null, folder: null });
  await answering;
  if (message.contract) {
    const contract = JSON.parse(run.module.UTF8ToString(run.module._bgm2wav_contract()));
    say({ type: kMessages.answer, id: message.id, status: 0, lines: [], rows: [], contract, browser: workersHave() });
    return;
  }
  const lines = [];
  printed = { line: (line) => lines.push(line), error: (line) => lines.push(line) };
  const words = argumentsOf(run.module, message.words);
  try {
    const status = message.dataFileSize === null
      ? await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [words.argc, words.argv], { async: true })
      : run.module.ccall('bgm2wav_check_data', 'number', ['number', 'number', 'number', 'string'],
                         [words.argc, words.argv, message.dataFileSize, message.dataFileName]);
    // The run's files, as records, for words it takes.
    const rows = message.dataFileSize === null && status === 0
      ? JSON.parse(run.module.UTF8ToString(run.module.ccall('bgm2wav_list_rows', 'number', ['number', 'number'],
                                                            [words.argc, words.argv])))
      : [];
    say({ type: kMessages.answer, id: message.id, status, lines, rows, unreadable: !readable(message.dataFile) });
  } finally {
    freeArguments(run.module, words);
    printed = kToPage;
  }
}

// Whether this worker can read the file (Safari's from a page opened from
// the disk cannot); true for none.
function readable(file) {
  if (!file || typeof FileReaderSync === 'undefined') return true;
  try {
    new FileReaderSync().readAsArrayBuffer(file.slice(0, 1));
    return true;
  } catch (error) {
    return false;
  }
}

// The player's: a track's sound and tail as the program reads them from the
// data file, a few seconds at a time, as samples of each channel; the
// answer carries them, and this worker keeps none.
let listening = null;

function samplesOf(module, words, message, part, frames, rate) {
  const piece = kListenPieceSeconds * rate;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const scratch = module._malloc(8 * piece);
  try {
    for (let from = 0; from < frames; from += piece) {
      const count = Math.min(piece, frames - from);
      const result = module.ccall('bgm2wav_listen_samples', 'number', Array(9).fill('number'),
                                  [words.argc, words.argv, message.track, message.asWritten ? 1 : 0, part, from, count,
                                   scratch, scratch + 4 * piece]);
      if (result !== 0) return null;
      left.set(module.HEAPF32.subarray(scratch >> 2, (scratch >> 2) + count), from);
      right.set(module.HEAPF32.subarray((scratch >> 2) + piece, (scratch >> 2) + piece + count), from);
    }
  } finally {
    module._free(scratch);
  }
  return { left, right };
}

async function listen(message) {
  if (listening === null) listening = startProgram({ type: kMessages.listen, words: [], dataFile: message.dataFile, folder: null });
  await listening;
  const module = run.module;
  const lines = [];
  printed = { line: (line) => lines.push(line), error: (line) => lines.push(line) };
  const words = argumentsOf(module, message.words);
  try {
    const sound = JSON.parse(module.UTF8ToString(module.ccall(
      'bgm2wav_listen', 'number', ['number', 'number', 'number', 'number', 'number', 'string'],
      [words.argc, words.argv, message.track, message.asWritten ? 1 : 0, run.dataFile.size, run.dataFile.name])));
    let parts = null;
    if (sound !== null && sound.held) {
      parts = [samplesOf(module, words, message, 0, sound.introFrames + sound.loopFrames, sound.rate),
               samplesOf(module, words, message, 1, sound.tailFrames, sound.rate)];
      if (parts.includes(null)) parts = null;
    }
    const transfer = parts === null ? [] : parts.flatMap((part) => [part.left.buffer, part.right.buffer]);
    say({ type: kMessages.answer, id: message.id, lines, sound, parts }, transfer);
  } finally {
    freeArguments(module, words);
    printed = kToPage;
  }
}

// The player's line of where a play stands.
async function said(message) {
  await listening;
  const text = run.module.UTF8ToString(run.module._bgm2wav_listening_said(message.introFrames, message.loopFrames,
                                                                          message.frames));
  say({ type: kMessages.answer, id: message.id, text });
}

// A worker: the jobs the lead hands it, one after another, each answered.
let workerReady = null;
let queue = Promise.resolve();  // the worker's jobs, or the answerer's questions, one at a time

async function doJob(bytes) {
  await workerReady;
  if (run.cancelled) return stopHere();
  const module = run.module;
  const job = module._malloc(bytes.length);
  module.HEAPU8.set(bytes, job);
  const length = await module.ccall('bgm2wav_do_job', 'number', ['number', 'number', 'number', 'number'],
                                    [run.argv.argc, run.argv.argv, job, bytes.length], { async: true });
  module._free(job);
  const answer = module.HEAPU8.slice(module._bgm2wav_answer(), module._bgm2wav_answer() + length);
  say({ type: kMessages.jobDone, bytes: answer }, [answer.buffer]);
}

function failed(error) {
  say({ type: kMessages.failed, text: String((error && error.stack) || error) });
}

function heard(event) {
  const message = event.data;
  if (message.type === kMessages.live) {
    if (navigator.locks) navigator.locks.request(message.lock, () => new Promise(() => {}));
  } else if (message.type === kMessages.attach) {
    // A worker: what it hears and says goes through its port to the lead.
    run.parent = message.port;
    message.port.onmessage = heard;
// A promise failed anywhere in the worker fails its run, as a thrown error does.
self.addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  failed(event.reason);
});
  } else if (message.type === kMessages.workers) {
    workers.given(message.workers);
  } else if (message.type === kMessages.workerLost) {
    const number = workers.pool.findIndex((one) => one.id === message.id);
    if (number >= 0) workerLost(number);
  } else if (message.type === kMessages.run) {
    runWords(message).catch(failed);
  } else if (message.type === kMessages.entryNoted) {
    entryNoted(message.id);
  } else if (message.type === kMessages.question) {
    queue = queue.then(() => answer(message)).catch(failed);
  } else if (message.type === kMessages.listen) {
    queue = queue.then(() => listen(message)).catch(failed);
  } else if (message.type === kMessages.said) {
    queue = queue.then(() => said(message)).catch(failed);
  } else if (message.type === kMessages.worker) {
    workerReady = startProgram(message);
    workerReady.catch(failed);
  } else if (message.type === kMessages.job) {
    queue = queue.then(() => doJob(message.bytes)).catch(failed);
  } else if (message.type === kMessages.cancel) {
    run.cancelled = true;
    for (const worker of workers.pool) if (worker.port !== null) worker.port.postMessage({ type: kMessages.cancel });
    if (workers.pool.length > 0) stopOnceWorkersAre();
  }
}

onmessage = heard;
// A promise failed anywhere in the worker fails its run, as a thrown error does.
self.addEventListener('unhandledrejection', (event) => {
  event.preventDefault();
  failed(event.reason);
});
