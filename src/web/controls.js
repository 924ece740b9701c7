'use strict';
// The page a player uses: every setting as a control, the command line they
// make, and the run of exactly those words. It takes the program's binding
// and the page's parts as its parameters. The program itself answers
// every question of ranges and refusals: the page runs the words with
// --list (and, for a choice not yet made, the words with that choice) and
// shows what it prints.
(function ({ program, browser, tracks, player, progress, downloads }) {
  const $ = (id) => document.getElementById(id);
  const page = { folder: null, storage: false, controller: null, running: false, refreshing: null,
                 generation: 0, refused: false, listed: [], firstStatus: '', written: [], runFolder: null,
                 downloadUrls: [], dataNote: '', dataHeld: '', folderRefusal: '', writeRefusal: '',
                 contract: null, browserRefusal: '' };
  function chosen(name) {
    return document.querySelector(`input[name=${name}]:checked`).value;
  }

  // The fade curves to choose, by the program's names, the default chosen.
  function fillCurves(names, chosenPattern) {
    const group = $('curve-choices');
    if (group.childElementCount > 0) return;
    names.forEach((name, pattern) => {
      const label = document.createElement('label');
      const curve = document.createElement('input');
      curve.type = 'radio';
      curve.name = 'curve';
      curve.value = String(pattern);
      curve.checked = pattern === chosenPattern;
      curve.disabled = chosen('fade') === 'none';
      curve.addEventListener('input', scheduleRefresh);
      label.append(curve, ` ${name}`);
      group.append(label);
    });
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
    fillCurves(contract.curves, contract.defaults.curve);
    const quality = contract.formats.find((row) => row.defaultQuality >= 0);
    if (quality) fill('quality', { low: 0, high: quality.maxQuality }, quality.defaultQuality);
    // The album's name shows the one the files get when none is typed.
    $('album').placeholder = contract.defaults.album;
    for (const id of ['album', 'artist']) $(id).maxLength = contract.ranges.albumText.high;
  }

  // The settings as the controls hold them, values alone (NaN for a field
  // left empty), with the fade as given, the features switched on as well
  // (features, by their words) and the tracks all or those picked.
  function settingsOf({ fade = chosen('fade'), features = {}, picked = chosen('tracks') === 'picked' } = {}) {
    const number = (id) => ($(id).value.trim() === '' ? NaN : Number($(id).value));
    // A feature's box has the id of its word.
    const switched = {};
    for (const word of page.contract.features) {
      const box = $(word.slice(2));
      switched[word] = Boolean((box && box.checked) || features[word]);
    }
    const cover = coverFile();
    return { passes: number('passes'), fade, fadeSeconds: number('fade-seconds'), curve: Number(chosen('curve')),
             picked, tracks: tracks.picked(), features: switched, format: chosen('format'),
             quality: number('quality'), jobs: number('jobs'), album: $('album').value, artist: $('artist').value,
             year: $('year').value, cover: cover === null ? '' : cover.name };
  }

  // The album's cover chosen, a File, or null.
  function coverFile() {
    return $('cover').files[0] || null;
  }

  // The words of settings, as the program forms them.
  function wordsOf(settings) {
    return program.words(settings).then((command) => command.words);
  }

  // The program's answer to words with --list: its status and lines.
  function listed(words) {
    return program.answer([...words, '--list'], null, { cover: coverFile() });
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
    if (page.contract === null) fillFromContract(await program.contract());
    const command = await program.words(settingsOf());
    const words = command.words;
    $('command').textContent = command.command;
    const all = await listed(await wordsOf(settingsOf({ picked: false })));
    if (stale()) return;
    if (all.status === 0) tracks.fill(all.rows);
    const answer = await listed(words);
    if (stale()) return;
    $('refusal').textContent = answer.status === page.contract.statuses.refused ? answer.lines.join(' ') : '';
    page.refused = answer.status === page.contract.statuses.refused;
    page.listed = answer.rows;
    page.firstStatus = answer.firstStatus;
    // A choice not made yet that the program refuses with the others is
    // not offered, with the program's reason beside it; while the others
    // are refused themselves, the offers stay as they were.
    const offers = page.refused ? [] : page.contract.offers;
    for (const offer of offers) {
      const control = offer.fade !== null ? document.querySelector(`input[name=fade][value=${offer.fade}]`)
        : $(offer.control);
      const offerSettings = offer.fade !== null ? settingsOf({ fade: offer.fade })
        : settingsOf({ features: { [offer.feature]: true } });
      const offered = control.checked ? null : await listed(await wordsOf(offerSettings));
      if (stale()) return;
      if (offered !== null) {
        const refused = offered.status === page.contract.statuses.refused;
        control.disabled = refused;
        $(`${offer.control}-reason`).textContent = refused ? offer.reason : '';
        $(`${offer.control}-said`).textContent = refused ? offered.lines.join(' ') : '';
      }
    }
    const dataFile = $('data-file').files[0];
    const check = dataFile && !page.refused ? await program.answer(words, dataFile) : { status: 0, lines: [] };
    if (stale()) return;
    page.dataHeld = check.unreadable ? browser.kUnreadable
      : check.status === page.contract.statuses.dataHeld ? check.lines.join(' ') : '';
    $('data-report').textContent = [page.dataNote, ...check.lines, check.unreadable ? browser.kUnreadable : '']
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

  // The files a run left unfinished that the browser would not remove, in a sentence.
  function unremovedSentence(names) {
    if (names.length === 0) return '';
    return `${names.length} unfinished ${names.length === 1 ? 'file' : 'files'} could not be removed: ` +
           `${names.join(', ')}.`;
  }

  // Runs the words the controls make. The settings wait while it goes,
  // and the page's outputs of the run before are cleared at once.
  async function start() {
    const settings = settingsOf();
    const dataFile = $('data-file').files[0];
    page.running = true;
    page.controller = new AbortController();
    // The player's controls are among the settings, which a run holds: what
    // plays stops with them.
    player.stop();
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
      const command = await program.words(settings);
      page.storage = !window.showDirectoryPicker;
      const folder = page.storage ? await downloads.storageFolder() : page.folder;
      const where = page.storage ? "the browser's storage, offered below as downloads" : `the folder ${folder.name}`;
      page.runFolder = folder;
      $('progress').hidden = false;
      const shown = progress.progressOf({
        listed: page.listed, sized: command.sized, firstStatus: page.firstStatus,
        onWritten: (name) => {
          page.written.push(name);
          if (page.storage) downloads.offer(folder, name, page.listed, page.downloadUrls);
        } });
      const failures = [];
      let unremoved = [];
      const status = await program.run(command.words, dataFile, folder, (line) => {
        $('report').textContent += `${line}\n`;
      }, { signal: page.controller.signal, onProgress: (event) => shown.update(event),
           onStatus: (figures) => shown.status(figures), onFailure: (line) => failures.push(line),
           onUnremoved: (names) => { unremoved = names; }, cover: coverFile() });
      const said = status === page.contract.statuses.cancelled ? shown.cancelled()
        : status === 0 ? shown.summary(where) : shown.failed(failures);
      $('summary').textContent = [said, unremovedSentence(unremoved)].filter((text) => text !== '').join(' ');
      $('zip').hidden = !(page.storage && page.written.length > 0);
    } catch (error) {
      $('summary').textContent = error && error.name === 'SecurityError' && page.storage ? browser.kStorageRefused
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
    player.dataChanged();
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
    const lacks = await browser.lacks();
    if (lacks.program) page.browserRefusal = lacks.sentence;
    if (lacks.sentence !== '') {
      refuseWriting(lacks.sentence);
    } else if (!window.showDirectoryPicker) {
      $('folder').disabled = true;
      $('folder-name').textContent = 'This browser cannot write into a folder: each file is offered as a download ' +
                                     'once it is whole, and all of them as one .zip at the end.';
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
    const tidied = await program.tidy(folder, true).catch(() => ({ status: 1, removed: [], unremoved: [] }));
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
  player.attach({ words: () => wordsOf(settingsOf()), dataFile: () => $('data-file').files[0] || null,
                  album: () => ({ album: $('album').value || $('album').placeholder, artist: $('artist').value,
                                  cover: coverFile() }) });
  $('start').addEventListener('click', () => start());
  $('zip').addEventListener('click', async () => {
    $('zip').disabled = true;
    try {
      await downloads.downloadZip(page.runFolder, page.written, page.listed);
    } catch (error) {
      $('summary').textContent = `The .zip could not be made: ${error}`;
    }
    $('zip').disabled = false;
  });
  $('cancel').addEventListener('click', () => page.controller && page.controller.abort());
  window.addEventListener('beforeunload', (event) => {
    if (!page.running) return;
    event.preventDefault();
    event.returnValue = '';
  });
  checkBrowser().catch((error) => refuseWriting(`The page could not start in this browser (${error}).`))
    .then(scheduleRefresh);
})({ program: bgm2wav, browser: bgm2wavBrowser, tracks: bgm2wavTracks, player: bgm2wavPlayer, progress: bgm2wavProgress,
    downloads: bgm2wavDownloads });
