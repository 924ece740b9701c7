// --replay-gain: the tags' values against loudgain's for the same FLAC
// files taken as one album, the peaks against the files' own samples; the
// album the same in a run of one track; the Ogg file's values the FLAC
// file's, its loop still within the comment packet's first 255 bytes; the
// parts of a split track one value; and the refusals.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>


#include "catalogue/catalogue.h"
#include "end_to_end/runs.h"
#include "support.h"

namespace {

const char* const kReplayGainKeys[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK", "REPLAYGAIN_ALBUM_GAIN",
                                       "REPLAYGAIN_ALBUM_PEAK"};

// The ReplayGain values of a file, by key.
std::map<std::string, std::string> replayGainOf(const std::string& path)
{
    std::map<std::string, std::string> values;
    for (const std::string& comment : commentsOf(path)) {
        if (comment.rfind("REPLAYGAIN_", 0) == 0)
            values[comment.substr(0, comment.find('='))] = comment.substr(comment.find('=') + 1);
    }
    return values;
}

// The largest sample magnitude of a file, over 32768, as libsndfile decodes it.
double samplePeak(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        ADD_FAILURE() << "libsndfile cannot open " << path;
        return -1;
    }
    std::vector<short> samples(65536);
    int largest = 0;
    sf_count_t got;
    while ((got = sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))) > 0) {
        for (sf_count_t i = 0; i < got; ++i)
            largest = std::max(largest, std::abs(int{samples[static_cast<std::size_t>(i)]}));
    }
    sf_close(file);
    return largest / 32768.0;
}

double decibels(const std::string& text)
{
    EXPECT_EQ(text.substr(text.size() - 3), " dB") << text;
    return std::stod(text);
}

// A folder with the demo data file, made once: real music-like audio, which
// loudness can be measured on (the coded rows of the other tests are mostly
// silence).
const std::string& demoFolder()
{
    static ScratchDir folder;
    static bool made = false;
    if (!made) {
        ToolStart start;
        start.program = BGM2WAV_DEMO_DATA;
        const ToolRun run = runTool(folder.path, {}, start);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        // The real file's size, each track where the catalogue puts it: the
        // last ends with the file.
        EXPECT_EQ(run.output, "Wrote quilobgm.dat: 427818046 bytes, 34 tracks\n");
        EXPECT_EQ(fileSize(folder.file("quilobgm.dat")), 427818046);
        made = true;
    }
    return folder.path;
}

// A run of words in a folder of its own beside a data file made once.
struct DemoRun {
    ScratchDir folder;
    ToolRun run;
    std::string file(const std::string& name) const { return folder.file(name); }
};

std::unique_ptr<DemoRun> runBeside(const std::string& dataFolder, const std::vector<std::string>& words)
{
    auto result = std::make_unique<DemoRun>();
    if (symlink((dataFolder + "/quilobgm.dat").c_str(), result->file("quilobgm.dat").c_str()) != 0)
        ADD_FAILURE() << "cannot link the data file";
    result->run = runTool(result->folder.path, words);
    return result;
}

std::unique_ptr<DemoRun> runOnDemo(const std::vector<std::string>& words)
{
    return runBeside(demoFolder(), words);
}

std::vector<std::string> filesWritten(const DemoRun& run)
{
    std::vector<std::string> names;
    for (const std::string& name : listFolder(run.folder.path)) {
        if (name != "quilobgm.dat")
            names.push_back(name);
    }
    return names;
}

// Whether this build measures loudness: a build without libebur128 refuses the word.
bool measures(const ToolRun& run)
{
    return run.output.find("built without libebur128") == std::string::npos;
}

// The gains that a loudgain command prints, as it words them ("-5.28 dB"):
// by file name, and "Album".
std::map<std::string, std::string> loudgainGainTexts(const std::string& command)
{
    std::map<std::string, std::string> gains;
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr)
        return gains;
    char line[1024];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, '\t');)
            fields.push_back(field);
        if (fields.size() >= 9 && fields[0] != "File")
            gains[fields[0]] = fields[8];
    }
    pclose(output);
    return gains;
}

