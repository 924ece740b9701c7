'use strict';
// The entries a run makes in its folder, in a ledger: each one noted
// before it is made, and again before the file it holds is committed
// (renamed onto its name, or closed in place), and let go once it is
// whole or gone. Once the run's workers are gone, what the ledger still
// holds is settled: an entry whose file was committed counts as written,
// any other goes. No other name of the folder is touched: not a file it
// held before, nor one that anything else put there meanwhile.
//
// The ledger is kept in the browser's storage too (IndexedDB, with the
// folder's handle, where the browser can keep one), under a lock the page
// holds while the run goes: after a reload, choosing the same folder
// again settles what the earlier run left.
const bgm2wavFolders = (function () {
  const kDatabase = 'bgm2wav';
  const kRuns = 'runs';
  // The browser may hold a stream's lock a moment after the worker that
  // had it is gone, and refuses a removal meanwhile: it is asked again, a
  // little later each time, until the waits pass this (some eight seconds
  // in all).
  const kPatientWait = 4096;
  const kBusy = new Set(['NoModificationAllowedError', 'InvalidStateError']);

  function randomTag() {
    return Array.from(crypto.getRandomValues(new Uint32Array(2)), (word) => word.toString(16).padStart(8, '0')).join('');
  }

  // The database of the ledgers, or null where the browser keeps none.
  function database() {
    return new Promise((resolve) => {
      if (typeof indexedDB === 'undefined') return resolve(null);
      try {
        const request = indexedDB.open(kDatabase, 1);
        request.onupgradeneeded = () => request.result.createObjectStore(kRuns, { keyPath: 'id' });
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => resolve(null);
      } catch (error) {
        resolve(null);
      }
    });
  }

  // One request of the store, in a transaction of its own: resolves once
  // that is done, to the request's result; rejects with its failure.
  async function stored(mode, call) {
    const db = await database();
    if (db === null) throw new Error('no database');
    try {
      return await new Promise((resolve, reject) => {
        const transaction = db.transaction(kRuns, mode);
        const request = call(transaction.objectStore(kRuns));
        transaction.oncomplete = () => resolve(request.result);
        transaction.onerror = () => reject(transaction.error);
        transaction.onabort = () => reject(transaction.error);
      });
    } finally {
      db.close();
    }
  }

  // A lock held until release() is called: a ledger's, for as long as its run
  // goes. Resolves once it is held (at once where the browser has no locks).
  function holdLock(name) {
    return new Promise((held) => {
      if (!navigator.locks) return held(() => {});
      navigator.locks.request(name, () => new Promise((release) => held(release)));
    });
  }

  // Whether no page holds the lock now: the run it was taken for is over.
  async function lockFree(name) {
    if (!navigator.locks) return false;
    return navigator.locks.request(name, { ifAvailable: true }, (lock) => lock !== null);
  }

  // A new ledger of a run into folder.
  async function ledgerOf(folder) {
    const ledger = { id: randomTag(), lock: `bgm2wav-run-${randomTag()}`, folder, entries: new Map(), kept: true,
                     release: () => {} };
    ledger.release = await holdLock(ledger.lock);
    return ledger;
  }

  // The ledger in the browser's storage, as it stands; a browser that
  // cannot keep it (the folder's handle not storable, no database, no
  // locks to tell a live run from a gone one) keeps it in memory alone.
  async function keep(ledger) {
    if (!ledger.kept || !navigator.locks) return;
    try {
      await stored('readwrite', (store) => store.put({ id: ledger.id, lock: ledger.lock, folder: ledger.folder,
                                                        entries: [...ledger.entries.values()] }));
    } catch (error) {
      ledger.kept = false;
    }
  }

  async function forget(ledger) {
    if (!ledger.kept) return;
    try {
      await stored('readwrite', (store) => store.delete(ledger.id));
    } catch (error) {
      // the database is gone with the record
    }
  }

  // A step of an entry, as a writer tells it: 'create' before it makes the
  // entry (named name, and existed: whether the file name held a file
  // before), 'commit' before it commits the entry's file (size bytes),
  // 'done' once it is whole in place and 'gone' once the entry is removed
  // again. Resolves once the step is kept.
  async function note(ledger, step) {
    if (step.step === 'create') {
      ledger.entries.set(step.entry, { entry: step.entry, name: step.name, existed: Boolean(step.existed),
                                       state: 'open', size: 0, at: 0 });
    } else if (step.step === 'commit') {
      const entry = ledger.entries.get(step.entry);
      if (entry) Object.assign(entry, { state: 'commit', size: step.size, at: Date.now() });
    } else {
      ledger.entries.delete(step.entry);
    }
    if (step.step === 'create' || step.step === 'commit') await keep(ledger);
  }

  // The file of a name in a folder, or null where there is none.
  async function fileIn(folder, name) {
    try {
      return await (await folder.getFileHandle(name)).getFile();
    } catch (error) {
      return null;
    }
  }

  // Removes an entry of the folder: 'removed' once this removed it,
  // 'missing' where it was gone already, '' if the browser kept refusing.
  async function removeEntryOf(folder, name) {
    for (let wait = 1; ; wait *= 2) {
      try {
        await folder.removeEntry(name);
        return 'removed';
      } catch (error) {
        if (error.name === 'NotFoundError') return 'missing';
        if (!kBusy.has(error.name) || wait > kPatientWait) return '';
      }
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
  }

  // Whether an entry's file (null for none) was committed whole before its
  // writer went: a temporary name gone after its commit began was renamed
  // onto the name; a file written in place holds the bytes it was closed
  // with, changed since the commit began.
  function committed(entry, file) {
    if (entry.state !== 'commit') return false;
    if (entry.entry !== entry.name) return file === null;
    return file !== null && file.size === entry.size && file.lastModified >= entry.at - 2000;
  }

  // Whether a temporary name (its file temporary, as last seen) that went
  // as it was about to be removed was renamed onto its name whole: the
  // browser finishes a rename begun by a worker that is gone. The name then
  // holds as many bytes as the commit began with, written no sooner than
  // the temporary file.
  async function renamedWhole(folder, entry, temporary) {
    if (entry.state !== 'commit' || entry.entry === entry.name) return false;
    const file = await fileIn(folder, entry.name);
    return file !== null && file.size === entry.size && file.lastModified >= temporary.lastModified;
  }

  // Whether an entry not committed is still the run's own: a temporary
  // name, or a file's own name that held no file before and is still as a
  // writable stream leaves it until its commit, empty; a name that holds
  // bytes now was written by something else since.
  function stillOurs(entry, file) {
    if (entry.entry !== entry.name) return true;
    return !entry.existed && file.size === 0;
  }

  // What the ledger holds, settled once no writer of it is left: the
  // files found whole ({ name, bytes }), the entries removed, and those
  // the browser would not remove, which the ledger keeps for another try.
  // Each entry's file is looked at once.
  async function settle(ledger, folder = ledger.folder) {
    const result = { written: [], removed: [], unremoved: [] };
    for (const entry of [...ledger.entries.values()]) {
      const file = await fileIn(folder, entry.entry);
      if (committed(entry, file)) {
        result.written.push({ name: entry.name, bytes: entry.size });
      } else if (file !== null && stillOurs(entry, file)) {
        const removal = await removeEntryOf(folder, entry.entry);
        if (removal === '') {
          result.unremoved.push(entry.entry);
          continue;
        }
        if (removal === 'missing' && await renamedWhole(folder, entry, file)) {
          result.written.push({ name: entry.name, bytes: entry.size });
        } else {
          result.removed.push(entry.entry);
        }
      }
      ledger.entries.delete(entry.entry);
    }
    if (ledger.entries.size === 0) await forget(ledger);
    else await keep(ledger);
    return result;
  }

  // Ends a ledger's run: settled, and its lock let go.
  async function close(ledger) {
    try {
      return await settle(ledger);
    } finally {
      ledger.release();
    }
  }

  // The ledgers of earlier runs into this folder that no page runs now.
  async function earlierLedgers(folder) {
    let records = [];
    try {
      records = await stored('readonly', (store) => store.getAll());
    } catch (error) {
      return [];
    }
    const found = [];
    for (const record of records) {
      try {
        if (!(await lockFree(record.lock)) || !(await record.folder.isSameEntry(folder))) continue;
      } catch (error) {
        continue;
      }
      found.push({ ...record, entries: new Map(record.entries.map((entry) => [entry.entry, entry])), kept: true,
                   release: () => {} });
    }
    return found;
  }

  // A folder chosen: what earlier runs left unfinished there goes; with
  // probe, whether a file can be made there. Resolves to { status (0, or
  // 1 where no file can be made), removed, unremoved }: names.
  async function tidy(folder, probe = false) {
    const result = { status: 0, removed: [], unremoved: [] };
    for (const ledger of await earlierLedgers(folder)) {
      const settled = await settle(ledger, folder);
      result.removed.push(...settled.removed);
      result.unremoved.push(...settled.unremoved);
    }
    if (probe) {
      const ledger = await ledgerOf(folder);
      const name = `bgm2wav.bgm2wav-${randomTag().slice(0, 8)}.tmp`;
      try {
        await note(ledger, { step: 'create', entry: name, name, existed: false });
        await folder.getFileHandle(name, { create: true });
      } catch (error) {
        result.status = 1;
      }
      result.unremoved.push(...(await close(ledger)).unremoved);
    }
    return result;
  }

  // The folder as a run's workers reopen it: its path within the page's
  // storage, which every browser sends to a worker, else its handle.
  async function referenceOf(folder) {
    if (!folder) return null;
    try {
      const path = await (await navigator.storage.getDirectory()).resolve(folder);
      if (path !== null) return { path };
    } catch (error) {
      // a folder outside the page's storage
    }
    return { handle: folder };
  }

  return { ledgerOf, note, close, tidy, referenceOf };
})();
