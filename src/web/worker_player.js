// The player's reading, in a worker of its own.
//
// bgm2wavWorkerPlayer: { listen, said }, given the messages' table, the
// worker's run (src/web/worker_run.js) and its calls for what it reads
// (src/web/worker_data.js), the only calls the player's program makes.
const bgm2wavWorkerPlayer = (function (kMessages, program, data) {
  'use strict';
  const { run, say, startProgram, printedInto } = program;
  const { calls } = data;

  const kListenPieceSeconds = 4;

  // The player's: a track's sound and tail as the program reads them from the
  // data file, a few seconds at a time, as samples of each channel; the
  // answer carries them, and this worker keeps none.
  let listening = null;

  function samplesOf(module, message, part, frames, rate) {
    const piece = kListenPieceSeconds * rate;
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    for (let from = 0; from < frames; from += piece) {
      const read = module.listenSamples(message.words, message.track, Boolean(message.asWritten), part, from,
                                        Math.min(piece, frames - from));
      if (read === null) return null;
      left.set(read.left, from);
      right.set(read.right, from);
    }
    return { left, right };
  }

  async function listen(message) {
    if (listening === null) {
      listening = startProgram({ type: kMessages.listen, words: [], dataFile: message.dataFile, folder: null }, calls);
    }
    await listening;
    const module = run.module;
    const lines = [];
    await printedInto(lines, async () => {
      const sound = module.listen(message.words, message.track, Boolean(message.asWritten), run.dataFile.size,
                                  run.dataFile.name);
      let parts = null;
      if (sound !== null && sound.held) {
        parts = [samplesOf(module, message, 0, sound.introFrames + sound.loopFrames, sound.rate),
                 samplesOf(module, message, 1, sound.tailFrames, sound.rate)];
        if (parts.includes(null)) parts = null;
      }
      const transfer = parts === null ? [] : parts.flatMap((part) => [part.left.buffer, part.right.buffer]);
      say({ type: kMessages.answer, id: message.id, lines, sound, parts }, transfer);
    });
  }

  // The player's line of where a play stands.
  async function said(message) {
    await listening;
    const text = run.module.listeningSaid(message.introFrames, message.loopFrames, message.frames);
    say({ type: kMessages.answer, id: message.id, text });
  }

  return { listen, said };
})(kMessages, bgm2wavWorkerRun, bgm2wavWorkerData);