// loudgain's gains for files taken as one album: by file name, and "Album".
std::map<std::string, std::string> loudgainGains(const DemoRun& run, const std::vector<std::string>& names)
{
    std::string command = "cd '" + run.folder.path + "' && loudgain -a -O -s s";
    for (const std::string& name : names)
        command += " '" + name + "'";
    return loudgainGainTexts(command + " 2>/dev/null");
}

bool loudgainInstalled()
{
    return std::system("command -v loudgain >/dev/null 2>&1") == 0;
}

// loudgain's values for the FLAC files of a run of every track, taken as
// one album; the same album in a run of one track.
void expectLoudgainsValues()
{
    if (!loudgainInstalled()) {
        // CI installs it: there, its absence is a failure.
        if (std::getenv("CI") != nullptr)
            ADD_FAILURE() << "loudgain is not installed (apt-get install loudgain)";
        else
            std::printf("loudgain is not installed (apt-get install loudgain): its values are not compared\n");
        return;
    }
    const auto all = runOnDemo({"1", "--flac", "--replay-gain"});
    ASSERT_EQ(all->run.exitStatus, 0) << all->run.output;
    const std::vector<std::string> names = filesWritten(*all);
    ASSERT_EQ(names.size(), 34u);
    const std::map<std::string, std::string> loudgain = loudgainGains(*all, names);
    ASSERT_EQ(loudgain.size(), 35u) << "loudgain gave no gain for some file";
    double albumPeak = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::map<std::string, std::string> values = replayGainOf(all->file(name));
        ASSERT_EQ(values.size(), 4u);
        // To the hundredth, as both word it.
        EXPECT_EQ(values["REPLAYGAIN_TRACK_GAIN"], loudgain.at(name));
        EXPECT_EQ(values["REPLAYGAIN_ALBUM_GAIN"], loudgain.at("Album"));
        const double peak = samplePeak(all->file(name));
        EXPECT_EQ(values["REPLAYGAIN_TRACK_PEAK"], ([&] {
                      char text[32];
                      std::snprintf(text, sizeof text, "%.6f", peak);
                      return std::string(text);
                  })());
        albumPeak = std::max(albumPeak, peak);
    }
    char albumPeakText[32];
    std::snprintf(albumPeakText, sizeof albumPeakText, "%.6f", albumPeak);
    EXPECT_EQ(replayGainOf(all->file(names.front()))["REPLAYGAIN_ALBUM_PEAK"], albumPeakText);

    // One track's run carries the whole soundtrack's album values, and its own.
    const auto one = runOnDemo({"1", "t5", "--flac", "--replay-gain"});
    ASSERT_EQ(one->run.exitStatus, 0) << one->run.output;
    EXPECT_EQ(replayGainOf(one->file("Northern Orchard.flac")), replayGainOf(all->file("Northern Orchard.flac")));
}

