'use strict';
// Where no folder can be chosen, the run's files go into a folder of the
// browser's own storage for the page, and each is offered for download
// once whole, and all of them as one .zip.
const bgm2wavDownloads = (function (zip) {
  const $ = (id) => document.getElementById(id);
  const kStorageFolderPrefix = 'bgm2wav ';
  const state = { zipUrl: null, releaseFolder: () => {} };

  // A file's place among the run's, in the order the program lists them.
  function placeOf(listed, name) {
    const at = listed.findIndex((row) => row.file === name);
    return at < 0 ? listed.length : at;
  }

  // The file of that name offered for download, in its place among the
  // run's however the files finish; its link's address kept in urls.
  async function offer(folder, name, listed, urls) {
    const file = await (await folder.getFileHandle(name)).getFile();
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.href = URL.createObjectURL(file);
    urls.push(link.href);
    link.download = name;
    link.textContent = `Download ${name}`;
    item.append(link);
    item.dataset.place = String(placeOf(listed, name));
    const after = Array.from($('downloads').children).find((other) => Number(other.dataset.place) > placeOf(listed, name));
    $('downloads').insertBefore(item, after || null);
  }

  // The lock a page holds on the storage folder of its last run, for as
  // long as it offers that run's files.
  function lockName(name) {
    return `bgm2wav-folder ${name}`;
  }

  async function inUse(name) {
    if (!navigator.locks) return false;
    return navigator.locks.request(lockName(name), { ifAvailable: true }, (lock) => lock === null);
  }

  // A folder of the browser's own storage for a run's files. The earlier
  // runs' folders go first, their files offered no more, so the storage
  // holds one run's files at most; a folder another page still offers
  // stays.
  async function storageFolder() {
    state.releaseFolder();
    const root = await navigator.storage.getDirectory();
    const earlier = [];
    for await (const [name, handle] of root.entries()) {
      if (handle.kind === 'directory' && name.startsWith(kStorageFolderPrefix)) earlier.push(name);
    }
    for (const name of earlier) if (!(await inUse(name))) await root.removeEntry(name, { recursive: true });
    const name = `${kStorageFolderPrefix}${new Date().toISOString().replace(/[:.]/g, '-')}`;
    if (navigator.locks) {
      await new Promise((held) => navigator.locks.request(lockName(name),
        () => new Promise((release) => { state.releaseFolder = release; held(); })));
    }
    return root.getDirectoryHandle(name, { create: true });
  }

  // The run's files written whole, in the order the program lists them,
  // downloaded as one bgm2wav.zip.
  async function downloadZip(folder, written, listed) {
    const names = [...written].sort((a, b) => placeOf(listed, a) - placeOf(listed, b));
    const files = [];
    for (const name of names) files.push({ name, file: await (await folder.getFileHandle(name)).getFile() });
    const link = document.createElement('a');
    if (state.zipUrl) URL.revokeObjectURL(state.zipUrl);
    state.zipUrl = URL.createObjectURL(await zip.zipOf(files));
    link.href = state.zipUrl;
    link.download = 'bgm2wav.zip';
    document.body.append(link);
    link.click();
    link.remove();
  }

  return { offer, storageFolder, downloadZip };
})(bgm2wavZip);
