'use strict';
// bgm2wavPlayer.connect(context, listened, startFrame): a play of a track
// that bgm2wav.listen gave (listened), from its sound and tail, into the
// context's destination (an AudioContext, or an OfflineAudioContext at
// the sound's rate), begun at the context's frame startFrame: the sound
// once to the end of its intro, then its loop pass without end, wrapping
// at the very frame; for a play as the file is written, the sound gives
// way to the faded tail at the frame the file's fade begins, and the play
// ends with the file. Returns the sources, the last the one that ends.
const bgm2wavPlayer = (function () {
  function bufferOf(context, part, rate) {
    const buffer = context.createBuffer(2, part.left.length, rate);
    buffer.copyToChannel(part.left, 0);
    buffer.copyToChannel(part.right, 1);
    return buffer;
  }

  function connect(context, listened, startFrame) {
    const { sound, parts } = listened;
    const rate = sound.rate;
    const at = (frame) => (startFrame + frame) / rate;
    const main = context.createBufferSource();
    main.buffer = bufferOf(context, parts[0], rate);
    main.loop = true;
    main.loopStart = sound.introFrames / rate;
    main.loopEnd = (sound.introFrames + sound.loopFrames) / rate;
    main.connect(context.destination);
    main.start(at(0));
    const sources = [main];
    if (sound.fileFrames > 0) {
      main.stop(at(sound.tailStart));
      if (sound.tailFrames > 0) {
        const tail = context.createBufferSource();
        tail.buffer = bufferOf(context, parts[1], rate);
        tail.connect(context.destination);
        tail.start(at(sound.tailStart));
        sources.push(tail);
      }
    }
    return sources;
  }

  return { connect };
})();
window.bgm2wavPlayer = bgm2wavPlayer;