// The Ogg file of the same words carries the FLAC file's values, after
// its loop, which stays within the comment packet's first 255 bytes.
void expectOggsValuesTheFlacs()
{
    const auto flac = runOnDemo({"t3", "F5", "--loop-points", "--flac", "--replay-gain"});
    ASSERT_EQ(flac->run.exitStatus, 0) << flac->run.output;
    const auto ogg = runOnDemo({"t3", "F5", "--loop-points", "--ogg", "--replay-gain"});
    ASSERT_EQ(ogg->run.exitStatus, 0) << ogg->run.output;
    const std::map<std::string, std::string> values = replayGainOf(flac->file("Needle and Thread.flac"));
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(replayGainOf(ogg->file("Needle and Thread.ogg")), values);
    // The Ogg file's order: the loop, the loudness, then the title and number.
    const std::vector<std::string> comments = commentsOf(ogg->file("Needle and Thread.ogg"));
    ASSERT_EQ(comments.size(), 11u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(comments[static_cast<std::size_t>(4 + i)].rfind(std::string(kReplayGainKeys[i]) + "=", 0), 0u);
    EXPECT_EQ(comments[8].rfind("TITLE=", 0), 0u);
    const std::string bytes = readWholeFileText(ogg->file("Needle and Thread.ogg"));
    const std::size_t packet = bytes.find("\x03vorbis");
    const std::size_t loopEnd = bytes.find(comments[3], packet);
    ASSERT_NE(loopEnd, std::string::npos);
    EXPECT_LE(loopEnd + comments[3].size() - packet, 255u);
    // The FLAC file's order: the title and number, the loop, then the loudness.
    const std::vector<std::string> flacComments = commentsOf(flac->file("Needle and Thread.flac"));
    ASSERT_EQ(flacComments.size(), 11u);
    EXPECT_EQ(flacComments[0].rfind("TITLE=", 0), 0u);
    EXPECT_EQ(flacComments[3].rfind("LOOPSTART=", 0), 0u);
    EXPECT_EQ(flacComments[7].rfind("REPLAYGAIN_TRACK_GAIN=", 0), 0u);
}

// A file of the samples of files, one after another, as FLAC: for
// loudgain to measure them as one.
void concatenate(const std::vector<std::string>& parts, const std::string& path)
{
    SF_INFO out{};
    out.samplerate = 44100;
    out.channels = 2;
    out.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* joined = sf_open(path.c_str(), SFM_WRITE, &out);
    ASSERT_NE(joined, nullptr) << sf_strerror(nullptr);
    std::vector<short> samples(65536);
    for (const std::string& part : parts) {
        SF_INFO info{};
        SNDFILE* file = sf_open(part.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << part;
        sf_count_t got;
        while ((got = sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()))) > 0)
            ASSERT_EQ(sf_write_short(joined, samples.data(), got), got);
        sf_close(file);
    }
    sf_close(joined);
}

// Every part of a split track carries the track's one value: loudgain's
// for its intro, loop pass and outro played in order; and the album is
// loudgain's for all the parts of every track.
void expectSplitPartsShareOneValue()
{
    if (loudgainInstalled()) {
        const auto all = runOnDemo({"F5", "--split", "--flac", "--replay-gain"});
        ASSERT_EQ(all->run.exitStatus, 0) << all->run.output;
        const std::vector<std::string> names = filesWritten(*all);
        const std::map<std::string, std::string> loudgain = loudgainGains(*all, names);
        ASSERT_EQ(loudgain.count("Album"), 1u);
        const std::map<std::string, std::string> values = replayGainOf(all->file("Needle and Thread (loop).flac"));
        // Blocks of 400 ms that span a part's end are the album's here, not loudgain's.
        EXPECT_NEAR(decibels(values.at("REPLAYGAIN_ALBUM_GAIN")), decibels(loudgain.at("Album")), 0.0200001);
        concatenate({all->file("Needle and Thread (intro).flac"), all->file("Needle and Thread (loop).flac"),
                     all->file("Needle and Thread (outro).flac")},
                    all->file("joined.flac"));
        const std::map<std::string, std::string> joined = loudgainGains(*all, {"joined.flac"});
        EXPECT_EQ(values.at("REPLAYGAIN_TRACK_GAIN"), joined.at("joined.flac"));
    }

    const auto split = runOnDemo({"t3", "F5", "--split", "--flac", "--replay-gain"});
    ASSERT_EQ(split->run.exitStatus, 0) << split->run.output;
    const std::vector<std::string> parts = filesWritten(*split);
    ASSERT_EQ(parts.size(), 3u);
    const std::map<std::string, std::string> first = replayGainOf(split->file(parts[0]));
    ASSERT_EQ(first.size(), 4u);
    for (const std::string& part : parts)
        EXPECT_EQ(replayGainOf(split->file(part)), first) << part;
}

