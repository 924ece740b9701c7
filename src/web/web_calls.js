// The calls of the browser's system side (src/system/files_web.cpp), made
// by the worker's own object Module.bgm2wavCalls (src/web/worker.js). Those
// that wait for the browser suspend the program until it answers.
mergeInto(LibraryManager.library, {
  bgm2wav_data_chosen: function () {
    return Module['bgm2wavCalls'].dataChosen() ? 1 : 0;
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
    if (Asyncify.state === Asyncify.State.Normal && !calls.takeOutput(file, bytes, length)) return 0;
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
  bgm2wav_start_writers: function (count, order, fileCount, replayGains) {
    var places = Array.from(HEAP32.subarray(order >> 2, (order >> 2) + fileCount));
    var gains = replayGains ? Array.from(HEAPF64.subarray(replayGains >> 3, (replayGains >> 3) + 4 * fileCount)) : null;
    return Asyncify.handleAsync(function () {
      return Module['bgm2wavCalls'].startWriters(count, places, gains);
    });
  },
  bgm2wav_measure_pieces: function (count, pieceCount, stepsPerPiece, lostOutcome, steps, largestSamples, outcomes) {
    return Asyncify.handleAsync(function () {
      var calls = Module['bgm2wavCalls'];
      return calls.measurePieces(count, pieceCount, stepsPerPiece, lostOutcome).then(function (pieces) {
        if (pieces === null) return 0;
        pieces.forEach(function (piece, place) {
          HEAPF64.set(piece.steps, (steps >> 3) + place * stepsPerPiece);
          HEAP32[(largestSamples >> 2) + place] = piece.largestSample;
          HEAP32[(outcomes >> 2) + place] = piece.outcome;
        });
        return 1;
      });
    });
  },
  bgm2wav_await_file: function (place, text, capacity) {
    return Asyncify.handleAsync(function () {
      return Module['bgm2wavCalls'].awaitFile(place).then(function (done) {
        var bytes = done.report.subarray(0, capacity - 1);
        HEAPU8.set(bytes, text);
        HEAPU8[text + bytes.length] = 0;
        return done.written ? 1 : 0;
      });
    });
  },
});
