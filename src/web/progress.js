'use strict';
// bgm2wavProgress.progressOf({ listed, sized, firstStatus, onWritten }):
// a run's files as they are written, a bar each, and the run's status
// line as the program gives it, its text and the share done, from
// firstStatus, the line before anything is done. listed: the run's files
// as the program lists them; sized:
// whether a file's size is known before it is written (a WAV file's), so
// that its bar moves with its bytes, where an encoded file's only shows
// that it goes; onWritten(name): each file written whole.
const bgm2wavProgress = (function () {
  const $ = (id) => document.getElementById(id);

  function megabytes(bytes) {
    return `${(bytes / 1e6).toFixed(1)} MB`;
  }

  function clock(seconds) {
    const whole = Math.max(0, Math.round(seconds));
    return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
  }

  // A file's bar, begun in the list of the files being written.
  function barOf(name, size, sized) {
    const item = document.createElement('li');
    const label = document.createElement('span');
    const bar = document.createElement('progress');
    bar.setAttribute('aria-label', name);
    if (sized) bar.max = Math.max(1, size || 0);
    item.append(label, ' ', bar);
    $('files-now').append(item);
    return { item, label, bar, bytes: 0 };
  }

  // What the summary says of the run: cancelled, done, or failed (with
  // the report's failure lines, the first of which it leads with).
  function sayings(counts, listed, started) {
    const files = (count) => `${count} ${count === 1 ? 'file' : 'files'}`;
    return {
      cancelled: () => `Cancelled, after ${files(counts.finished)} written whole: the file being written is not ` +
                       'left in part, and an older file of its name is as it was.',
      summary: (where) => `${files(counts.finished)} written, ${megabytes(counts.bytes)}, in ` +
                          `${clock((performance.now() - started) / 1000)}, into ${where}.`,
      failed: (problems) => {
        const first = (problems[0] || 'see the report below').replace(/[.:]$/, '');
        const more = problems.length > 1 ? `, and ${problems.length - 1} more in the report below` : '';
        return `${counts.finished} of ${Math.max(counts.finished, listed.length)} files written: ${first}${more}.`;
      },
    };
  }

  function progressOf({ listed, sized, firstStatus, onWritten }) {
    const sizes = new Map(listed.map((row) => [row.file, row.bytes]));
    const files = new Map();
    const counts = { finished: 0, bytes: 0 };
    const show = (status) => {
      $('total').max = 1000;
      $('total').value = Math.floor(1000 * status.share);
      $('total-text').textContent = status.text;
    };
    const ended = (event) => {
      const file = files.get(event.name);
      if (file) file.item.remove();
      files.delete(event.name);
      if (event.state !== 'written') return;
      ++counts.finished;
      counts.bytes += event.bytes;
      onWritten(event.name);
    };
    show({ text: firstStatus, share: 0 });  // each run's figures start from nothing
    return {
      status(figures) {
        show(figures);
      },
      update(event) {
        if (event.state === 'writing') {
          if (!files.has(event.name)) files.set(event.name, barOf(event.name, sizes.get(event.name), sized));
          const file = files.get(event.name);
          file.bytes = event.bytes;
          file.label.textContent = `${event.name}: ${megabytes(event.bytes)}`;
          if (sized) file.bar.value = Math.min(file.bar.max, event.bytes);
        } else {
          ended(event);
        }
      },
      ...sayings(counts, listed, performance.now()),
    };
  }

  return { progressOf };
})();
