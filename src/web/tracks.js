'use strict';
// The page's list of tracks to pick and play: bgm2wavTracks.fill(rows)
// makes it of the program's --list rows, picked() gives the tracks
// picked, and listText(numbers) the --tracks= list of them.
const bgm2wavTracks = (function (player) {
  const $ = (id) => document.getElementById(id);
  const shown = { labels: null };  // the labels the list was made of last

  function pickedTracks() {
    return Array.from(document.querySelectorAll('#tracks-list input:checked'), (box) => Number(box.value));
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
    if (labels.join('\n') === shown.labels) return;
    shown.labels = labels.join('\n');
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
    player.listChanged();
  }

  return { fill: fillTrackList, picked: pickedTracks, listText: trackListText };
})(bgm2wavPlayer);
