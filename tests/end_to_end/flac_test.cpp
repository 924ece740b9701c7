// FLAC files: the WAV file's audio, and the metadata players read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "end_to_end/runs.h"
#include "support.h"

#include <sndfile.h>
#if BGM2WAV_TEST_FLAC
#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#endif

namespace {

#if BGM2WAV_TEST_FLAC

// ---- FLAC files: the WAV file's audio, and the metadata players read.

// The audio of a file, as 16-bit little-endian frames, decoded by libsndfile.
std::string decodedAudio(const std::string& path)
{
    // libsndfile wants the format field zero when it opens a file for reading, hence the empty
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // No handle exists after a failed open, so the cause is asked for with a null one. The
        // empty string returned then differs from any audio the caller compares it with.
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return "";
    }
    // A frame holds one sample for each channel, so the buffer needs frames times channels, while
    // the read below counts in frames.
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(read, info.frames);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    std::string audio;
    for (short sample : samples) {
        // Going through the unsigned type keeps the shift free of sign bits: sample -2 becomes
        // 0xFFFE and is stored as the bytes FE, FF.
        const auto bits = static_cast<uint16_t>(sample);
        audio += static_cast<char>(bits & 0xFF);
        audio += static_cast<char>(bits >> 8);
    }
    return audio;
}

// The Vorbis comments of a FLAC file, in their order.
using CommentList = std::vector<std::pair<std::string, std::string>>;

// Returns the tags as a list and not a map, so that a wrong order or a tag written twice shows up
// when expectFlacLikeWav compares them.
CommentList flacTags(const std::string& path)
{
    CommentList tags;
    FLAC__StreamMetadata* block = nullptr;
    if (!FLAC__metadata_get_tags(path.c_str(), &block)) {
        ADD_FAILURE() << "libFLAC finds no tags in " << path;
        return tags;
    }
    for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
        char* name = nullptr;
        char* value = nullptr;
        // libFLAC allocates both strings and leaves them to the caller to free. An entry it cannot
        // split into name and value is left out of the list.
        if (FLAC__metadata_object_vorbiscomment_entry_to_name_value_pair(block->data.vorbis_comment.comments[i],
                                                                          &name, &value)) {
            tags.emplace_back(name, value);
            std::free(name);
            std::free(value);
        }
    }
    // The tags block is a copy owned by this function, so it goes only after the loop has read its
    // entries.
    FLAC__metadata_object_delete(block);
    return tags;
}

// The seek table's points and the padding's length, from the file's blocks.
struct FlacLayout {
    std::vector<FLAC__uint64> seekPoints;
    // Stays true for a file that has no seek table at all, so it means something only together
    // with the number of seekPoints, which the caller checks too.
    bool seekTableFilled = true;
    unsigned paddingLength = 0;
};

FlacLayout flacLayout(const std::string& path)
{
    FlacLayout layout;
    FLAC__Metadata_SimpleIterator* blocks = FLAC__metadata_simple_iterator_new();
    // The two flags open the file read-only and without asking for its times and owner to be
    // preserved.
    if (blocks == nullptr || !FLAC__metadata_simple_iterator_init(blocks, path.c_str(), true, false)) {
        ADD_FAILURE() << "libFLAC cannot read the blocks of " << path;
        FLAC__metadata_simple_iterator_delete(blocks);
        return layout;
    }
    // After init the iterator already stands on the first block, so the body runs before the first
    // step forward.
    do {
        // Each call hands out a fresh copy of the block, which the delete at the end of the body
        // releases.
        FLAC__StreamMetadata* block = FLAC__metadata_simple_iterator_get_block(blocks);
        if (block->type == FLAC__METADATA_TYPE_SEEKTABLE) {
            for (unsigned i = 0; i < block->data.seek_table.num_points; ++i) {
                const FLAC__StreamMetadata_SeekPoint& point = block->data.seek_table.points[i];
                layout.seekPoints.push_back(point.sample_number);
                // One bad point makes the flag false for good. A point is bad when it is still a
                // placeholder, or when its target frame has no samples.
                layout.seekTableFilled = layout.seekTableFilled && point.frame_samples > 0
                                      && point.sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER;
            }
        } else if (block->type == FLAC__METADATA_TYPE_PADDING) {
            layout.paddingLength = block->length;
        }
        FLAC__metadata_object_delete(block);
    } while (FLAC__metadata_simple_iterator_next(blocks));
    FLAC__metadata_simple_iterator_delete(blocks);
    return layout;
}

