// The lead's calls for its workers (src/web/web_calls.js), and its news
// of them from the page.
//
// bgm2wavWorkerPool: { calls, given, lost, cancel }, given the messages'
// table and the worker's run (src/web/worker_run.js).
const bgm2wavWorkerPool = (function (kMessages, program) {
  'use strict';
  const { run, say, tellProgress } = program;

  // The workers of a run, as the lead's program hands them jobs: each an
  // instance of the program of its own, on the same words, data file and
  // folder. The program keeps the list of what is to do and decides who
  // does what; here its jobs and their answers are carried, as bytes, and
  // the lead waits for the next answer. The page starts the workers (a
  // worker that starts workers of its own can stall in the browser) and
  // gives the lead a port to each.
  const workers = {
    given: null,      // the resolve of the lead's wait for the page's workers
    pool: [],         // by the program's number: { id, port, busy, lost }
    answers: [],      // heard and not yet taken: { number, bytes }, bytes null for a worker lost
    counted: 0,       // bytes of audio the workers wrote, not yet taken
    heard: null,      // the resolve of the lead's wait for an answer
    answering: -1,    // the worker of the answer taken last
    cancelTold: false,  // whether the lead's program was told of the run's cancel
  };

  async function startWorkers(count) {
    if (!run.hasWorkers || run.cancelled) return 0;
    const given = await new Promise((resolve) => {
      workers.given = resolve;
      say({ type: kMessages.workersWanted, count });
    });
    for (const { id, port } of given) {
      const number = workers.pool.length;
      const worker = { id, port, busy: false, lost: false };
      port.onmessage = (event) => workerSaid(number, event.data);
      port.postMessage({ type: kMessages.worker, words: run.words, dataFile: run.dataFile, cover: run.coverFile,
                         folder: run.folderReference, renames: run.renames });
      // One started as the run was cancelled hears it too.
      if (run.cancelled) port.postMessage({ type: kMessages.cancel });
      workers.pool.push(worker);
    }
    return given.length;
  }

  // A job for a worker; one handed out as the run was cancelled is
  // answered as cut short.
  function postJob(number, bytes) {
    const worker = workers.pool[number];
    worker.busy = true;
    if (worker.lost) heardFrom(number, null);
    else worker.port.postMessage({ type: kMessages.job, bytes }, [bytes.buffer]);
  }

  // An answer, or a loss, for the lead.
  function heardFrom(number, bytes) {
    workers.pool[number].busy = false;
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
  // comes, { kind: 'counted' } once some audio was counted, or, once, {
  // kind: 'cancelled' } when the run was cancelled.
  async function awaitAnswer() {
    const cancelNews = () => run.cancelled && !workers.cancelTold;
    while (workers.answers.length === 0 && workers.counted === 0 && !cancelNews()) {
      await new Promise((resolve) => { workers.heard = resolve; });
    }
    if (cancelNews()) {
      workers.cancelTold = true;
      return { kind: 'cancelled' };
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
      tellProgress(message);
    } else if (message.type === kMessages.counted) {
      workers.counted += message.bytes;
      wakeLead();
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

  // The page's news of the run: the workers it started, one it lost, the cancel.
  function given(started) {
    workers.given(started);
  }

  function lost(id) {
    const number = workers.pool.findIndex((one) => one.id === id);
    if (number >= 0) workerLost(number);
  }

  // The program hears it at its next read, write or wait for an answer, and
  // so does each worker's.
  function cancel() {
    run.cancelled = true;
    for (const worker of workers.pool) if (worker.port !== null) worker.port.postMessage({ type: kMessages.cancel });
    wakeLead();
  }

  const calls = {
    startWorkers,
    postJob,
    awaitAnswer,
    answeringWorker: () => workers.answering,
    endWorker,
    takeCounted() {
      const bytes = workers.counted;
      workers.counted = 0;
      return bytes;
    },
    tellCounted: (bytes) => say({ type: kMessages.counted, bytes }),
    showFailure(line) {
      if (!run.cancelled) say({ type: kMessages.failure, line });
    },
    filesBytes() {
      let bytes = 0;
      for (const size of run.filesBytes.values()) bytes += size;
      return bytes;
    },
    showStatus(figures) {
      if (!run.cancelled) say({ type: kMessages.status, ...figures });
    },
  };

  return { calls, given, lost, cancel };
})(kMessages, bgm2wavWorkerRun);
