// Each role's part of a worker (src/web/worker_run.js): the program
// started for it, and the messages it takes, by kind; a kind it does not
// take is a failure of the worker, never passed over. Given the messages'
// table, the worker's run, its calls for what it reads, for its files and
// for its pool, and the player's.
(function (kMessages, program, data, files, pool, player) {
  'use strict';
  const { run, say, startProgram, printedInto, argumentsOf, freeArguments } = program;
  // The calls the lead's, a worker's and the answerer's program make.
  const calls = Object.freeze({ ...data.calls, ...files.calls, ...pool.calls });

  // The lead: the whole run, its report line by line, and its exit status.
  // What its workers leave unfinished the page settles once they are gone.
  async function runWords(message) {
    await startProgram(message, calls);
    if (run.folder !== null) run.renames = await files.folderRenames();
    const status = await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [run.argv.argc, run.argv.argv],
                                          { async: true });
    say({ type: kMessages.done, status });
  }

  // The questions a page asks before a run, answered one after another by
  // one instance kept for them: the lines and status of words run with no
  // data file or folder (--list, or a refusal) and the files they would
  // write, as records; or, given a data file's size and name, what the run
  // can make of it; or what the page's controls take from the program (its
  // contract: statuses, defaults and words); or the words of the page's
  // settings, as values, and their command line.
  let answering = null;

  // What a worker of this browser has for writing files: sync access
  // handles (which the page's own thread never sees) and writable streams.
  function workersHave() {
    const file = typeof FileSystemFileHandle === 'undefined' ? null : FileSystemFileHandle.prototype;
    return { syncAccess: file !== null && typeof file.createSyncAccessHandle === 'function',
             streams: file !== null && typeof file.createWritable === 'function' };
  }

  async function answer(message) {
    if (answering === null) answering = startProgram({ words: [], dataFile: null, folder: null }, calls);
    await answering;
    if (message.contract) {
      say({ type: kMessages.answer, id: message.id, status: 0, lines: [], rows: [], contract: run.module.contract(),
            browser: workersHave() });
      return;
    }
    if (message.settings) {
      say({ type: kMessages.answer, id: message.id, command: run.module.pageWords(message.settings) });
      return;
    }
    run.coverFile = message.cover || null;
    const lines = [];
    await printedInto(lines, async () => {
      // The words run as a run without a data file runs them, or checked
      // against the data file's size and name; and the run's files, as
      // records, for words it takes.
      const status = message.dataFileSize === null ? await runWithoutFiles(message.words)
        : run.module.checkData(message.words, message.dataFileSize, message.dataFileName);
      const listing = message.dataFileSize === null && status === 0;
      const rows = listing ? run.module.listRows(message.words) : [];
      const firstStatus = listing ? run.module.firstStatus(message.words) : '';
      say({ type: kMessages.answer, id: message.id, status, lines, rows, firstStatus,
            unreadable: !readable(message.dataFile) });
    });
  }

  // The status of words run with no data file or folder (--list, or a refusal).
  async function runWithoutFiles(given) {
    const words = argumentsOf(run.module, given);
    try {
      return await run.module.ccall('bgm2wav_run', 'number', ['number', 'number'], [words.argc, words.argv],
                                    { async: true });
    } finally {
      freeArguments(run.module, words);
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

  // A worker: the jobs the lead hands it, one after another, each answered.
  let workerReady = null;
  let queue = Promise.resolve();  // the worker's jobs, or the answerer's questions, one at a time

  async function doJob(bytes) {
    await workerReady;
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

  // The next step of the queue, its failure the worker's.
  function queued(step) {
    queue = queue.then(step).catch(failed);
  }

  // What the worker does with each kind of message it takes.
  const kHandlers = {
    // Any role: held for as long as the worker lives (src/web/binding.js).
    [kMessages.live](message) {
      if (navigator.locks) navigator.locks.request(message.lock, () => new Promise(() => {}));
    },
    // A lead's.
    [kMessages.run](message) {
      runWords(message).catch(failed);
    },
    [kMessages.workers](message) {
      pool.given(message.workers);
    },
    [kMessages.workerLost](message) {
      pool.lost(message.id);
    },
    // A lead's or a worker's: the page kept a step of an entry.
    [kMessages.entryNoted](message) {
      files.entryNoted(message.id);
    },
    [kMessages.cancel]() {
      pool.cancel();
    },
    // A worker's: what it hears and says goes through its port to the lead.
    [kMessages.attach](message) {
      run.parent = message.port;
      message.port.onmessage = heard;
    },
    [kMessages.worker](message) {
      workerReady = startProgram(message, calls);
      workerReady.catch(failed);
    },
    [kMessages.job](message) {
      queued(() => doJob(message.bytes));
    },
    // The answerer's and the player's, one after another.
    [kMessages.question](message) {
      queued(() => answer(message));
    },
    [kMessages.listen](message) {
      queued(() => player.listen(message));
    },
    [kMessages.said](message) {
      queued(() => player.said(message));
    },
  };

  function heard(event) {
    const message = event.data;
    const handler = message && Object.hasOwn(kHandlers, message.type) ? kHandlers[message.type] : null;
    if (handler === null) {
      failed(new Error(`a message of no kind the worker takes: ${message && message.type}`));
      return;
    }
    handler(message);
  }

  self.onmessage = heard;
  // A promise failed anywhere in the worker fails its run, as a thrown error does.
  self.addEventListener('unhandledrejection', (event) => {
    event.preventDefault();
    failed(event.reason);
  });
})(kMessages, bgm2wavWorkerRun, bgm2wavWorkerData, bgm2wavWorkerFiles, bgm2wavWorkerPool, bgm2wavWorkerPlayer);
