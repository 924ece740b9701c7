'use strict';
// bgm2wavPlayer.connect(context, listened, startFrame): a play of a track
// that bgm2wav.listen gave (listened), from its sound and tail, into the
// context's destination (an AudioContext, or an OfflineAudioContext at
// the sound's rate), begun at the context's frame startFrame: the sound
// once to the end of its intro, then its loop pass without end, wrapping
// at the very frame; for a play as the file is written, the sound gives
// way to the faded tail at the frame the file's fade begins, and the play
// ends with the file. Returns the sources, the last the one that ends.
const bgm2wavPlayer = (function (program) {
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

  // The page's player: a track's Play button plays it (and, while it plays,
  // stops it); Pause, Stop and the
  // next and previous track, and the system's media keys, where the browser
  // has them. What it plays, and what the program says of it, come from
  // program.listen with the words of the page's controls (words(), which
  // resolves to them) and its
  // data file (dataFile()); the system shows the album of album(), its
  // name, artist and cover.
  const kPositionTick = 250;  // milliseconds between the time played shown
  const kStartAhead = 20;     // a play begins a twentieth of a second ahead
  const kChooseData = 'Choose the data file first: the music is read from it.';
  const kHint = 'Play a track to hear it: its opening once, then its loop without end, as in the game.';
  const kFirstRate = 44100;  // the data file's, as the program gives it with each sound
  const state = { context: null, rate: kFirstRate, sources: [], listened: null, startFrame: 0, generation: 0, ticking: null,
                  paused: false, words: async () => [], dataFile: () => null, album: () => null, artwork: null };
  const $ = (id) => document.getElementById(id);

  function playButtons() {
    return Array.from(document.querySelectorAll('#tracks-list .play'));
  }

  function nameOf(sound) {
    return `${sound.track}. ${sound.title}`;
  }

  function tell(text) {
    $('now-playing').textContent = text;
  }

  // The controls as the play stands: none playing, playing, or paused.
  function showControls() {
    const playing = state.listened !== null;
    $('pause').disabled = !playing;
    $('stop').disabled = !playing;
    $('pause').textContent = state.paused ? 'Resume' : 'Pause';
    const buttons = playButtons();
    const at = playing ? buttons.findIndex((button) => Number(button.dataset.track) === state.listened.sound.track) : -1;
    $('previous').disabled = at <= 0;
    $('next').disabled = at < 0 || at >= buttons.length - 1;
    for (const button of buttons) {
      button.setAttribute('aria-pressed', String(playing && Number(button.dataset.track) === state.listened.sound.track));
    }
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = !playing ? 'none' : state.paused ? 'paused' : 'playing';
  }

  function silence() {
    ++state.generation;
    for (const source of state.sources) {
      source.onended = null;
      try {
        source.stop();
      } catch (error) {
        // not started, or ended already
      }
      source.disconnect();
    }
    state.sources = [];
    state.listened = null;
    state.paused = false;
    clearInterval(state.ticking);
    $('play-time').textContent = '';
  }

  // The context plays at the rate of the sound it plays, the rate of the
  // last one heard until one is. It is made and resumed within the click
  // that plays (Safari keeps one started after an await suspended), and
  // the system told it plays music, as a player's, where it can be.
  function contextFor(rate) {
    if (state.context === null || state.context.sampleRate !== rate) {
      if (state.context !== null) state.context.close();
      if (navigator.audioSession) navigator.audioSession.type = 'playback';
      state.context = new AudioContext({ sampleRate: rate });
    }
    state.context.resume().catch(() => {});
    return state.context;
  }

  function showPosition() {
    const { listened, context, startFrame } = state;
    if (listened === null) return;
    const frames = Math.max(0, Math.floor(context.currentTime * listened.sound.rate) - startFrame);
    const generation = state.generation;
    program.said(state.dataFile(), listened.sound, frames).then((text) => {
      if (generation === state.generation) $('play-time').textContent = text;
    }, () => {});
  }

  // What the system shows of the play: the track's name, the album's name,
  // artist and cover as the files would carry them, or nothing once none
  // plays.
  function tellMediaSession(sound) {
    if (!('mediaSession' in navigator) || typeof MediaMetadata === 'undefined') return;
    if (state.artwork !== null) URL.revokeObjectURL(state.artwork.src);
    state.artwork = null;
    if (sound === null) {
      navigator.mediaSession.metadata = null;
      return;
    }
    const album = state.album() || { album: '', artist: '', cover: null };
    if (album.cover) state.artwork = { src: URL.createObjectURL(album.cover), type: album.cover.type };
    navigator.mediaSession.metadata = new MediaMetadata({ title: nameOf(sound), album: album.album, artist: album.artist,
                                                          artwork: state.artwork === null ? [] : [state.artwork] });
  }

  async function play(track) {
    silence();
    const generation = state.generation;
    const dataFile = state.dataFile();
    if (!dataFile) {
      tell(kChooseData);
      showControls();
      return;
    }
    contextFor(state.rate);
    // Without end, a track is the same whatever the words; as written, it is
    // what they write.
    const asWritten = $('as-written').checked;
    const listened = await program.listen(asWritten ? await state.words() : [], dataFile, track, asWritten);
    if (generation !== state.generation) return;
    if (listened.sound === null || !listened.sound.held || listened.parts === null) {
      tell(listened.sound && !listened.sound.held ? listened.sound.line : listened.lines.join(' '));
      showControls();
      return;
    }
    // The play is set on the context's clock at once, and begins as the
    // clock runs: a context that the browser holds back (no sound device
    // yet) plays from the start once it lets it go.
    state.rate = listened.sound.rate;
    const context = contextFor(listened.sound.rate);
    state.startFrame = Math.ceil(context.currentTime * listened.sound.rate) + Math.round(listened.sound.rate / kStartAhead);
    state.sources = connect(context, listened, state.startFrame);
    state.listened = listened;
    // A play as written ends with its file.
    state.sources[state.sources.length - 1].onended = () => {
      if (generation !== state.generation) return;
      silence();
      tell(`Played ${nameOf(listened.sound)} to its end.`);
      showControls();
    };
    tell(`Playing ${nameOf(listened.sound)}`);
    tellMediaSession(listened.sound);
    showControls();
    showPosition();
    state.ticking = setInterval(showPosition, kPositionTick);
  }

  async function pause() {
    if (state.listened === null) return;
    state.paused = !state.paused;
    const sound = state.listened.sound;
    if (state.paused) await state.context.suspend();
    else await state.context.resume();
    tell(`${state.paused ? 'Paused' : 'Playing'} ${nameOf(sound)}`);
    showControls();
  }

  function stop() {
    if (state.listened === null) return;
    const sound = state.listened.sound;
    silence();
    tellMediaSession(null);
    tell(`Stopped ${nameOf(sound)}`);
    showControls();
  }

  // The track before or after the one playing, in the list's order.
  function step(by) {
    if (state.listened === null) return;
    const buttons = playButtons();
    const at = buttons.findIndex((button) => Number(button.dataset.track) === state.listened.sound.track);
    const next = buttons[at + by];
    if (next) play(Number(next.dataset.track));
  }

  function attach({ words, dataFile, album }) {
    state.words = words;
    state.dataFile = dataFile;
    state.album = album;
    $('tracks-list').addEventListener('click', (event) => {
      // The button of the track playing stops it.
      const button = event.target.closest('.play');
      if (!button) return;
      const track = Number(button.dataset.track);
      if (state.listened !== null && state.listened.sound.track === track) stop();
      else play(track);
    });
    $('pause').addEventListener('click', pause);
    $('stop').addEventListener('click', stop);
    $('previous').addEventListener('click', () => step(-1));
    $('next').addEventListener('click', () => step(1));
    $('data-file').addEventListener('change', dataChanged);
    tell(kHint);
    if ('mediaSession' in navigator) {
      const actions = {
        play: () => { if (state.paused) pause(); },
        pause: () => { if (!state.paused) pause(); },
        stop,
        previoustrack: () => step(-1),
        nexttrack: () => step(1),
      };
      for (const [action, handler] of Object.entries(actions)) {
        try {
          navigator.mediaSession.setActionHandler(action, handler);
        } catch (error) {
          // an action this browser does not have
        }
      }
    }
  }

  // Another data file, or none: what played of the last one stops.
  function dataChanged() {
    silence();
    tellMediaSession(null);
    tell(kHint);
    showControls();
  }

  // The controls follow a list of tracks made again.
  function listChanged() {
    showControls();
  }

  return { connect, attach, listChanged, dataChanged, stop };
})(bgm2wav);
window.bgm2wavPlayer = bgm2wavPlayer;
