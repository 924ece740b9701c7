'use strict';
// bgm2wav.run(words, dataFile, folder, onLine[, options]): the command line's
// words run on the data file (a File or Blob) into the folder (a
// FileSystemDirectoryHandle); onLine gets each line the program prints, in
// order. Resolves to the exit status the command line gives, or 1 with a
// line of the report where the browser failed the run; options.signal,
// an AbortSignal, cancels the run: the files written whole stay, the file
// being written is abandoned, an older file of its name kept, and the run
// resolves to 130; options.onProgress gets { name, bytes, state } as each
// file is begun ("writing"), grows, and ends ("written", once for each
// file whole in the folder, a cancelled run's too, or "abandoned");
// options.onStatus gets the figures of
// the program's status line, { phase ("measuring" or "writing"), done,
// count, bytesDone, bytes, share (of the bytes, 0 to 1), secondsLeft
// (negative while unknown) }; options.onFailure gets each failure line of
// the report, a file's or the run's, as it is printed; options.onUnremoved
// gets the names of what the run left unfinished and the browser would
// not remove, before the run resolves.
//
// bgm2wav.contract(): what the page's controls take from the program.
//
// bgm2wav.answer(words[, dataFile]): a question before a run, answered at
// once by one instance of the program kept for them: without a data file,
// the status and lines of words run with no data file or folder (--list,
// or a refusal); with one, the lines that the run would print for the
// files that the data file ends before (or the refusal of the words), and
// unreadable: whether the browser keeps the page's workers from reading it.
const bgm2wav = (function () {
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

  function run(words, dataFile, folder, onLine, options = {}) {
    const { signal, onProgress, onStatus, onFailure, onUnremoved } = options;
    const cancelled = () => Boolean(signal && signal.aborted);
    return new Promise(function (resolve) {
      let lead = null;
      const workers = [];  // the lead's workers, by id, started here as it asks
      let ended = false;
      let grace = null;
      let ledger = null;          // what the run makes in the folder
      let cancelledStatus = null; // the program's, for a run cancelled: as one ended by Ctrl+C
      const written = new Set();  // the files told whole
      function tellWritten(name, bytes) {
        if (written.has(name)) return;
        written.add(name);
        if (onProgress) onProgress({ type: kMessages.progress, name, bytes, state: 'written' });
      }
      // Ends the run, a failure's line first where it failed: its workers
      // are ended, mid-file or not, and once they are gone what the
      // ledger holds is settled; then it resolves to its status.
      async function end(status, failure = null) {
        if (ended) return;
        ended = true;
        clearTimeout(grace);
        if (failure !== null) {
          if (onLine) onLine(failureLine(failure));
          if (onFailure) onFailure(failureLine(failure));
        }
        const all = lead === null ? workers : [lead, ...workers];
        for (const one of all) one.terminate();
        if (ledger !== null) {
          await Promise.all(all.map(gone));
          const settled = await bgm2wavFolders.close(ledger).catch(() => ({ written: [], unremoved: [] }));
          for (const file of settled.written) tellWritten(file.name, file.bytes);
          if (settled.unremoved.length > 0 && onUnremoved) onUnremoved(settled.unremoved);
        }
        resolve(cancelled() && cancelledStatus !== null ? cancelledStatus : status);
      }
      // A message to a worker; one the browser cannot send ends the run.
      function send(target, message, transfer = []) {
        try {
          target.postMessage(message, transfer);
          return true;
        } catch (error) {
          end(1, error);
          return false;
        }
      }
      // A writer's step of an entry it makes in the folder, kept in the
      // ledger before the writer is told to go on.
      function heardEntry(from, message) {
        const noted = ledger === null ? Promise.resolve() : bgm2wavFolders.note(ledger, message);
        noted.then(() => {
          if (message.step === 'done') tellWritten(message.name, message.size);
          send(from, { type: kMessages.entryNoted, id: message.id });
        }, (error) => end(1, error));
      }
      // Workers for the lead, each with a port of a channel to it; one that
      // fails outside the program is told to the lead as lost.
      function startWorkers(count) {
        const given = [];
        for (let i = 0; i < count; ++i) {
          const id = workers.length;
          const one = startWorker();
          const channel = new MessageChannel();
          one.onerror = (event) => {
            event.preventDefault();
            send(lead, { type: kMessages.workerLost, id });
          };
          one.onmessage = (event) => {
            if (event.data.type === kMessages.entry) heardEntry(one, event.data);
          };
          workers.push(one);
          if (!send(one, { type: kMessages.attach, port: channel.port1 }, [channel.port1])) return;
          given.push({ id, port: channel.port2 });
        }
        send(lead, { type: kMessages.workers, workers: given }, given.map((one) => one.port));
      }
      // A run that does not stop when asked (its worker held up in the
      // browser) is ended all the same, a moment later; what it made is
      // settled as ever.
      const cancel = function () {
        // Each worker hears it too, whether or not the lead does.
        send(lead, { type: kMessages.cancel });
        for (const one of workers) send(one, { type: kMessages.cancel });
        grace = setTimeout(() => end(cancelledStatus), kCancelGrace);
      };
      function heard(event) {
        const message = event.data;
        if (message.type === kMessages.line || message.type === kMessages.error) {
          if (onLine) onLine(message.line);
        } else if (message.type === kMessages.entry) {
          heardEntry(lead, message);
        } else if (message.type === kMessages.progress) {
          // A file told whole is told so once, by the ledger.
          if (onProgress && !cancelled() && !written.has(message.name)) onProgress(message);
        } else if (message.type === kMessages.status) {
          if (onStatus && !cancelled()) onStatus(message);
        } else if (message.type === kMessages.failure) {
          if (onFailure) onFailure(message.line);
        } else if (message.type === kMessages.workersWanted) {
          startWorkers(message.count);
        } else if (message.type === kMessages.endWorker) {
          workers[message.id].terminate();
        } else if (message.type === kMessages.done) {
          end(message.status);
        } else if (message.type === kMessages.stopped) {
          end(cancelledStatus);
        } else if (message.type === kMessages.failed) {
          end(1, message.text);
        }
      }
      async function begin() {
        cancelledStatus = (await contract()).statuses.cancelled;
        if (folder) ledger = await bgm2wavFolders.ledgerOf(folder);
        const reference = await bgm2wavFolders.referenceOf(folder);
        lead = startWorker();
        lead.onmessage = heard;
        lead.onerror = (event) => {
          event.preventDefault();
          end(1, event.message || 'its program stopped');
        };
        if (signal) {
          if (signal.aborted) return end(cancelledStatus);
          signal.addEventListener('abort', cancel, { once: true });
        }
        send(lead, { type: kMessages.run, words: Array.from(words, String), dataFile: dataFile || null,
                     folder: reference, hasWorkers: true });
      }
      begin().catch((error) => end(1, error));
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

  function answer(words, dataFile) {
    return asked({ type: kMessages.question, words: Array.from(words, String), dataFileSize: dataFile ? dataFile.size : null,
                   dataFileName: dataFile ? dataFile.name : null, dataFile: dataFile || null })
      .then((message) => ({ status: message.status, lines: message.lines, rows: message.rows || [],
                            contract: message.contract, unreadable: Boolean(message.unreadable) }));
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

  // What the page's workers have for writing files: { syncAccess, streams }.
  function workersHave() {
    return asked({ type: kMessages.question, words: [], contract: true }).then((answered) => answered.browser);
  }

  // A folder chosen: what earlier runs left unfinished there goes, and
  // with probe, whether a file can be made there: resolves to { status,
  // removed, unremoved } (bgm2wavFolders.tidy).
  function tidy(folder, probe = false) {
    return bgm2wavFolders.tidy(folder, probe);
  }

  return { run, answer, tidy, contract, workersHave, listen, said };
})();
window.bgm2wav = bgm2wav;