// One test, so that one process alone makes the demo data file (428 MB).
TEST(ReplayGain, TheValuesOfTheSoundtrackInEveryFile)
{
    if (!encoderBuiltFor({"--flac", "--ogg"}))
        GTEST_SKIP() << "needs libFLAC and libvorbis";
    {
        const auto probe = runOnDemo({"t1", "--flac", "--replay-gain", "--list"});
        if (!measures(probe->run))
            GTEST_SKIP() << probe->run.output;
    }
    {
        SCOPED_TRACE("loudgain's values");
        expectLoudgainsValues();
    }
    {
        SCOPED_TRACE("the Ogg file's");
        expectOggsValuesTheFlacs();
    }
    {
        SCOPED_TRACE("split");
        expectSplitPartsShareOneValue();
    }
}

TEST(ReplayGain, SilenceHasTheGainOfTheAbsoluteGateAndNoPeak)
{
    if (!encoderBuiltFor({"--flac"}))
        GTEST_SKIP() << "needs libFLAC";
    ScratchDir folder;
    makeSparseFile(folder.file("quilobgm.dat"), 427818046);  // every sample 0
    const ToolRun run = runTool(folder.path, {"1", "t1", "--flac", "--replay-gain"});
    if (!measures(run))
        GTEST_SKIP() << run.output;
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // No block is above -70 LUFS: the audio is taken to be at that gate.
    const std::map<std::string, std::string> expected{{"REPLAYGAIN_TRACK_GAIN", "52.00 dB"},
        {"REPLAYGAIN_TRACK_PEAK", "0.000000"}, {"REPLAYGAIN_ALBUM_GAIN", "52.00 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "0.000000"}};
    EXPECT_EQ(replayGainOf(folder.file("Harbor Bells.flac")), expected);
}

// Measuring threads short of a buffer or of a meter leave their pieces to
// the others, and the values are the same; with none on any thread the
// run says so, writes nothing and counts its files not written.
TEST(ReplayGain, MeasurersShortOfMemoryLeaveTheirPiecesToTheOthersOrTheRunSaysWhy)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    const struct {
        const char* format;
        const char* jobs;
        const char* shortOf;
        bool mainThreadToo;
    } cases[] = {
        {"--flac", "--jobs=4", "buffer", false},
        {"--flac", "--jobs=4", "meter", false},
        {"--ogg", "--jobs=4", "meter", false},
        {"--flac", "--jobs=64", "meter", false},
        {"--flac", "--jobs=4", "buffer", true},
        {"--flac", "--jobs=4", "meter", true},
        {"--ogg", "--jobs=1", "meter", true},
    };
    std::map<std::string, std::unique_ptr<RunFolder>> wholeFolders;
    std::map<std::string, ToolRun> wholeRuns;
    for (const auto& c : cases) {
        const std::vector<std::string> words{c.format, "--replay-gain", "--split", "F5", "t22", c.jobs};
        SCOPED_TRACE(nameFor(words) + " short of a " + c.shortOf + (c.mainThreadToo ? " everywhere" : ""));
        if (!encoderBuiltFor(words))
            continue;
        if (wholeRuns.count(c.format) == 0) {
            wholeFolders[c.format] = std::make_unique<RunFolder>();
            wholeRuns[c.format] = runTool(wholeFolders[c.format]->path, words);
        }
        const ToolRun& wholeRun = wholeRuns[c.format];
        if (!measures(wholeRun))
            GTEST_SKIP() << wholeRun.output;
        ASSERT_EQ(wholeRun.exitStatus, 0) << wholeRun.output;
        RunFolder shortFolder;
        const PreloadedRun preloaded = runPreloaded(shortFolder.path, words, BGM2WAV_WRITER_RESOURCES,
                                                    "BGM2WAV_SHORT_LOG",
                                                    {{"BGM2WAV_SHORT", c.shortOf}, {"BGM2WAV_SHORT_CALLS", "0"},
                                                     {"BGM2WAV_SHORT_MAIN", c.mainThreadToo ? "1" : "0"}});
        EXPECT_FALSE(preloaded.log.empty()) << "nothing was taken away";
        const ToolRun& run = preloaded.run;
        if (!c.mainThreadToo) {
            EXPECT_EQ(run.exitStatus, 0) << run.output;
            EXPECT_EQ(run.output, wholeRun.output);
            expectSameFiles(shortFolder.path, wholeFolders[c.format]->path);
            continue;
        }
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.output, wholeRun.output.substr(0, wholeRun.output.find('\n') + 1)
                                  + "cannot measure the loudness: Cannot allocate memory\n" + filesNotWritten(3, 3));
        EXPECT_EQ(listFolder(shortFolder.path), std::vector<std::string>{"quilobgm.dat"});
    }
}

