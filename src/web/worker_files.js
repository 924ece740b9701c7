// The program's calls for its output files in a worker (src/web/web_calls.js):
// each written, whole or none, into the run's folder, every entry made
// there told to the page.
//
// bgm2wavWorkerFiles: { calls, entryNoted, folderRenames }, given the
// messages' table and the worker's run (src/web/worker_run.js).
const bgm2wavWorkerFiles = (function (kMessages, program) {
  'use strict';
  const { run, failureCode, cancelledCode, tellProgress } = program;

  const kFlushBytes = 4 << 20;       // handed to the stream four mebibytes at a time,
  const kInFlightBytes = 16 << 20;   // with at most this much not yet written

  const calls = {
    folderChosen() {
      return run.folder !== null;
    },

    runCancelled() {
      return run.cancelled;
    },

    // A file of the name opened for writing: onto a temporary name beside
    // it where the folder renames, else onto the name itself, whether the
    // folder held a file of that name deciding what an abort leaves.
    async openOutput(name) {
      if (run.cancelled) return cancelledCode();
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
        tellProgress({ type: kMessages.progress, name, bytes: 0, state: 'writing' });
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
      tellProgress({ type: kMessages.progress, name: stream.name, bytes: 0, state: 'abandoned' });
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
      tellProgress({ type: kMessages.progress, name: stream.name, bytes: stream.size, state: 'writing' });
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
      tellProgress({ type: kMessages.progress, name: stream.name, bytes: stream.size, state: 'writing' });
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

  return { calls, entryNoted, folderRenames };
})(kMessages, bgm2wavWorkerRun);
