// A worker that runs bgm2wav: one instance of the program, its memory its
// own, in one of four roles: a run's lead, a worker the lead hands jobs to,
// the answerer of the page's questions, or the player's reader. Its
// scripts, in their order, each taking what it uses as its parameters:
// this one, the state of the worker's run and its program; worker_data.js,
// the program's calls for its data file and cover; worker_files.js, its
// calls for its output files; worker_pool.js,
// the lead's calls for its workers; worker_player.js, the player's
// reading; worker.js, each role's messages.
//
// bgm2wavWorkerRun: { run, say, startProgram, printedInto, argumentsOf,
// freeArguments, failureCode, cancelledCode, tellProgress }, given the
// messages' table and the program's module.
const bgm2wavWorkerRun = (function (kMessages, bgm2wavModule) {
  'use strict';

  // The data file is read in aligned blocks, the last few kept: the lead,
  // which writes the files itself where one is written at a time
  // (--jobs=1), keeps enough of them for any track whole, and a worker, one
  // of many, enough for any loop whole (the longest spans at most six), so
  // that a loop's later passes are not read again.
  const kLeadReading = { blockBytes: 32 << 20, blocks: 3 };
  const kWorkerReading = { blockBytes: 8 << 20, blocks: 6 };
  // The player reads what it plays, a few seconds at a time, and keeps none.
  const kListenReading = { blockBytes: 1 << 20, blocks: 1 };

  // The state of one run: its data file and folder, the output streams open,
  // and whether the page asked it to stop.
  const run = {
    module: null,
    parent: self,       // where say() goes
    words: [],
    argv: null,
    hasWorkers: false,  // the lead's: whether the page starts workers for it
    dataFile: null,
    coverFile: null,    // the album's cover the page gave, a File, or null
    folder: null,
    folderReference: null,  // the folder as the page sent it, for the workers
    renames: false,     // files written under a temporary name, renamed when whole
    reader: null,
    reading: kWorkerReading,
    blocks: [],         // the blocks kept, the last read last: { start, bytes }
    streams: new Map(),
    nextStream: 1,
    cancelled: false,
    filesBytes: new Map(),  // the lead's: the bytes of the run's files so far, by name, an abandoned file's none
  };

  // The calls' failures as the program has them: each browser failure's
  // negated errno value, by its name (the program's table,
  // bgm2wav_failure_codes), read once the program has started.
  let failureCodes = null;

  function failureCode(error) {
    return (error && Object.hasOwn(failureCodes, error.name) && failureCodes[error.name]) || failureCodes.other;
  }

  function cancelledCode() {
    return failureCodes.cancelled;
  }

  // Tells this worker's parent: the page, or for a worker its lead, through
  // the port the page gave it.
  function say(message, transfer = []) {
    run.parent.postMessage(message, transfer);
  }

  // A file's progress, told onward, its bytes noted for the run's figures.
  function tellProgress(message) {
    if (message.state === 'abandoned') run.filesBytes.delete(message.name);
    else run.filesBytes.set(message.name, message.bytes);
    say(message);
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

  // What work() has the program print, gathered into lines; its result.
  async function printedInto(lines, work) {
    printed = { line: (line) => lines.push(line), error: (line) => lines.push(line) };
    try {
      return await work();
    } finally {
      printed = kToPage;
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

  function freeArguments(module, words) {
    for (let index = 0; index < words.argc; ++index) module._free(module.HEAPU32[(words.argv >> 2) + index]);
    module._free(words.argv);
  }

  // The run's folder, from the page's reference to it: its path within the
  // page's storage, or its handle.
  async function folderOf(reference) {
    if (!reference) return null;
    if (reference.handle) return reference.handle;
    let folder = await navigator.storage.getDirectory();
    for (const name of reference.path) folder = await folder.getDirectoryHandle(name);
    return folder;
  }

  // An instance of the program for this worker's run, making the calls given.
  async function startProgram(message, calls) {
    run.words = message.words;
    run.dataFile = message.dataFile;
    run.coverFile = message.cover || null;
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
    failureCodes = run.module.failureCodes();
    run.argv = argumentsOf(run.module, message.words);
  }

  return { run, say, startProgram, printedInto, argumentsOf, freeArguments, failureCode, cancelledCode, tellProgress };
})(kMessages, bgm2wavModule);
