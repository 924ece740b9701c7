// The calls of the browser's side of the program (src/system/files_web.cpp,
// src/web/web_main.cpp), made by the worker's own object
// Module.bgm2wavCalls (src/web/worker.js). Each failure comes back as the
// negated errno value that the program's table gives it.
//
// Those that wait for the browser suspend the program until it answers:
// Asyncify's imports, which the build takes from the names of this first
// table alone.
mergeInto(LibraryManager.library, {
  // BEGIN WAITING CALLS
  bgm2wav_open_output: function (name, entry, capacity) {
    var text = UTF8ToString(name);
    return Asyncify.handleAsync(function () {
      var calls = Module['bgm2wavCalls'];
      return calls.openOutput(text).then(function (number) {
        if (number > 0) stringToUTF8(calls.entryOf(number), entry, capacity);
        return number;
      });
    });
  },
  bgm2wav_write_output: function (file, bytes, length) {
    var calls = Module['bgm2wavCalls'];
    // Called again as the program resumes after the flush: the bytes are taken already.
    if (Asyncify.state === Asyncify.State.Normal) {
      var taken = calls.takeOutput(file, bytes, length);
      if (taken <= 0) return taken;
    }
    return Asyncify.handleAsync(function () {
      return calls.flushOutput(file);
    });
  },
  bgm2wav_seek_output: function (file, position) {
    return Asyncify.handleAsync(function () {
      return Module['bgm2wavCalls'].seekOutput(file, position);
    });
  },
  bgm2wav_close_output: function (file, keep) {
    return Asyncify.handleAsync(function () {
      return Module['bgm2wavCalls'].closeOutput(file, keep);
    });
  },
  bgm2wav_start_workers: function (count) {
    return Asyncify.handleAsync(function () {
      return Module['bgm2wavCalls'].startWorkers(count);
    });
  },
  // The next answer's bytes, copied where they are as many as capacity;
  // -1 when only audio was counted, -2 when the run was cancelled.
  bgm2wav_await_answer: function (answer, capacity) {
    return Asyncify.handleAsync(function () {
      return Module['bgm2wavCalls'].awaitAnswer().then(function (heard) {
        if (heard.kind === 'counted') return -1;
        if (heard.kind === 'cancelled') return -2;
        if (heard.kind !== 'answer' || heard.bytes.length !== capacity) return 0;
        HEAPU8.set(heard.bytes, answer);
        return heard.bytes.length;
      });
    });
  },
  // END WAITING CALLS
});

mergeInto(LibraryManager.library, {
  bgm2wav_data_chosen: function () {
    return Module['bgm2wavCalls'].dataChosen() ? 1 : 0;
  },
  bgm2wav_run_cancelled: function () {
    return Module['bgm2wavCalls'].runCancelled() ? 1 : 0;
  },
  bgm2wav_folder_chosen: function () {
    return Module['bgm2wavCalls'].folderChosen() ? 1 : 0;
  },
  bgm2wav_read_data: function (position, bytes, length) {
    return Module['bgm2wavCalls'].readData(position, bytes, length);
  },
  bgm2wav_data_size: function () {
    return Module['bgm2wavCalls'].dataSize();
  },
  bgm2wav_cover_chosen: function () {
    return Module['bgm2wavCalls'].coverChosen() ? 1 : 0;
  },
  bgm2wav_read_cover: function (position, bytes, length) {
    return Module['bgm2wavCalls'].readCover(position, bytes, length);
  },
  bgm2wav_cover_size: function () {
    return Module['bgm2wavCalls'].coverSize();
  },
  bgm2wav_post_job: function (worker, job, length) {
    Module['bgm2wavCalls'].postJob(worker, HEAPU8.slice(job, job + length));
  },
  bgm2wav_answering_worker: function () {
    return Module['bgm2wavCalls'].answeringWorker();
  },
  bgm2wav_end_worker: function (worker) {
    Module['bgm2wavCalls'].endWorker(worker);
  },
  bgm2wav_take_counted: function () {
    return Module['bgm2wavCalls'].takeCounted();
  },
  bgm2wav_tell_counted: function (bytes) {
    Module['bgm2wavCalls'].tellCounted(bytes);
  },
  bgm2wav_show_failure: function (line) {
    Module['bgm2wavCalls'].showFailure(UTF8ToString(line));
  },
  bgm2wav_files_bytes: function () {
    return Module['bgm2wavCalls'].filesBytes();
  },
  bgm2wav_show_status: function (text, share) {
    Module['bgm2wavCalls'].showStatus({ text: UTF8ToString(text), share: share });
  },
});
