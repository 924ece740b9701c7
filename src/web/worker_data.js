// The program's calls for what it reads in a worker (src/web/web_calls.js):
// the data file, read in blocks, and the album's cover the page gave, read
// whole when asked.
//
// bgm2wavWorkerData: { calls }, given the worker's run (src/web/worker_run.js).
const bgm2wavWorkerData = (function (program) {
  'use strict';
  const { run, failureCode, cancelledCode } = program;

  const calls = {
    dataChosen() {
      return run.dataFile !== null;
    },

    dataSize() {
      return run.dataFile.size;
    },

    // The album's cover the page gave (a File), read as a whole when asked.
    coverChosen() {
      return run.coverFile !== null;
    },

    coverSize() {
      return run.coverFile.size;
    },

    readCover(position, pointer, length) {
      try {
        const end = Math.min(run.coverFile.size, position + length);
        const bytes = new Uint8Array(run.reader.readAsArrayBuffer(run.coverFile.slice(position, end)));
        run.module.HEAPU8.set(bytes, pointer);
        return bytes.length;
      } catch (error) {
        return failureCode(error);
      }
    },

    // Up to length bytes of the data file from position, into the program's
    // memory, out of the blocks read.
    readData(position, pointer, length) {
      if (run.cancelled) return cancelledCode();
      try {
        const end = Math.min(run.dataFile.size, position + length);
        for (let at = position; at < end;) {
          const block = blockAt(at);
          const from = at - block.start;
          const part = block.bytes.subarray(from, Math.min(block.bytes.length, from + (end - at)));
          run.module.HEAPU8.set(part, pointer + (at - position));
          at += part.length;
        }
        return Math.max(0, end - position);
      } catch (error) {
        return failureCode(error);
      }
    },
  };

  // The block of the data file that holds position, read unless it is kept.
  function blockAt(position) {
    const { blockBytes, blocks } = run.reading;
    const start = position - (position % blockBytes);
    let block = run.blocks.find((kept) => kept.start === start);
    if (block === undefined) {
      if (run.blocks.length >= blocks) run.blocks.shift();
      const end = Math.min(run.dataFile.size, start + blockBytes);
      block = { start, bytes: new Uint8Array(run.reader.readAsArrayBuffer(run.dataFile.slice(start, end))) };
      run.blocks.push(block);
    }
    return block;
  }

  return { calls };
})(bgm2wavWorkerRun);