// The frames of a FLAC stream: every byte after its metadata blocks.
std::string flacFrames(const std::string& stream)
{
    // Each metadata block begins with four bytes: the top bit of the first marks the last block,
    // and the other three give the body's length, high byte first.
    std::size_t at = 4;  // "fLaC"
    bool last = false;
    while (!last && at + 4 <= stream.size()) {
        const auto head = [&](std::size_t i) { return static_cast<unsigned char>(stream[at + i]); };
        last = (head(0) & 0x80) != 0;
        // The length leaves out the header, hence the extra 4. The bytes 81 00 20 00 mean a last
        // block of 0x2000 = 8192 bytes, so at moves on by 8196. The last flag is read before this,
        // because head counts from at.
        at += 4 + (std::size_t{head(1)} << 16 | std::size_t{head(2)} << 8 | head(3));
    }
    // A stream cut off inside its metadata puts at past the end, where substr would throw; it
    // counts as having no frames.
    return at <= stream.size() ? stream.substr(at) : "";
}

// The encoder calls this with each piece of output, and the client pointer is the string that
// encodedAtLevel5 passed to init. It can only append, so the encoder cannot go back to complete
// its header. That does no harm, as only the frames are compared.
FLAC__StreamEncoderWriteStatus keepEncoded(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* stream)
{
    static_cast<std::string*>(stream)->append(reinterpret_cast<const char*>(buffer), bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The stream that libFLAC makes of audio (16-bit little-endian stereo
// frames) at compression level 5, as the flac tool's -5 does.
std::string encodedAtLevel5(const std::string& audio)
{
    std::string stream;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    // Four bytes make a frame: two channels of 16 bits.
    const std::size_t frames = audio.size() / 4;
    std::vector<FLAC__int32> samples(2 * frames);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(loadLittleEndian16(reinterpret_cast<const unsigned char*>(audio.data() + 2 * i)));
    // The order matters: libFLAC takes settings only before init, and finish writes the last,
    // possibly shorter, block. The chain stops at the first call that fails, so a null encoder is
    // never used here.
    const bool encoded = encoder != nullptr && FLAC__stream_encoder_set_channels(encoder, 2)
                      && FLAC__stream_encoder_set_bits_per_sample(encoder, 16)
                      && FLAC__stream_encoder_set_sample_rate(encoder, 44100)
                      && FLAC__stream_encoder_set_compression_level(encoder, 5)
                      && FLAC__stream_encoder_init_stream(encoder, keepEncoded, nullptr, nullptr, nullptr, &stream)
                             == FLAC__STREAM_ENCODER_INIT_STATUS_OK
                      && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), static_cast<uint32_t>(frames))
                      && FLAC__stream_encoder_finish(encoder);
    EXPECT_TRUE(encoded) << "libFLAC cannot encode the audio";
    FLAC__stream_encoder_delete(encoder);
    return stream;
}

// Checks a FLAC file against the WAV file that the same words write.
void expectFlacLikeWav(const std::string& flacPath, const std::string& wavPath, const std::string& title,
                       int32_t trackNumber, const std::vector<unsigned char>& loopSmpl)
{
    SCOPED_TRACE(flacPath);
    const std::string wavData = dataChunk(readWholeFile(wavPath));
    EXPECT_EQ(firstDifference(decodedAudio(flacPath), wavData), "");
    // The metadata is cut off both streams first, since the file's tags, seek table and padding
    // have no match in the plain encoding. Equal frames show that the program's encoder settings
    // give the same result as level 5, which a decoded comparison cannot tell.
    EXPECT_EQ(firstDifference(flacFrames(readWholeFileText(flacPath)), flacFrames(encodedAtLevel5(wavData))), "")
        << "the frames are not libFLAC's at level 5";

    FLAC__StreamMetadata streamInfo;
    ASSERT_TRUE(FLAC__metadata_get_streaminfo(flacPath.c_str(), &streamInfo));
    const FLAC__uint64 frames = wavData.size() / 4;
    EXPECT_EQ(streamInfo.data.stream_info.total_samples, frames);
    EXPECT_EQ(streamInfo.data.stream_info.sample_rate, 44100u);
    EXPECT_EQ(streamInfo.data.stream_info.channels, 2u);
    EXPECT_EQ(streamInfo.data.stream_info.bits_per_sample, 16u);
    const FLAC__byte noSignature[16] = {};
    EXPECT_NE(std::memcmp(streamInfo.data.stream_info.md5sum, noSignature, 16), 0) << "no MD5 signature";

    const FlacLayout layout = flacLayout(flacPath);
    EXPECT_TRUE(layout.seekTableFilled);
    // One point for every started ten seconds, 441000 frames at 44100 Hz: 441000 frames need one
    // point and 441001 need two. It is an ASSERT because the loop below proves little about a
    // table of the wrong length.
    ASSERT_EQ(layout.seekPoints.size(), static_cast<std::size_t>((frames + 441000 - 1) / 441000));
    for (std::size_t k = 0; k < layout.seekPoints.size(); ++k) {
        // A seek point names the first sample of the FLAC frame that holds its target, so it lies
        // at the target or less than one block of 4096 before it. For k = 1 the block starting at
        // 107 * 4096 = 438272 holds sample 441000, and 438272 passes both checks.
        EXPECT_LE(layout.seekPoints[k], 441000 * k) << "seek point " << k;
        EXPECT_GT(layout.seekPoints[k] + 4096, 441000 * k) << "seek point " << k;
    }
    EXPECT_EQ(layout.paddingLength, 8192u);

    // The order counts, since the lists are compared as they stand. The total is 34 even when the
    // run writes a single track.
    CommentList expected{{"TITLE", title}, {"TRACKNUMBER", std::to_string(trackNumber)}, {"TRACKTOTAL", "34"}};
    if (!loopSmpl.empty()) {
        // The WAV file's smpl chunk holds the loop's first and last frame.
        const uint32_t first = loadLittleEndian32(loopSmpl.data() + 52);
        // The offsets count from the chunk's own header: 8 bytes of header, 36 of fixed fields,
        // then the loop's identifier and type at 44 and 48, its start at 52 and its end at 56.
        const uint32_t last = loadLittleEndian32(loopSmpl.data() + 56);
        // The same loop is given in two ways, as start and length and as start and end. The
        // chunk's last frame still belongs to the loop, while LOOP_END is the frame after it:
        // first 1000 and last 4999 give a length of 4000 and an end of 5000.
        expected.insert(expected.end(), {{"LOOPSTART", std::to_string(first)},
                                         {"LOOPLENGTH", std::to_string(last - first + 1)},
                                         {"LOOP_START", std::to_string(first)},
                                         {"LOOP_END", std::to_string(last + 1)}});
    }
    EXPECT_EQ(flacTags(flacPath), expected);
}

struct FlacCase {
    const char* what;
    std::vector<std::string> words;
};

void PrintTo(const FlacCase& c, std::ostream* out)
{
    *out << c.what;
}

class FlacFiles : public testing::TestWithParam<FlacCase> {};

TEST_P(FlacFiles, DecodeToTheWavAudioWithTagsAndSeekTable)
{
    const FlacCase& c = GetParam();
    // Two folders, so that each listing shows the files of one run only.
    RunFolder wav;
    RunFolder flac;
    const ToolRun wavRun = runTool(wav.path, c.words);
    // The WAV run is the yardstick for everything below, so the test stops here if it failed.
    ASSERT_EQ(wavRun.exitStatus, 0) << wavRun.output;
    std::vector<std::string> flacWords = c.words;
    flacWords.push_back("--flac");
    const ToolRun flacRun = runTool(flac.path, flacWords);
    ASSERT_EQ(flacRun.exitStatus, 0) << flacRun.output;

    // The same report and files, each .wav a .flac.
    std::string report = wavRun.output;
    // Each pass turns one ".wav ..." into ".flac ...", which no longer matches, so the search
    // comes to an end. Only the four characters of the extension are replaced.
    for (std::size_t at; (at = report.find(".wav ...")) != std::string::npos;)
        report.replace(at, 4, ".flac");
    EXPECT_EQ(flacRun.output, report);
    // The track number comes from the word that begins with a small t: "t21" gives 21. A row
    // without such a word would expect TRACKNUMBER 0.
    int32_t track = 0;
    for (const std::string& word : c.words)
        if (word[0] == 't')
            track = std::stoi(word.substr(1));
    std::vector<std::string> flacNames;
    for (const std::string& name : listFolder(wav.path)) {
        if (name == "quilobgm.dat")
            continue;
        // Dropping the four characters of ".wav" leaves the expected TITLE, so a split file's
        // title keeps its part, as in "Northern Orchard (loop)".
        const std::string title = name.substr(0, name.size() - 4);
        flacNames.push_back(title + ".flac");
        const std::vector<unsigned char> wavFile = readWholeFile(wav.file(name));
        // A smpl chunk follows the data exactly where the file marks a loop.
        const std::size_t dataEnd = 44 + dataChunk(wavFile).size();
        // Takes everything after the audio, chunk header included, as expectFlacLikeWav's offsets
        // need. It is empty for a file without a loop, and then no loop tags are expected.
        const std::vector<unsigned char> smpl(wavFile.begin() + static_cast<std::ptrdiff_t>(dataEnd), wavFile.end());
        expectFlacLikeWav(flac.file(title + ".flac"), wav.file(name), title, track, smpl);
    }
    flacNames.push_back("quilobgm.dat");
    std::sort(flacNames.begin(), flacNames.end());
    // Beyond the right names, this shows that the run left no temporary file and no WAV file.
    EXPECT_EQ(listFolder(flac.path), flacNames);
}

// The words leave out --flac, because the test runs them once without it and once with it. Between
// them the rows cover files with and without loop points, whole and split.
const FlacCase kFlacCases[] = {
    {"plain", {"1", "t21"}},
    {"fade in the last pass", {"2", "f5", "p3", "t5"}},
    {"appended fade round a short loop", {"1", "F30", "p1", "t22"}},
    {"split", {"--split", "F3", "p2", "t20"}},
    {"loop points", {"3", "F2", "--loop-points", "t5"}},
    {"split with loop points", {"--split", "F1", "--loop-points", "t24"}},
};

INSTANTIATE_TEST_SUITE_P(Words, FlacFiles, testing::ValuesIn(kFlacCases),
                         [](const auto& info) { return camelName(info.param.what); });

// A plain TEST can share the suite's name because the parameterised one is registered as
// Words/FlacFiles.
TEST(FlacFiles, OneThatFailsAtItsEndLeavesTheNextAsIfItWereTheFirst)
{
    // Track 22 split. A size limit one byte short of its largest file fails
    // that file in the encoder's finish, which writes its last frames; every
    // other file must be written all the same, byte for byte.
    RunFolder plain;
    const std::vector<std::string> words{"--flac", "--split", "F5", "t22"};
    const ToolRun plainRun = runTool(plain.path, words);
    ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.output;
    // The largest file is found by measuring the unlimited run, so the test needs no fixed sizes.
    // It has to be larger than both others: one of equal size would fail under the limit too.
    std::string largest;
    for (const std::string& name : listFolder(plain.path))
        if (name != "quilobgm.dat" && (largest.empty() || fileSize(plain.file(name)) > fileSize(plain.file(largest))))
            largest = name;

    RunFolder limited;
    // One byte less than the file needs lets nearly all of it through, so the error comes only
    // with the last bytes written.
    const ToolRun run = runTool(limited.path, words, fileSizeLimited(fileSize(plain.file(largest)) - 1));
    EXPECT_EQ(run.exitStatus, 1);
    std::string expected = plainRun.output;
    const std::string createLargest = "Create " + largest + " ...\n";
    // The failure is reported right after the file's own Create line, so the expected text is the
    // unlimited run's report with this line put in there.
    expected.insert(expected.find(createLargest) + createLargest.size(), "cannot write " + largest + ": File too large\n");
    // One of three: a split track makes an intro, a loop and an outro.
    expected += filesNotWritten(1, 3);
    EXPECT_EQ(withPlatformCausesHidden(run.output), withPlatformCausesHidden(expected));
    // The unlimited run's files are the pattern, with the failed one named as the exception.
    // Anything the encoder carried over from the failure into the next file would show as a
    // difference in its bytes.
    expectSameFiles(limited.path, plain.path, largest);
}

#endif  // BGM2WAV_TEST_FLAC

}  // namespace