// A data file silent but for two seconds of full-scale noise at the start
// of track 10: the loudness of one track among silent ones.
constexpr int32_t kLoudRow = 9;
constexpr int32_t kNoiseBytes = 2 * 176400;

const std::string& loudTrackFolder()
{
    static ScratchDir folder;
    static bool made = false;
    if (!made) {
        const std::string data = folder.file("quilobgm.dat");
        makeSparseFile(data, kFullDataSize);
        std::vector<unsigned char> noise(kNoiseBytes);
        uint32_t seed = 12345;
        for (unsigned char& byte : noise) {
            seed = seed * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>(seed >> 24);
        }
        FILE* file = std::fopen(data.c_str(), "r+b");
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            EXPECT_EQ(std::fseek(file, catalogueRow(kLoudRow).start, SEEK_SET), 0);
            EXPECT_EQ(std::fwrite(noise.data(), 1, noise.size(), file), noise.size());
            EXPECT_EQ(std::fclose(file), 0);
        }
        made = true;
    }
    return folder.path;
}

std::string peakText(double peak)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

// Each silent track has the absolute gate's gain and no peak; the album,
// which every track of the soundtrack makes, has the loud track's values,
// those of loudgain to the hundredth.
TEST(ReplayGain, OneLoudTrackAmongSilentOnesGivesTheAlbumItsValues)
{
    if (!encoderBuiltFor({"--flac"}))
        GTEST_SKIP() << "needs libFLAC";
    const auto silent = runBeside(loudTrackFolder(), {"--flac", "--replay-gain", "1", "--tracks=1-2"});
    if (!measures(silent->run))
        GTEST_SKIP() << silent->run.output;
    ASSERT_EQ(silent->run.exitStatus, 0) << silent->run.output;
    const auto loud = runBeside(loudTrackFolder(), {"--flac", "--replay-gain", "1", "t10"});
    ASSERT_EQ(loud->run.exitStatus, 0) << loud->run.output;
    std::map<std::string, std::string> loudValues = replayGainOf(loud->file("Quiet Engine.flac"));
    ASSERT_EQ(loudValues.size(), 4u);
    EXPECT_EQ(loudValues["REPLAYGAIN_TRACK_PEAK"], peakText(samplePeak(loud->file("Quiet Engine.flac"))));
    EXPECT_EQ(loudValues["REPLAYGAIN_ALBUM_GAIN"], loudValues["REPLAYGAIN_TRACK_GAIN"]);
    EXPECT_EQ(loudValues["REPLAYGAIN_ALBUM_PEAK"], loudValues["REPLAYGAIN_TRACK_PEAK"]);
    EXPECT_NE(loudValues["REPLAYGAIN_TRACK_PEAK"], "0.000000");
    for (const char* name : {"Harbor Bells.flac", "Copper Kettle.flac"}) {
        SCOPED_TRACE(name);
        const std::map<std::string, std::string> expected{{"REPLAYGAIN_TRACK_GAIN", "52.00 dB"},
            {"REPLAYGAIN_TRACK_PEAK", "0.000000"}, {"REPLAYGAIN_ALBUM_GAIN", loudValues["REPLAYGAIN_TRACK_GAIN"]},
            {"REPLAYGAIN_ALBUM_PEAK", loudValues["REPLAYGAIN_TRACK_PEAK"]}};
        EXPECT_EQ(replayGainOf(silent->file(name)), expected);
    }
    if (loudgainInstalled()) {
        std::string command = "cd '" + loud->folder.path + "' && loudgain -O -s s 'Quiet Engine.flac' 2>/dev/null";
        EXPECT_EQ(loudgainGainTexts(command)["Quiet Engine.flac"], loudValues["REPLAYGAIN_TRACK_GAIN"]);
    }
}

