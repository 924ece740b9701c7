'use strict';
// bgm2wav.run(words, dataFile, folder, onLine[, options]): the command line's
// words run on the data file (a File or Blob) into the folder (a
// FileSystemDirectoryHandle); onLine gets each line the program prints, in
// order. Resolves to the exit status the command line gives, or 1 with a
// line of the report where the browser failed the run; options.signal,
// an AbortSignal, cancels the run: the files written whole stay, the file
// being written is abandoned, an older file of its name kept, and the run
// resolves to 130; options.cover, a File, is the picture that --cover=
// names, whatever its name; options.onProgress gets { name, bytes, state } as each
// file is begun ("writing"), grows, and ends ("written", once for each
// file whole in the folder, a cancelled run's too, or "abandoned");
// options.onStatus gets the program's
// status line, { text, share (of the phase done, 0 to 1) }; options.onFailure gets each failure line of
// the report, a file's or the run's, as it is printed; options.onUnremoved
// gets the names of what the run left unfinished and the browser would
// not remove, before the run resolves.
//
// bgm2wav.contract(): what the page's controls take from the program.
//
// bgm2wav.words(settings): the words, and their command line, of the
// settings as the page's controls hold them.
//
// bgm2wav.answer(words[, dataFile[, { cover }]]): a question before a run, answered at
// once by one instance of the program kept for them: without a data file,
// the status and lines of words run with no data file or folder (--list,
// or a refusal), and for words taken their files' rows and firstStatus, the
// status line of their run before anything is done; with one, the lines that the run would print for the
// files that the data file ends before (or the refusal of the words), and
// unreadable: whether the browser keeps the page's workers from reading it.
const bgm2wav = (function (folders) {
  const kCancelGrace = 1500;     // milliseconds a cancelled run has to stop
  const workerText = document.getElementById('bgm2wav-worker').textContent;
  let workerUrl = null;

  // Each worker holds a lock of a name of its own for as long as it lives:
  // a request for that lock is granted once the browser has ended the
  // worker, and let go of what it held open.
  function startWorker() {
    if (workerUrl === null) workerUrl = URL.createObjectURL(new Blob([workerText], { type: 'text/javascript' }));
    const worker = new Worker(workerUrl);
    worker.life = `bgm2wav-worker-${Array.from(crypto.getRandomValues(new Uint32Array(4))).join('-')}`;
    worker.postMessage({ type: kMessages.live, lock: worker.life });
    return worker;
  }

  function gone(worker) {
    return navigator.locks ? navigator.locks.request(worker.life, () => {}) : Promise.resolve();
  }

  // The first line of a failure's text, as the report gives it.
  function failureLine(error) {
    const text = String((error && (error.message || error.name)) || error).split('\n')[0];
    return `cannot run: the browser failed (${text})`;
  }

  // One run, as the functions below take it: what it was asked (words,
  // dataFile, folder, onLine and options), its lead and workers, what it
  // makes in the folder (its ledger), and how it ends (resolve).
  function runOf(words, dataFile, folder, onLine, options, resolve) {
    return { words, dataFile, folder, onLine, options, resolve, lead: null, workers: [], ended: false, grace: null,
             ledger: null, cancelledStatus: null, written: new Set() };
  }

  function cancelled(run) {
    return Boolean(run.options.signal && run.options.signal.aborted);
  }

  function tell(run, name, ...values) {
    if (run.options[name]) run.options[name](...values);
  }

  // A file whole in the folder, told once.
  function tellWritten(run, name, bytes) {
    if (run.written.has(name)) return;
    run.written.add(name);
    tell(run, 'onProgress', { type: kMessages.progress, name, bytes, state: 'written' });
  }

  // Ends the run, a failure's line first where it failed: its workers
  // are ended, mid-file or not, and once they are gone what the ledger
  // holds is settled; then it resolves to its status.
  async function end(run, status, failure = null) {
    if (run.ended) return;
    run.ended = true;
    clearTimeout(run.grace);
    if (failure !== null) {
      if (run.onLine) run.onLine(failureLine(failure));
      tell(run, 'onFailure', failureLine(failure));
    }
    const all = run.lead === null ? run.workers : [run.lead, ...run.workers];
    for (const one of all) one.terminate();
    if (run.ledger !== null) {
      await Promise.all(all.map(gone));
      const settled = await folders.close(run.ledger).catch(() => ({ written: [], unremoved: [] }));
      for (const file of settled.written) tellWritten(run, file.name, file.bytes);
      if (settled.unremoved.length > 0) tell(run, 'onUnremoved', settled.unremoved);
    }
    run.resolve(cancelled(run) && run.cancelledStatus !== null ? run.cancelledStatus : status);
  }

  // A message to a worker; one the browser cannot send ends the run.
  function send(run, target, message, transfer = []) {
    try {
      target.postMessage(message, transfer);
      return true;
    } catch (error) {
      end(run, 1, error);
      return false;
    }
  }

  // A writer's step of an entry it makes in the folder, kept in the
  // ledger before the writer is told to go on.
  function heardEntry(run, from, message) {
    const noted = run.ledger === null ? Promise.resolve() : folders.note(run.ledger, message);
    noted.then(() => {
      if (message.step === 'done') tellWritten(run, message.name, message.size);
      send(run, from, { type: kMessages.entryNoted, id: message.id });
    }, (error) => end(run, 1, error));
  }

  // Workers for the lead, each with a port of a channel to it; one that
  // fails outside the program is told to the lead as lost.
  function startWorkers(run, count) {
    const given = [];
    for (let i = 0; i < count; ++i) {
      const id = run.workers.length;
      const one = startWorker();
      const channel = new MessageChannel();
      one.onerror = (event) => {
        event.preventDefault();
        send(run, run.lead, { type: kMessages.workerLost, id });
      };
      one.onmessage = (event) => {
        if (event.data.type === kMessages.entry) heardEntry(run, one, event.data);
      };
      run.workers.push(one);
      if (!send(run, one, { type: kMessages.attach, port: channel.port1 }, [channel.port1])) return;
      given.push({ id, port: channel.port2 });
    }
    send(run, run.lead, { type: kMessages.workers, workers: given }, given.map((one) => one.port));
  }

  // A run that does not stop when asked (its worker held up in the
  // browser) is ended all the same, a moment later; what it made is
  // settled as ever. Each worker hears it too, whether or not the lead does.
  function cancel(run) {
    send(run, run.lead, { type: kMessages.cancel });
    for (const one of run.workers) send(run, one, { type: kMessages.cancel });
    run.grace = setTimeout(() => end(run, run.cancelledStatus), kCancelGrace);
  }

  // What the lead says, by kind.
  const kFromLead = {
    [kMessages.line]: (run, message) => run.onLine && run.onLine(message.line),
    [kMessages.error]: (run, message) => run.onLine && run.onLine(message.line),
    [kMessages.entry]: (run, message) => heardEntry(run, run.lead, message),
    // A file told whole is told so once, by the ledger.
    [kMessages.progress]: (run, message) => {
      if (!cancelled(run) && !run.written.has(message.name)) tell(run, 'onProgress', message);
    },
    [kMessages.status]: (run, message) => !cancelled(run) && tell(run, 'onStatus', message),
    [kMessages.failure]: (run, message) => tell(run, 'onFailure', message.line),
    [kMessages.workersWanted]: (run, message) => startWorkers(run, message.count),
    [kMessages.endWorker]: (run, message) => run.workers[message.id].terminate(),
    [kMessages.done]: (run, message) => end(run, message.status),
    [kMessages.failed]: (run, message) => end(run, 1, message.text),
  };

  function heardFromLead(run, event) {
    const message = event.data;
    if (Object.hasOwn(kFromLead, message.type)) kFromLead[message.type](run, message);
    else end(run, 1, `the lead said what no run takes: ${message.type}`);
  }

  async function begin(run) {
    run.cancelledStatus = (await contract()).statuses.cancelled;
    if (run.folder) run.ledger = await folders.ledgerOf(run.folder);
    const reference = await folders.referenceOf(run.folder);
    run.lead = startWorker();
    run.lead.onmessage = (event) => heardFromLead(run, event);
    run.lead.onerror = (event) => {
      event.preventDefault();
      end(run, 1, event.message || 'its program stopped');
    };
    const signal = run.options.signal;
    if (signal) {
      if (signal.aborted) return end(run, run.cancelledStatus);
      signal.addEventListener('abort', () => cancel(run), { once: true });
    }
    send(run, run.lead, { type: kMessages.run, words: Array.from(run.words, String), dataFile: run.dataFile || null,
                          cover: run.options.cover || null, folder: reference, hasWorkers: true });
  }

  function run(words, dataFile, folder, onLine, options = {}) {
    return new Promise((resolve) => {
      const one = runOf(words, dataFile, folder, onLine, options, resolve);
      begin(one).catch((error) => end(one, 1, error));
    });
  }

  // A worker that answers questions, started with the first and again after
  // one fails; each question waits for its own answer, in the order asked.
  // With a key (the player's data file), a question of another key ends
  // the worker of the last and starts one of its own.
  function questioner() {
    const answers = { worker: null, key: null, waiting: new Map(), nextId: 1 };
    function failAll(error) {
      for (const { reject } of answers.waiting.values()) reject(error);
      answers.waiting.clear();
    }
    // The worker ended, and what waits for it failed: a worker ended
    // already, another started since, has nothing waiting.
    function end(worker, error) {
      if (answers.worker !== worker) return;
      worker.terminate();
      answers.worker = null;
      failAll(error);
    }
    function workerFor(key) {
      if (answers.worker !== null && answers.key === key) return answers.worker;
      if (answers.worker !== null) end(answers.worker, new Error('asked of another data file'));
      const worker = startWorker();
      worker.onmessage = function (event) {
        const message = event.data;
        if (message.type === kMessages.answer) {
          const waiting = answers.waiting.get(message.id);
          answers.waiting.delete(message.id);
          if (waiting) waiting.resolve(message);
        } else if (message.type === kMessages.failed) {
          end(worker, new Error(message.text));
        }
      };
      worker.onerror = (event) => end(worker, new Error(event.message));
      answers.worker = worker;
      answers.key = key;
      return worker;
    }
    return function ask(message, key = null) {
      return new Promise(function (resolve, reject) {
        const worker = workerFor(key);
        const id = answers.nextId++;
        answers.waiting.set(id, { resolve, reject });
        worker.postMessage({ ...message, id });
      });
    };
  }

  const asked = questioner();

  function answer(words, dataFile, { cover = null } = {}) {
    return asked({ type: kMessages.question, words: Array.from(words, String), dataFileSize: dataFile ? dataFile.size : null,
                   dataFileName: dataFile ? dataFile.name : null, dataFile: dataFile || null, cover })
      .then((message) => ({ status: message.status, lines: message.lines, rows: message.rows || [],
                            firstStatus: message.firstStatus || '', contract: message.contract,
                            unreadable: Boolean(message.unreadable) }));
  }

  // The player's worker, of the data file it reads: another file, another worker.
  const askPlayer = questioner();

  function toPlayer(dataFile, message) {
    return askPlayer({ ...message, dataFile }, dataFile);
  }

  // A track of the data file to listen to, track as numbered, without end,
  // or (asWritten) as the words would write its file: resolves to
  // { lines, sound, parts }: the lines the program printed (a refusal of
  // the words, a failed read), sound as the program has it ({ track,
  // title, introFrames, loopFrames, fileFrames, tailStart, tailFrames,
  // rate, held, and line where not held }, or null for words refused), and
  // parts: the sound's and the tail's samples, [{ left, right }] of
  // Float32Arrays, null where not read.
  function listen(words, dataFile, track, asWritten) {
    return toPlayer(dataFile, { type: kMessages.listen, words: Array.from(words, String), track, asWritten });
  }

  // The player's line of where a play of sound stands, frames into it.
  function said(dataFile, sound, frames) {
    return toPlayer(dataFile, { type: kMessages.said, introFrames: sound.introFrames, loopFrames: sound.loopFrames,
                                frames }).then((answered) => answered.text);
  }

  // What the page's controls take from the program: the statuses its
  // answers give ({ done, failed, refused, dataFits, dataFitsPart,
  // dataHeld }), the defaults ({ passes }), the feature words and the
  // output formats ([{ extension, word, defaultQuality }]).
  function contract() {
    return asked({ type: kMessages.question, words: [], contract: true }).then((answered) => answered.contract);
  }

  // The words of the page's settings, values alone, as the program forms
  // them: { words, command (their command line), sized (whether a file's
  // size is known before it is written) }.
  function words(settings) {
    return asked({ type: kMessages.question, settings }).then((answered) => answered.command);
  }

  // What the page's workers have for writing files: { syncAccess, streams }.
  function workersHave() {
    return asked({ type: kMessages.question, words: [], contract: true }).then((answered) => answered.browser);
  }

  // A folder chosen: what earlier runs left unfinished there goes, and
  // with probe, whether a file can be made there: resolves to { status,
  // removed, unremoved } (folders.tidy).
  function tidy(folder, probe = false) {
    return folders.tidy(folder, probe);
  }

  return { run, answer, words, tidy, contract, workersHave, listen, said };
})(bgm2wavFolders);
window.bgm2wav = bgm2wav;
