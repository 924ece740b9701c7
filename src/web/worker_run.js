// A worker that runs bgm2wav: one instance of the program, its memory its
// own, in one of four roles: a run's lead, a worker the lead hands jobs to,
// the answerer of the page's questions, or the player's reader. Its
// scripts, in their order: this one, the state of the worker's run;
// worker_files.js, the program's calls for its data file and output files;
// worker_pool.js, the lead's calls for its workers; worker_player.js, the
// player's reading; worker.js, each role's messages.
'use strict';

// The calls' failures as the program has them: each browser failure's
// negated errno value, by its name (the program's table,
// bgm2wav_failure_codes), read once the program has started.
let failureCodes = null;
const kFlushBytes = 4 << 20;       // handed to the stream four mebibytes at a time,
const kInFlightBytes = 16 << 20;   // with at most this much not yet written
// The data file is read in aligned blocks, the last few kept: the lead,
// which writes the files itself where one is written at a time
// (--jobs=1), keeps enough of them for any track whole, so that a loop's
// later passes are not read again; a worker, one of many, keeps one
// smaller block, and the system's cache holds what it reads again.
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
  filesBytes: new Map(),  // the lead's: the bytes of the run's files so far, by name, an abandoned file's none
};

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