// A data file that ends inside a split track's loop: its intro is written
// with the album's values alone, measured over the tracks it holds whole,
// and no gain of its own from part of the track. The part held is loud,
// the whole track before it silent: neither the album's gain nor its peak
// may come from the part.
TEST(ReplayGain, ATrackTheDataFileCutsShortHasNoGainOfItsOwn)
{
    if (!encoderBuiltFor({"--flac"}))
        GTEST_SKIP() << "needs libFLAC";
    const TrackEntry cut = catalogueRow(2);
    const int64_t size = (int64_t{cut.loopStart} + cut.end) / 2 / 4 * 4;
    ScratchDir folder;
    makeSparseFile(folder.file("quilobgm.dat"), size);
    writeCodedFrames(folder.file("quilobgm.dat"), cut.start, static_cast<int32_t>(size));
    const ToolRun run = runTool(folder.path, {"--flac", "--replay-gain", "--split", "--tracks=2-3"});
    if (!measures(run))
        GTEST_SKIP() << run.output;
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    std::map<std::string, std::string> whole = replayGainOf(folder.file("Copper Kettle (loop).flac"));
    ASSERT_EQ(whole.size(), 4u) << run.output;
    const std::map<std::string, std::string> silence{{"REPLAYGAIN_TRACK_GAIN", "52.00 dB"},
        {"REPLAYGAIN_TRACK_PEAK", "0.000000"}, {"REPLAYGAIN_ALBUM_GAIN", "52.00 dB"},
        {"REPLAYGAIN_ALBUM_PEAK", "0.000000"}};
    EXPECT_EQ(whole, silence);
    EXPECT_EQ(replayGainOf(folder.file("Copper Kettle (intro).flac")), whole);
    const std::map<std::string, std::string> albumAlone{{"REPLAYGAIN_ALBUM_GAIN", whole["REPLAYGAIN_ALBUM_GAIN"]},
                                                        {"REPLAYGAIN_ALBUM_PEAK", whole["REPLAYGAIN_ALBUM_PEAK"]}};
    EXPECT_EQ(replayGainOf(folder.file("Needle and Thread (intro).flac")), albumAlone);
    EXPECT_FALSE(fileExists(folder.file("Needle and Thread (loop).flac")));
}

// A read that fails while the loudness is measured, or a data file cut
// short under the run, ends the run before any file: the line says why,
// and an older file of a track's name stays as it was.
TEST(ReplayGain, AFailedReadWhileMeasuringEndsTheRunBeforeAnyFile)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    // 4 KiB of the loud track's noise, one second into it; or the last 4 KiB
    // of the data file, the end of track 30's loop; or the whole file, where
    // each measurer fails one piece at most: the first failure ends them all.
    const int32_t inNoise = catalogueRow(kLoudRow).start + 176400;
    const int32_t atTheEnd = static_cast<int32_t>(kFullDataSize) - 4096;
    const struct {
        const char* format;
        int jobs;
        bool ends;
        int32_t badFrom;
        int64_t badBytes;
    } cases[] = {
        {"--flac", 1, false, inNoise, 4096},
        {"--flac", 4, false, inNoise, 4096},
        {"--ogg", 1, false, inNoise, 4096},
        {"--ogg", 4, false, inNoise, 4096},
        {"--flac", 4, true, inNoise, 4096},
        {"--flac", 4, true, atTheEnd, 4096},
        {"--flac", 4, false, 0, kFullDataSize},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> words{c.format, "--replay-gain", "1", "--tracks=1-2",
                                             "--jobs=" + std::to_string(c.jobs)};
        const std::string badStretch = std::to_string(c.badFrom) + "-" + std::to_string(c.badFrom + c.badBytes);
        SCOPED_TRACE(nameFor(words) + (c.ends ? " cut short at " : " a bad stretch at ") + badStretch);
        if (!encoderBuiltFor(words))
            continue;
        const std::string older = std::string("Harbor Bells") + (c.format == std::string("--flac") ? ".flac" : ".ogg");
        auto run = std::make_unique<DemoRun>();
        ASSERT_EQ(symlink((loudTrackFolder() + "/quilobgm.dat").c_str(), run->file("quilobgm.dat").c_str()), 0);
        writeTextFile(run->file(older), "an older file\n");
        const PreloadedRun preloaded =
            runPreloaded(run->folder.path, words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_SHORT_LOG",
                         {{"BGM2WAV_BAD_STRETCH", badStretch}, {"BGM2WAV_BAD_STRETCH_ENDS", c.ends ? "1" : "0"}});
        if (!measures(preloaded.run))
            GTEST_SKIP() << preloaded.run.output;
        EXPECT_FALSE(preloaded.log.empty()) << "no read met the bad stretch";
        EXPECT_LE(std::count(preloaded.log.begin(), preloaded.log.end(), '\n'), c.jobs) << preloaded.log;
        EXPECT_EQ(preloaded.run.exitStatus, 1);
        const std::string& output = preloaded.run.output;
        EXPECT_EQ(output.substr(output.find('\n') + 1),
                  std::string("cannot measure the loudness: cannot read quilobgm.dat: ")
                      + (c.ends ? "it became shorter during the run" : "Input/output error") + "\n"
                      + filesNotWritten(2, 2));
        EXPECT_EQ(listFolder(run->folder.path), (std::vector<std::string>{older, "quilobgm.dat"}));
        EXPECT_EQ(readWholeFileText(run->file(older)), "an older file\n");
    }
}

