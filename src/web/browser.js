'use strict';
// What the browser has of what the page needs, and the sentences that say
// what it lacks and what to use instead: bgm2wavBrowser.lacks() resolves
// to { sentence ('' where nothing is lacking), program (whether the
// page's program cannot run at all) }.
const bgm2wavBrowser = (function (program) {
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

  // The first of what the page needs that the browser lacks: the
  // program's SIMD, a way to write files (its workers' asked), and a page's
  // storage where no folder can be chosen (some browsers keep none for a
  // page opened from the disk, or in a private window).
  async function lacks() {
    if (!runsSimd()) return { sentence: kNoSimd, program: true };
    if (!canWriteFiles(await program.workersHave())) return { sentence: kCannotWrite, program: false };
    if (!window.showDirectoryPicker && !(await navigator.storage.getDirectory().then(() => true, () => false))) {
      return { sentence: kStorageRefused, program: false };
    }
    return { sentence: '', program: false };
  }

  return { lacks, kUnreadable, kStorageRefused };
})(bgm2wav);
