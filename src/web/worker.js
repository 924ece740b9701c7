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
const kFlushBytes = 1 << 20;  // written to the stream a mebibyte at a time

function failureCode(error) {
  return (error && kFailureCodes[error.name]) || kFailureOther;
}

// The state of one run: its data file and folder, the output streams open,
// and whether the page asked it to stop.
const run = {
  module: null,
  dataFile: null,
  folder: null,
  reader: null,
  streams: new Map(),
  nextStream: 1,
  cancelled: false,
};

// Never settles: a cancelled run goes no further, and the page ends the worker.
function stopHere() {
  postMessage({ type: 'stopped' });
  return new Promise(function () {});
}

const calls = {
  dataChosen() {
    return run.dataFile !== null;
  },

  folderChosen() {
    return run.folder !== null;
  },

  // Up to length bytes of the data file from position, into the program's memory.
  readData(position, pointer, length) {
    try {
      const size = run.dataFile.size;
      if (position >= size) return 0;
      const end = Math.min(size, position + length);
      const bytes = new Uint8Array(run.reader.readAsArrayBuffer(run.dataFile.slice(position, end)));
      run.module.HEAPU8.set(bytes, pointer);
      return bytes.length;
    } catch (error) {
      return failureCode(error);
    }
  },

  // A writable stream onto name; whether the folder held a file of that
  // name before decides what an abort leaves.
  async openOutput(name) {
    if (run.cancelled) return stopHere();
    try {
      let existed = true;
      try {
        await run.folder.getFileHandle(name);
      } catch (error) {
        if (error.name !== 'NotFoundError') return failureCode(error);
        existed = false;
      }
      const handle = await run.folder.getFileHandle(name, { create: true });
      const writable = await handle.createWritable({ keepExistingData: false });
      const number = run.nextStream++;
      run.streams.set(number, { name, existed, writable, position: 0, pending: [], pendingBytes: 0 });
      return number;
    } catch (error) {
      return failureCode(error);
    }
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

  // Commits the whole file, or aborts it: the older file stays, and a name
  // new to the folder goes again.
  async closeOutput(number, keep) {
    const stream = run.streams.get(number);
    run.streams.delete(number);
    let result = 0;
    if (keep) {
      result = await flush(stream);
      if (result === 0) {
        try {
          await stream.writable.close();
          return 0;
        } catch (error) {
          result = failureCode(error);
        }
      }
    }
    try {
      await stream.writable.abort();
    } catch (error) {
      // aborted already by the failure
    }
    if (!stream.existed) {
      try {
        await run.folder.removeEntry(stream.name);
      } catch (error) {
        if (error.name !== 'NotFoundError' && result === 0) result = failureCode(error);
      }
    }
    return result;
  },
};

// Writes what a stream holds back at its position.
async function flush(stream) {
  if (run.cancelled) return kCancelled;
  if (stream.pendingBytes === 0) return 0;
  const bytes = new Uint8Array(stream.pendingBytes);
  let at = 0;
  for (const piece of stream.pending) {
    bytes.set(piece, at);
    at += piece.length;
  }
  stream.pending = [];
  stream.pendingBytes = 0;
  try {
    await stream.writable.write({ type: 'write', position: stream.position, data: bytes });
    stream.position += bytes.length;
    return run.cancelled ? kCancelled : 0;
  } catch (error) {
    return failureCode(error);
  }
}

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

async function runWords(message) {
  run.dataFile = message.dataFile;
  run.folder = message.folder;
  run.reader = typeof FileReaderSync !== 'undefined' ? new FileReaderSync() : null;
  run.module = await bgm2wavModule({
    print: function (line) {
      if (!run.cancelled) postMessage({ type: 'line', line });
    },
    printErr: function (line) {
      if (!run.cancelled) postMessage({ type: 'error', line });
    },
  });
  run.module.bgm2wavCalls = calls;
  const words = argumentsOf(run.module, message.words);
  const status = await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [words.argc, words.argv],
                                        { async: true });
  postMessage({ type: 'done', status });
}

onmessage = function (event) {
  const message = event.data;
  if (message.type === 'run') {
    runWords(message).catch(function (error) {
      postMessage({ type: 'failed', text: String(error && error.stack || error) });
    });
  } else if (message.type === 'cancel') {
    run.cancelled = true;
  }
};