// One file asked for, the soundtrack is still measured on as many threads
// as --jobs= gives.
TEST(ReplayGain, OneFileStillMeasuresOnEveryThreadAsked)
{
    if (testingWindowsBuild() || sanitizedBuild())
        GTEST_SKIP() << "a Linux library preloaded into the program";
    const std::vector<std::string> words{"--flac", "--replay-gain", "t21", "--jobs=3"};
    if (!encoderBuiltFor(words))
        GTEST_SKIP() << "needs libFLAC";
    RunFolder folder;
    const PreloadedRun preloaded = runPreloaded(folder.path, words, BGM2WAV_WRITER_RESOURCES, "BGM2WAV_THREAD_LOG");
    if (!measures(preloaded.run))
        GTEST_SKIP() << preloaded.run.output;
    ASSERT_EQ(preloaded.run.exitStatus, 0) << preloaded.run.output;
    // Two measuring threads beside the main one; the one file is written on the main thread.
    EXPECT_EQ(preloaded.log, "thread\nthread\n");
}

TEST(ReplayGain, ABuildWithoutLibebur128RefusesTheWordAndNamesWhatToInstall)
{
#if !BGM2WAV_TEST_NO_LOUDNESS
    GTEST_SKIP() << "this build measures loudness";
#endif
    RunFolder folder;
    const ToolRun run = runTool(folder.path, {"--replay-gain", "--flac", "t21"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "--replay-gain is not available: this bgm2wav was built without libebur128; install "
                          "libebur128-dev and build it again\n");
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

TEST(ReplayGain, WithoutAFormatThatCarriesItTheWordIsRefused)
{
    const struct {
        std::vector<std::string> words;
        std::string line;
    } cases[] = {
        {{"--replay-gain"}, "--replay-gain needs --flac or --ogg: its tags go in FLAC and Ogg files\n"},
        {{"--replay-gain", "--tags", "--list"}, "--replay-gain needs --flac or --ogg: its tags go in FLAC and Ogg files\n"},
        // The refusals before it come first.
        {{"--replay-gain", "--split", "f5"}, "--split and f5 do not go together: the loop file holds one whole pass; "
                                             "use F5 for an outro file that fades out after the loop\n"},
        {{"11", "--replay-gain"}, "repeat must be 1-10\n"},
    };
    for (const auto& c : cases) {
        RunFolder folder;
        const ToolRun run = runTool(folder.path, c.words);
        EXPECT_EQ(run.exitStatus, 2) << nameFor(c.words);
        EXPECT_EQ(run.output, c.line) << nameFor(c.words);
        EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
    }
}

}  // namespace
