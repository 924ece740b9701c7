#include "render/flac_writer.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <string>

#include "render/playback.h"
#include "system/files.h"

namespace {

constexpr uint32_t kCompressionLevel = 5;           // the flac tool's default
constexpr int32_t kSeekPointSpacing = 10 * kSampleRate;  // a seek point every 10 seconds
constexpr uint32_t kPaddingBytes = 8192;            // room for a tagger, as the flac tool leaves

// The encoder of a file, where its bytes go (the temporary file), their
// position, and the cause of the first write or seek that failed.
struct FlacTarget {
    FLAC__StreamEncoder* encoder;
    std::FILE* file;
    FLAC__uint64 position;
    int failure;
};

FLAC__StreamEncoderWriteStatus writeEncoded(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void* client)
{
    auto* target = static_cast<FlacTarget*>(client);
    const int cause = writeBytes(target->file, buffer, static_cast<int32_t>(bytes));
    if (cause != 0) {
        if (target->failure == 0)
            target->failure = cause;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    target->position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// At the end the encoder goes back to fill in the totals, the MD5 signature
// and the seek points.
FLAC__StreamEncoderSeekStatus seekEncoded(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    auto* target = static_cast<FlacTarget*>(client);
    const int cause = seekOutputFile(target->file, static_cast<int64_t>(offset));
    if (cause != 0) {
        if (target->failure == 0)
            target->failure = cause;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    target->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellEncoded(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FlacTarget*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// A file's own encoder, deleted when it goes: a file that failed, in its
// frames or in the finish that fills in its header, leaves nothing of its
// state to the next.
struct FileEncoder {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FileEncoder() = default;
    FileEncoder(const FileEncoder&) = delete;
    FileEncoder& operator=(const FileEncoder&) = delete;
    ~FileEncoder()
    {
        if (encoder != nullptr)
            FLAC__stream_encoder_delete(encoder);
    }
};

// The metadata blocks of one file, freed when it goes.
struct FlacMetadata {
    FLAC__StreamMetadata* blocks[3] = {};
    FlacMetadata() = default;
    FlacMetadata(const FlacMetadata&) = delete;
    FlacMetadata& operator=(const FlacMetadata&) = delete;
    ~FlacMetadata()
    {
        for (FLAC__StreamMetadata* block : blocks) {
            if (block != nullptr)
                FLAC__metadata_object_delete(block);
        }
    }
};

bool addComment(FLAC__StreamMetadata* comments, const char* name, const std::string& value)
{
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value.c_str())
        && FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, /*copy=*/false);
}

// TITLE, TRACKNUMBER and TRACKTOTAL; where the file marks its loop, the loop
// in frames both as LOOPSTART and LOOPLENGTH and as LOOP_START and LOOP_END
// (the frame after the loop), for the engines and players that read either.
bool fillComments(FLAC__StreamMetadata* comments, const TrackPlan& plan)
{
    bool filled = addComment(comments, "TITLE", plan.title)
               && addComment(comments, "TRACKNUMBER", std::to_string(plan.trackNumber))
               && addComment(comments, "TRACKTOTAL", std::to_string(plan.trackTotal));
    if (filled && plan.marksLoop) {
        const std::string loopStart = std::to_string(plan.firstLoopFrame);
        filled = addComment(comments, "LOOPSTART", loopStart)
              && addComment(comments, "LOOPLENGTH", std::to_string(plan.loopFrames))
              && addComment(comments, "LOOP_START", loopStart)
              && addComment(comments, "LOOP_END", std::to_string(plan.firstLoopFrame + plan.loopFrames));
    }
    return filled;
}

// A seek table with its points still to be filled in by the encoder, the
// tags and the padding.
bool makeMetadata(FlacMetadata& metadata, const TrackPlan& plan)
{
    FLAC__StreamMetadata* seekTable = metadata.blocks[0] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    FLAC__StreamMetadata* comments = metadata.blocks[1] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata* padding = metadata.blocks[2] = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    if (seekTable == nullptr || comments == nullptr || padding == nullptr)
        return false;
    padding->length = kPaddingBytes;
    return FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
               seekTable, kSeekPointSpacing, static_cast<FLAC__uint64>(plan.dataFrames))
        && FLAC__metadata_object_seektable_template_sort(seekTable, /*compact=*/true)
        && fillComments(comments, plan);
}

bool configure(FLAC__StreamEncoder* encoder, const TrackPlan& plan, FlacMetadata& metadata)
{
    return FLAC__stream_encoder_set_channels(encoder, 2)
        && FLAC__stream_encoder_set_bits_per_sample(encoder, 16)
        && FLAC__stream_encoder_set_sample_rate(encoder, kSampleRate)
        && FLAC__stream_encoder_set_compression_level(encoder, kCompressionLevel)
        && FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(plan.dataFrames))
        && FLAC__stream_encoder_set_metadata(encoder, metadata.blocks, 3);
}

// What failed: the file's write or seek, with its cause, or the encoder,
// with its own words.
Transfer encoderFailure(const FlacTarget& target)
{
    if (target.failure != 0)
        return Transfer{TransferEnd::WriteFailed, target.failure, nullptr};
    return Transfer{TransferEnd::EncodeFailed, 0, FLAC__stream_encoder_get_resolved_state_string(target.encoder)};
}

// The 16-bit samples of a chunk as the encoder takes them.
Transfer encodeChunk(void* destination, const unsigned char* chunk, int32_t length)
{
    static FLAC__int32 samples[2 * kSampleRate];
    const auto* target = static_cast<FlacTarget*>(destination);
    const int32_t frames = length / kBytesPerFrame;
    for (int32_t i = 0; i < 2 * frames; ++i)
        samples[i] = loadSample(chunk + 2 * i);
    if (!FLAC__stream_encoder_process_interleaved(target->encoder, samples, static_cast<uint32_t>(frames)))
        return encoderFailure(*target);
    return Transfer{};
}

}  // namespace

bool flacAvailable()
{
    return true;
}

Transfer writeFlacFile(std::FILE* data, std::FILE* output, const TrackEntry& row, const TrackPlan& plan,
                       ChunkBuffer& chunkBuffer)
{
    const FileEncoder fileEncoder;
    FLAC__StreamEncoder* encoder = fileEncoder.encoder;
    FlacMetadata metadata;
    if (encoder == nullptr || !makeMetadata(metadata, plan) || !configure(encoder, plan, metadata))
        return Transfer{TransferEnd::EncodeFailed, 0, "cannot set up the FLAC encoder"};
    FlacTarget target{encoder, output, 0, 0};
    const FLAC__StreamEncoderInitStatus started =
        FLAC__stream_encoder_init_stream(encoder, writeEncoded, seekEncoded, tellEncoded, nullptr, &target);
    if (started != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const Transfer failure = target.failure != 0 ? encoderFailure(target)
                                                     : Transfer{TransferEnd::EncodeFailed, 0,
                                                                FLAC__StreamEncoderInitStatusString[started]};
        return failure;
    }
    const Transfer result = walkPlayback(dataFileInput(data), row, plan, chunkBuffer, ChunkOutput{encodeChunk, &target});
    if (!result.done())
        return result;  // the file is abandoned: nothing to finish
    // Finishing writes the last frames and fills in the header.
    return FLAC__stream_encoder_finish(encoder) ? Transfer{} : encoderFailure(target);
}
