'use strict';
// The page a player uses: every setting as a control, the command line they
// make, and the run of exactly those words. The program itself answers
// every question of ranges and refusals: the page runs the words with
// --list (and, for a choice not yet made, the words with that choice) and
// shows what it prints.
(function () {
  const $ = (id) => document.getElementById(id);
  const page = { folder: null, storage: false, controller: null, running: false, refreshing: null,
                 generation: 0, refused: false, listed: [], written: [], runFolder: null, zipUrl: null,
                 downloadUrls: [], trackLabels: null, dataNote: '', dataHeld: '', folderRefusal: '', writeRefusal: '',
                 contract: null, browserRefusal: '' };
  const kStorageFolderPrefix = 'bgm2wav ';
  // Where the browser keeps no files for the page: opened from the disk,
  // or in a private window.
  const kStorageRefused = location.protocol === 'file:'
    ? "This browser keeps no files for a page opened from the disk: open the page from a web address, or in a " +
      'browser that can write into a folder, such as a current Chrome or Edge.'
    : 'This browser keeps no files for this page, as in a private window: open the page in a window that is not ' +
      'private, or in a browser that can write into a folder, such as a current Chrome or Edge.';
  const kBrowsersThatWrite = 'a current Chrome, Edge or Firefox, or Safari 16.4 or later';
  const kNoSimd = "This browser cannot run the page's program, which needs WebAssembly SIMD: open the page in " +
                  `${kBrowsersThatWrite}.`;
  // A data file the page's workers may not read: Safari's, in a page
  // opened from the disk; or one moved or changed since it was chosen.
  const kUnreadable = location.protocol === 'file:'
    ? 'This browser does not let the page read the data file in a page opened from the disk: open the page from a ' +
      'web address, or in a current Chrome, Edge or Firefox.'
    : 'The page cannot read the data file: it was moved or changed since it was chosen. Choose it again.';
  const kCannotWrite = `This browser cannot write files from a page: open the page in ${kBrowsersThatWrite}.`;
  // Why a choice is not offered with those made, in the page's words; the
  // program's own line is the choice's description beside it.
  const kNotOffered = {
    within: 'A fade within the last pass does not go with loop points or split files: a game that loops the music ' +
            'would loop the fade too. Choose "Appended after the loop" instead.',
    split: 'Split files do not go with a fade within the last pass: the loop file holds one whole pass. Choose ' +
           '"Appended after the loop" for an outro file that fades out.',
    'loop-points': 'Loop points do not go with a fade within the last pass: a player that loops would loop the ' +
                   'fade too. Choose "Appended after the loop" instead.',
    'replay-gain': 'Loudness tags go in FLAC and Ogg files only: choose FLAC or Ogg Vorbis first.',
  };
  function chosen(name) {
    return document.querySelector(`input[name=${name}]:checked`).value;
  }

  function pickedTracks() {
    return Array.from(document.querySelectorAll('#tracks-list input:checked'), (box) => Number(box.value));
  }

  // The fields as the program takes them: their ranges, and, where the
  // player has not changed them yet, their defaults.
  function fillFromContract(contract) {
    page.contract = contract;
    const fill = (id, range, value = null) => {
      const field = $(id);
      field.min = String(range.low);
      field.max = String(range.high);
      if (value !== null && field.value === field.defaultValue) field.value = field.defaultValue = String(value);
    };
    fill('passes', contract.ranges.passes, contract.defaults.passes);
    fill('fade-seconds', contract.ranges.fadeSeconds);
    fill('jobs', contract.ranges.jobs);
    const quality = contract.formats.find((row) => row.defaultQuality >= 0);
    if (quality) fill('quality', { low: 0, high: quality.maxQuality }, quality.defaultQuality);
  }

  // 3,7,12-15: runs of tracks as ranges.
  function trackListText(numbers) {
    const parts = [];
    for (let i = 0; i < numbers.length;) {
      let j = i;
      while (j + 1 < numbers.length && numbers[j + 1] === numbers[j] + 1) ++j;
      parts.push(j > i ? `${numbers[i]}-${numbers[j]}` : `${numbers[i]}`);
      i = j + 1;
    }
    return parts.join(',');
  }

  // The words the controls make, with the fade as given, or as asked (fade).
  function wordsOf(fade = chosen('fade'), features = {}) {
    const words = [];
    const { defaults, features: featureWords, formats } = page.contract;
    const passes = $('passes').value.trim();
    if (passes !== String(defaults.passes)) words.push(passes);
    const seconds = $('fade-seconds').value.trim();
    if (fade === 'within') words.push(`f${seconds}`);
    if (fade === 'appended') words.push(`F${seconds}`);
    const curve = chosen('curve');
    if (fade !== 'none' && curve !== '0') words.push(`p${curve}`);
    if (chosen('tracks') === 'picked') words.push(`--tracks=${trackListText(pickedTracks())}`);
    // A feature's box has the id of its word.
    for (const word of featureWords) {
      const id = word.slice(2);
      if ($(id) && ($(id).checked || features[id])) words.push(word);
    }
    const format = formats.find((row) => row.extension === `.${chosen('format')}`);
    if (format.word !== null && format.defaultQuality < 0) words.push(format.word);
    if (format.word !== null && format.defaultQuality >= 0) {
      const quality = $('quality').value.trim();
      words.push(quality === String(format.defaultQuality) ? format.word : `${format.word}=${quality}`);
    }
    const jobs = $('jobs').value.trim();
    if (jobs !== '') words.push(`--jobs=${jobs}`);
    return words;
  }

  function shellWord(word) {
    return /^[\w.,=+:\/-]+$/.test(word) ? word : `'${word.replace(/'/g, `'\\''`)}'`;
  }

  // The program's answer to words with --list: its status and lines.
  function listed(words) {
    return bgm2wav.answer([...words, '--list']);
  }

  // The list of tracks to pick, each with its files' names and lengths for
  // the settings; made again only when those change, the focus kept on the
  // box it was on.
  function fillTrackList(rows) {
    const list = $('tracks-list');
    const byTrack = new Map();
    for (const row of rows) {
      if (!byTrack.has(row.track)) byTrack.set(row.track, []);
      byTrack.get(row.track).push(row);
    }
    const labels = Array.from(byTrack, ([track, parts]) =>
      `${track} ${parts.map((part) => `${part.file} ${part.minutes}`).join(' and ')}`);
    if (labels.join('\n') === page.trackLabels) return;
    page.trackLabels = labels.join('\n');
    const picked = new Set(pickedTracks());
    const active = document.activeElement;
    const focused = !list.contains(active) ? null : active.classList.contains('play') ? `play ${active.dataset.track}`
      : active.value;
    list.textContent = '';
    Array.from(byTrack.keys()).forEach((track, index) => {
      const row = document.createElement('div');
      row.className = 'track';
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = String(track);
      box.checked = picked.has(track);
      label.append(box, ` ${labels[index]}`);
      const play = document.createElement('button');
      play.type = 'button';
      play.className = 'play';
      play.dataset.track = String(track);
      play.textContent = 'Play';
      play.setAttribute('aria-label', `Play ${track}. ${byTrack.get(track)[0].title}`);
      row.append(play, label);
      list.append(row);
      if (box.value === focused) box.focus();
      if (focused === `play ${track}`) play.focus();
    });
    bgm2wavPlayer.listChanged();
  }

  // What can be set at all follows the choices at once: the quality with
  // Ogg, the fade's length and curve with a fade.
  function followChoices() {
    $('quality').disabled = chosen('format') !== 'ogg';
    $('fade-seconds').disabled = chosen('fade') === 'none';
    for (const curve of document.querySelectorAll('input[name=curve]')) curve.disabled = chosen('fade') === 'none';
  }

  // A track's box picked picks the tracks below; picking them shows the boxes.
  function pickTracks() {
    document.querySelector('input[name=tracks][value=picked]').checked = true;
    $('tracks-pick').open = true;
  }

  // The program asked again after each change of the settings; what it
  // says of settings changed since is dropped. The page is busy
  // (aria-busy) from the change until the answers are shown.
  async function refresh(generation) {
    const stale = () => generation !== page.generation;
    if (page.browserRefusal !== '') {
      updateStart();
      document.querySelector('main').setAttribute('aria-busy', 'false');
      return;
    }
    if (page.contract === null) fillFromContract(await bgm2wav.contract());
    const words = wordsOf();
    $('command').textContent = ['bgm2wav', ...words].map(shellWord).join(' ');
    const all = await listed(words.filter((word) => !word.startsWith('--tracks=')));
    if (stale()) return;
    if (all.status === 0) fillTrackList(all.rows);
    const answer = await listed(words);
    if (stale()) return;
    $('refusal').textContent = answer.status === page.contract.statuses.refused ? answer.lines.join(' ') : '';
    page.refused = answer.status === page.contract.statuses.refused;
    page.listed = answer.rows;
    // A choice not made yet that the program refuses with the others is
    // not offered, with the program's reason beside it; while the others
    // are refused themselves, the offers stay as they were.
    const offers = page.refused ? [] : [[document.querySelector('input[name=fade][value=within]'), wordsOf('within'), 'within'],
      [$('split'), wordsOf(undefined, { split: true }), 'split'],
      [$('loop-points'), wordsOf(undefined, { 'loop-points': true }), 'loop-points'],
      [$('replay-gain'), wordsOf(undefined, { 'replay-gain': true }), 'replay-gain']];
    for (const [control, offerWords, reason] of offers) {
      const offered = control.checked ? null : await listed(offerWords);
      if (stale()) return;
      if (offered !== null) {
        const refused = offered.status === page.contract.statuses.refused;
        control.disabled = refused;
        $(`${reason}-reason`).textContent = refused ? kNotOffered[reason] : '';
        $(`${reason}-said`).textContent = refused ? offered.lines.join(' ') : '';
      }
    }
    const dataFile = $('data-file').files[0];
    const check = dataFile && !page.refused ? await bgm2wav.answer(words, dataFile) : { status: 0, lines: [] };
    if (stale()) return;
    page.dataHeld = check.unreadable ? kUnreadable
      : check.status === page.contract.statuses.dataHeld ? check.lines.join(' ') : '';
    $('data-report').textContent = [page.dataNote, ...check.lines, check.unreadable ? kUnreadable : '']
      .filter((line) => line !== '').join('\n');
    updateStart();
    document.querySelector('main').setAttribute('aria-busy', 'false');
  }

  function scheduleRefresh() {
    followChoices();
    const generation = ++page.generation;
    document.querySelector('main').setAttribute('aria-busy', 'true');
    clearTimeout(page.refreshing);
    page.refreshing = setTimeout(() => refresh(generation).catch((error) => { $('refusal').textContent = String(error); }),
                                 120);
  }

  // Whether the browser runs WebAssembly's SIMD, which the program is
  // built with: a module of one function that returns a vector, checked.
  function runsSimd() {
    const module = new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7b, 3, 2, 1, 0,
                                   10, 8, 1, 6, 0, 0x41, 0, 0xfd, 0x0f, 0x0b]);
    try {
      return typeof WebAssembly === 'object' && WebAssembly.validate(module);
    } catch (error) {
      return false;
    }
  }

  // Files are written into a folder chosen, or the page's own storage,
  // through writable streams, or where the browser has none, through its
  // workers' sync access handles (have: what the workers have).
  function canWriteFiles(have) {
    return typeof FileSystemFileHandle !== 'undefined' &&
           ('createWritable' in FileSystemFileHandle.prototype || have.syncAccess) &&
           (Boolean(window.showDirectoryPicker) || Boolean(navigator.storage && navigator.storage.getDirectory));
  }

  // Why Start is held, in a sentence, or '' when it is offered: the first
  // of what is missing, as the steps go.
  function startHeldBecause() {
    if (page.running) return 'A run is going: Cancel ends it.';
    if (page.writeRefusal !== '') return page.writeRefusal;
    if (!$('data-file').files[0]) return `Choose the game's ${page.contract.dataFileName} first (step 1).`;
    if (page.dataHeld !== '') return page.dataHeld;
    if (page.refused) return `The settings cannot go together: ${$('refusal').textContent}`;
    if (window.showDirectoryPicker && page.folder === null) return 'Choose the folder for the files (step 3).';
    if (page.folderRefusal !== '') return page.folderRefusal;
    return '';
  }

  function updateStart() {
    const reason = startHeldBecause();
    $('start').disabled = reason !== '';
    $('start-reason').textContent = reason;
    $('cancel').disabled = !page.running;
  }

  function megabytes(bytes) {
    return `${(bytes / 1e6).toFixed(1)} MB`;
  }

  function clock(seconds) {
    const whole = Math.max(0, Math.round(seconds));
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  }

  // The files as they are written: a bar each, and the run's figures as
  // the program gives them (its status line's): its files done of all, its
  // audio done of all and the time left; while the soundtrack's loudness is
  // measured first (--replay-gain), the share of it measured. A WAV file's
  // size is known before it is written, so its bar moves with its bytes;
  // an encoded file's is not, so its bar shows that it goes.
  function progressOf(folder) {
    const sizes = new Map(page.listed.map((row) => [row.file, row.bytes]));
    const sized = chosen('format') === 'wav';
    const files = new Map();
    const started = performance.now();
    let finished = 0;
    let bytesFinished = 0;
    let status = { phase: wordsOf().includes('--replay-gain') ? 'measuring' : 'writing', done: 0,
                   count: page.listed.length, bytesDone: 0, bytes: 0, share: 0, secondsLeft: -1 };
    const show = () => {
      const share = status.share;
      const left = Math.max(0, status.secondsLeft);
      $('total').max = 1000;
      $('total').value = Math.floor(1000 * share);
      if (status.phase === 'measuring') {
        $('total-text').textContent = `measuring the loudness, ${Math.floor(100 * share)}%, ` +
                                      (status.secondsLeft >= 0 ? `about ${clock(left)} left` : 'time left unknown');
        return;
      }
      let bytes = bytesFinished;
      for (const file of files.values()) bytes += file.bytes;
      const of = sized ? ` of ${megabytes(status.bytes)}` : '';
      $('total-text').textContent = `${megabytes(sized ? status.bytesDone : bytes)}${of}, ${status.done} of ` +
                                    `${status.count} files, ${sized ? '' : 'about '}${clock(left)} left`;
    };
    const begin = (name) => {
      const item = document.createElement('li');
      const label = document.createElement('span');
      const bar = document.createElement('progress');
      bar.setAttribute('aria-label', name);
      if (sized) bar.max = Math.max(1, sizes.get(name) || 0);
      item.append(label, ' ', bar);
      $('files-now').append(item);
      const file = { item, label, bar, bytes: 0 };
      files.set(name, file);
      return file;
    };
    show();  // each run's figures start from nothing
    return {
      status(figures) {
        status = figures;
        show();
      },
      update(event) {
        if (event.state === 'writing') {
          const file = files.get(event.name) || begin(event.name);
          file.bytes = event.bytes;
          file.label.textContent = `${event.name}: ${megabytes(event.bytes)}`;
          if (sized) file.bar.value = Math.min(file.bar.max, event.bytes);
        } else {
          const file = files.get(event.name);
          if (file) file.item.remove();
          files.delete(event.name);
          if (event.state === 'written') {
            ++finished;
            bytesFinished += event.bytes;
            page.written.push(event.name);
            if (page.storage) offerDownload(folder, event.name);
          }
        }
        show();
      },
      cancelled() {
        return `Cancelled, after ${finished} ${finished === 1 ? 'file' : 'files'} written whole: ` +
               'the file being written is not left in part, and an older file of its name is as it was.';
      },
      summary(where) {
        const seconds = (performance.now() - started) / 1000;
        return `${finished} ${finished === 1 ? 'file' : 'files'} written, ${megabytes(bytesFinished)}, ` +
               `in ${clock(seconds)}, into ${where}.`;
      },
      // A run that failed: how many files it wrote, and the first thing
      // that went wrong, in the report's words (its failure lines).
      failed(problems) {
        const first = (problems[0] || 'see the report below').replace(/[.:]$/, '');
        const more = problems.length > 1 ? `, and ${problems.length - 1} more in the report below` : '';
        return `${finished} of ${Math.max(finished, page.listed.length)} files written: ${first}${more}.`;
      },
    };
  }

  // The files a run left unfinished that the browser would not remove, in a sentence.
  function unremovedSentence(names) {
    if (names.length === 0) return '';
    return `${names.length} unfinished ${names.length === 1 ? 'file' : 'files'} could not be removed: ` +
           `${names.join(', ')}.`;
  }

  // A file's place among the run's, in the order the program lists them.
  function placeOf(name) {
    const at = page.listed.findIndex((row) => row.file === name);
    return at < 0 ? page.listed.length : at;
  }

  // Where no folder can be chosen, each file is offered for download once
  // whole, in its place among the run's however the files finish.
  async function offerDownload(folder, name) {
    const file = await (await folder.getFileHandle(name)).getFile();
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(file);
    page.downloadUrls.push(link.href);
    link.download = name;
    link.textContent = `Download ${name}`;
    item.append(link);
    item.dataset.place = String(placeOf(name));
    const after = Array.from($('downloads').children).find((other) => Number(other.dataset.place) > placeOf(name));
    $('downloads').insertBefore(item, after || null);
  }

  // A folder of the browser's own storage for the run's files; an earlier
  // run's folder goes first, its files offered no more, so the storage
  // holds one run's files at most.
  async function storageFolder() {
    const root = await navigator.storage.getDirectory();
    const earlier = [];
    for await (const [name, handle] of root.entries()) {
      if (handle.kind === 'directory' && name.startsWith(kStorageFolderPrefix)) earlier.push(name);
    }
    for (const name of earlier) await root.removeEntry(name, { recursive: true });
    return root.getDirectoryHandle(`${kStorageFolderPrefix}${new Date().toISOString().replace(/[:.]/g, '-')}`,
                                   { create: true });
  }

  // The run's files, in the order the program lists them, as one .zip.
  async function downloadZip() {
    const button = $('zip');
    button.disabled = true;
    try {
      const names = [...page.written].sort((a, b) => placeOf(a) - placeOf(b));
      const files = [];
      for (const name of names) files.push({ name, file: await (await page.runFolder.getFileHandle(name)).getFile() });
      const link = document.createElement('a');
      if (page.zipUrl) URL.revokeObjectURL(page.zipUrl);
      page.zipUrl = URL.createObjectURL(await bgm2wavZip.zipOf(files));
      link.href = page.zipUrl;
      link.download = 'bgm2wav.zip';
      document.body.append(link);
      link.click();
      link.remove();
    } catch (error) {
      $('summary').textContent = `The .zip could not be made: ${error}`;
    }
    button.disabled = false;
  }

  // Runs the words the controls make. The settings wait while it goes,
  // and the page's outputs of the run before are cleared at once.
  async function start() {
    const words = wordsOf();
    const dataFile = $('data-file').files[0];
    page.running = true;
    page.controller = new AbortController();
    // The player's controls are among the settings, which a run holds: what
    // plays stops with them.
    bgm2wavPlayer.stop();
    for (const set of document.querySelectorAll('fieldset')) set.disabled = true;
    updateStart();
    $('cancel').focus();
    $('report').textContent = '';
    $('summary').textContent = '';
    $('downloads').textContent = '';
    for (const url of page.downloadUrls.splice(0)) URL.revokeObjectURL(url);
    $('zip').hidden = true;
    $('files-now').textContent = '';
    page.written = [];
    try {
      page.storage = !window.showDirectoryPicker;
      const folder = page.storage ? await storageFolder() : page.folder;
      const where = page.storage ? "the browser's storage, offered below as downloads" : `the folder ${folder.name}`;
      page.runFolder = folder;
      $('progress').hidden = false;
      const progress = progressOf(folder);
      const failures = [];
      let unremoved = [];
      const status = await bgm2wav.run(words, dataFile, folder, (line) => {
        $('report').textContent += `${line}\n`;
      }, { signal: page.controller.signal, onProgress: (event) => progress.update(event),
           onStatus: (figures) => progress.status(figures), onFailure: (line) => failures.push(line),
           onUnremoved: (names) => { unremoved = names; } });
      const said = status === page.contract.statuses.cancelled ? progress.cancelled()
        : status === 0 ? progress.summary(where) : progress.failed(failures);
      $('summary').textContent = [said, unremovedSentence(unremoved)].filter((text) => text !== '').join(' ');
      $('zip').hidden = !(page.storage && page.written.length > 0);
    } catch (error) {
      $('summary').textContent = error && error.name === 'SecurityError' && page.storage ? kStorageRefused
        : `The run stopped: the browser failed (${error && error.message ? error.message : error}). Reload the page ` +
          'and start again.';
    }
    $('progress').hidden = true;
    for (const set of document.querySelectorAll('fieldset')) set.disabled = false;
    page.running = false;
    followChoices();
    scheduleRefresh();
    $('summary').focus();
  }


  for (const control of document.querySelectorAll('fieldset input')) {
    if (control.id !== 'data-file') control.addEventListener('input', scheduleRefresh);
  }
  $('tracks-list').addEventListener('change', () => {
    pickTracks();
    scheduleRefresh();
  });
  document.querySelector('input[name=tracks][value=picked]').addEventListener('change', () => {
    $('tracks-pick').open = true;
  });
  $('data-file').addEventListener('change', scheduleRefresh);
  const drop = $('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  // Of several files dropped, the one of the data file's name is the data file.
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    const files = Array.from(event.dataTransfer.files);
    if (files.length === 0) return;
    const dataFileName = page.contract === null ? null : page.contract.dataFileName;
    const named = files.find((file) => dataFileName !== null && file.name.toLowerCase() === dataFileName.toLowerCase());
    const taken = files.length === 1 ? files[0] : named;
    if (taken) {
      const transfer = new DataTransfer();
      transfer.items.add(taken);
      $('data-file').files = transfer.files;
    } else {
      $('data-file').value = '';
    }
    bgm2wavPlayer.dataChanged();
    page.dataNote = files.length === 1 ? ''
      : taken ? `Of the ${files.length} files dropped, ${taken.name} is the one read.`
        : `The page needs one file, ${dataFileName}, and none of the ${files.length} files dropped has that name: drop ` +
          `${dataFileName} alone.`;
    scheduleRefresh();
  });
  $('data-file').addEventListener('change', () => { page.dataNote = ''; });
  // What the browser has for the page, known before the settings are
  // asked: what it lacks is said in a sentence, and Start waits.
  function refuseWriting(reason) {
    $('folder').disabled = true;
    page.writeRefusal = reason;
    $('folder-name').textContent = reason;
    updateStart();
  }

  async function checkBrowser() {
    if (!runsSimd()) {
      page.browserRefusal = kNoSimd;
      refuseWriting(kNoSimd);
      return;
    }
    const have = await bgm2wav.workersHave();
    if (!canWriteFiles(have)) {
      refuseWriting(kCannotWrite);
    } else if (!window.showDirectoryPicker) {
      $('folder').disabled = true;
      $('folder-name').textContent = 'This browser cannot write into a folder: each file is offered as a download ' +
                                     'once it is whole, and all of them as one .zip at the end.';
      // Some browsers keep no files for a page opened from the disk, or in a private window.
      await navigator.storage.getDirectory().catch(() => refuseWriting(kStorageRefused));
    }
  }
  // A folder chosen: what an earlier run left half done there goes, and
  // whether the page may write there is known at once.
  $('folder').addEventListener('click', async () => {
    let folder;
    try {
      folder = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch (error) {
      if (error.name !== 'AbortError') {
        $('folder-name').textContent = 'The browser would not open a folder for this page: choose a folder of your ' +
                                       'own, such as one in your Music folder, and allow the page to save changes.' +
                                       (page.folder ? ` The files still go into ${page.folder.name}.` : '');
      }
      updateStart();
      return;
    }
    page.folder = folder;
    $('folder-name').textContent = folder.name;
    const tidied = await bgm2wav.tidy(folder, true).catch(() => ({ status: 1, removed: [], unremoved: [] }));
    page.folderRefusal = tidied.status === 0 ? ''
      : `The page cannot write into the folder ${folder.name}: choose another folder, or allow the page to save ` +
        'changes when the browser asks.';
    const removed = tidied.removed.length === 0 ? ''
      : `${tidied.removed.length} unfinished ${tidied.removed.length === 1 ? 'file' : 'files'} that an earlier run ` +
        `left there ${tidied.removed.length === 1 ? 'was' : 'were'} removed: ${tidied.removed.join(', ')}.`;
    $('folder-name').textContent = [page.folderRefusal || folder.name, removed, unremovedSentence(tidied.unremoved)]
      .filter((text) => text !== '').join(' ');
    updateStart();
  });
  $('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText($('command').textContent);
    } catch (error) {
      getSelection().selectAllChildren($('command'));
    }
  });
  bgm2wavPlayer.attach({ words: () => wordsOf(), dataFile: () => $('data-file').files[0] || null });
  $('start').addEventListener('click', () => start());
  $('zip').addEventListener('click', () => downloadZip());
  $('cancel').addEventListener('click', () => page.controller && page.controller.abort());
  window.addEventListener('beforeunload', (event) => {
    if (!page.running) return;
    event.preventDefault();
    event.returnValue = '';
  });
  checkBrowser().catch((error) => refuseWriting(`The page could not start in this browser (${error}).`))
    .then(scheduleRefresh);
})();
