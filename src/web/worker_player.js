// The player's reading, in a worker of its own.
'use strict';

// The player's: a track's sound and tail as the program reads them from the
// data file, a few seconds at a time, as samples of each channel; the
// answer carries them, and this worker keeps none.
let listening = null;

function samplesOf(module, words, message, part, frames, rate) {
  const piece = kListenPieceSeconds * rate;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  const scratch = module._malloc(8 * piece);
  try {
    for (let from = 0; from < frames; from += piece) {
      const count = Math.min(piece, frames - from);
      const result = module.ccall('bgm2wav_listen_samples', 'number', Array(9).fill('number'),
                                  [words.argc, words.argv, message.track, message.asWritten ? 1 : 0, part, from, count,
                                   scratch, scratch + 4 * piece]);
      if (result !== 0) return null;
      left.set(module.HEAPF32.subarray(scratch >> 2, (scratch >> 2) + count), from);
      right.set(module.HEAPF32.subarray((scratch >> 2) + piece, (scratch >> 2) + piece + count), from);
    }
  } finally {
    module._free(scratch);
  }
  return { left, right };
}

async function listen(message) {
  if (listening === null) listening = startProgram({ type: kMessages.listen, words: [], dataFile: message.dataFile, folder: null });
  await listening;
  const module = run.module;
  const lines = [];
  printed = { line: (line) => lines.push(line), error: (line) => lines.push(line) };
  const words = argumentsOf(module, message.words);
  try {
    const sound = JSON.parse(module.UTF8ToString(module.ccall(
      'bgm2wav_listen', 'number', ['number', 'number', 'number', 'number', 'number', 'string'],
      [words.argc, words.argv, message.track, message.asWritten ? 1 : 0, run.dataFile.size, run.dataFile.name])));
    let parts = null;
    if (sound !== null && sound.held) {
      parts = [samplesOf(module, words, message, 0, sound.introFrames + sound.loopFrames, sound.rate),
               samplesOf(module, words, message, 1, sound.tailFrames, sound.rate)];
      if (parts.includes(null)) parts = null;
    }
    const transfer = parts === null ? [] : parts.flatMap((part) => [part.left.buffer, part.right.buffer]);
    say({ type: kMessages.answer, id: message.id, lines, sound, parts }, transfer);
  } finally {
    freeArguments(module, words);
    printed = kToPage;
  }
}

// The player's line of where a play stands.
async function said(message) {
  await listening;
  const text = run.module.UTF8ToString(run.module._bgm2wav_listening_said(message.introFrames, message.loopFrames,
                                                                          message.frames));
  say({ type: kMessages.answer, id: message.id, text });
}

