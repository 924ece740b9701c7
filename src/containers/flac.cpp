#include "containers/flac.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <new>

#include "containers/vorbis_comments.h"
#include "render/audio_format.h"

namespace {

constexpr uint32_t kCompressionLevel = 5;           // the flac tool's default
constexpr int32_t kSeekPointSpacing = 10 * kSampleRate;  // a seek point every 10 seconds
constexpr uint32_t kPaddingBytes = 8192;            // room for a tagger, as the flac tool leaves

// A FLAC file's comments: the title and number first, then the loop and the loudness.
constexpr CommentOrder kCommentOrder = {CommentGroup::Description, CommentGroup::Loop, CommentGroup::Loudness};

// The metadata blocks of one file: a seek table with its points still to be
// filled in by the encoder, the comments, the album's cover where it has
// one, and the padding.
constexpr unsigned kMostBlocks = 4;

// One file being encoded: its encoder, its metadata, where its bytes go
// (the temporary file), their position, and the cause of the first write
// or seek that failed.
struct FlacFile {
    FLAC__StreamEncoder* encoder = nullptr;
    FLAC__StreamMetadata* blocks[kMostBlocks] = {};
    unsigned blockCount = 0;
    OutputSink output{};
    FLAC__uint64 position = 0;
    int failure = 0;
    // A chunk's 16-bit samples, as the encoder takes them.
    FLAC__int32 samples[2 * kSampleRate];

    FlacFile() = default;
    FlacFile(const FlacFile&) = delete;
    FlacFile& operator=(const FlacFile&) = delete;
    ~FlacFile()
    {
        if (encoder != nullptr)
            FLAC__stream_encoder_delete(encoder);
        for (FLAC__StreamMetadata* block : blocks) {
            if (block != nullptr)
                FLAC__metadata_object_delete(block);
        }
    }
};

static_assert(sizeof(FlacFile::samples) / sizeof(FlacFile::samples[0]) == sizeof(ChunkBuffer) / 2,
              "a sample for every 16 bits of a chunk");

// Keeps the cause of the first failure.
void noteFailure(FlacFile& file, int cause)
{
    if (file.failure == 0)
        file.failure = cause;
}

FLAC__StreamEncoderWriteStatus writeEncoded(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                            uint32_t, uint32_t, void* client)
{
    auto* file = static_cast<FlacFile*>(client);
    const int cause = file->output.write(file->output.target, buffer, static_cast<int32_t>(bytes));
    if (cause != 0) {
        noteFailure(*file, cause);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    file->position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// At the end the encoder goes back to fill in the totals, the MD5 signature
// and the seek points.
FLAC__StreamEncoderSeekStatus seekEncoded(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client)
{
    auto* file = static_cast<FlacFile*>(client);
    const int cause = file->output.seek(file->output.target, static_cast<int64_t>(offset));
    if (cause != 0) {
        noteFailure(*file, cause);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    file->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellEncoded(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client)
{
    *offset = static_cast<FlacFile*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool addComment(void* comments, const char* name, const char* value)
{
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value)
        && FLAC__metadata_object_vorbiscomment_append_comment(static_cast<FLAC__StreamMetadata*>(comments), entry,
                                                              /*copy=*/false);
}

bool fillComments(FLAC__StreamMetadata* comments, const TagList& tags)
{
    return addVorbisComments(tags, kCommentOrder, addComment, comments);
}

// The cover as a PICTURE block of the front cover, its bytes copied.
bool fillPicture(FLAC__StreamMetadata* block, const Picture& cover)
{
    FLAC__StreamMetadata_Picture& picture = block->data.picture;
    picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
    picture.width = cover.width;
    picture.height = cover.height;
    picture.depth = cover.depth;
    picture.colors = 0;
    static_assert(FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER == kFrontCoverType, "one front cover");
    return FLAC__metadata_object_picture_set_mime_type(block, const_cast<char*>(cover.mimeType), /*copy=*/true)
        && FLAC__metadata_object_picture_set_data(block, const_cast<FLAC__byte*>(cover.bytes),
                                                  static_cast<FLAC__uint32>(cover.size), /*copy=*/true);
}

// A new block of type, the file's next.
FLAC__StreamMetadata* newBlock(FlacFile& file, FLAC__MetadataType type)
{
    return file.blocks[file.blockCount++] = FLAC__metadata_object_new(type);
}

bool makeMetadata(FlacFile& file, const TrackPlan& plan, const TagList& tags)
{
    FLAC__StreamMetadata* seekTable = newBlock(file, FLAC__METADATA_TYPE_SEEKTABLE);
    FLAC__StreamMetadata* comments = newBlock(file, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata* picture = tags.cover != nullptr ? newBlock(file, FLAC__METADATA_TYPE_PICTURE) : nullptr;
    FLAC__StreamMetadata* padding = newBlock(file, FLAC__METADATA_TYPE_PADDING);
    if (seekTable == nullptr || comments == nullptr || padding == nullptr || (tags.cover != nullptr && picture == nullptr))
        return false;
    padding->length = kPaddingBytes;
    return FLAC__metadata_object_seektable_template_append_spaced_points_by_samples(
               seekTable, kSeekPointSpacing, static_cast<FLAC__uint64>(plan.dataFrames))
        && FLAC__metadata_object_seektable_template_sort(seekTable, /*compact=*/true)
        && fillComments(comments, tags) && (picture == nullptr || fillPicture(picture, *tags.cover));
}

bool configure(FlacFile& file, const TrackPlan& plan)
{
    FLAC__StreamEncoder* encoder = file.encoder;
    return FLAC__stream_encoder_set_channels(encoder, 2)
        && FLAC__stream_encoder_set_bits_per_sample(encoder, 16)
        && FLAC__stream_encoder_set_sample_rate(encoder, kSampleRate)
        && FLAC__stream_encoder_set_compression_level(encoder, kCompressionLevel)
        && FLAC__stream_encoder_set_total_samples_estimate(encoder, static_cast<FLAC__uint64>(plan.dataFrames))
        && FLAC__stream_encoder_set_metadata(encoder, file.blocks, file.blockCount);
}

// What failed: the file's write or seek, with its cause, or the encoder,
// with its own words.
Transfer encoderFailure(const FlacFile& file)
{
    if (file.failure != 0)
        return Transfer{TransferEnd::WriteFailed, file.failure, nullptr};
    return Transfer{TransferEnd::EncodeFailed, 0, FLAC__stream_encoder_get_resolved_state_string(file.encoder)};
}

// Every file has an encoder of its own: one that failed, in its frames or
// in the finish that fills in its header, leaves nothing to the next.
Transfer beginFlac(const ContainerFile& container, void** state)
{
    auto* file = new (std::nothrow) FlacFile;
    if (file != nullptr)
        file->encoder = FLAC__stream_encoder_new();
    if (file == nullptr || file->encoder == nullptr || !makeMetadata(*file, *container.plan, *container.tags)
        || !configure(*file, *container.plan)) {
        delete file;
        return Transfer{TransferEnd::EncodeFailed, 0, "cannot set up the FLAC encoder"};
    }
    file->output = container.output;
    const FLAC__StreamEncoderInitStatus started =
        FLAC__stream_encoder_init_stream(file->encoder, writeEncoded, seekEncoded, tellEncoded, nullptr, file);
    if (started != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        const Transfer failure = file->failure != 0 ? encoderFailure(*file)
                                                    : Transfer{TransferEnd::EncodeFailed, 0,
                                                               FLAC__StreamEncoderInitStatusString[started]};
        delete file;
        return failure;
    }
    *state = file;
    return Transfer{};
}

Transfer takeFlac(void* state, const unsigned char* chunk, int32_t length)
{
    auto* file = static_cast<FlacFile*>(state);
    const int32_t frames = length / kBytesPerFrame;
    for (int32_t i = 0; i < 2 * frames; ++i)
        file->samples[i] = loadSample(chunk + 2 * i);
    if (!FLAC__stream_encoder_process_interleaved(file->encoder, file->samples, static_cast<uint32_t>(frames)))
        return encoderFailure(*file);
    return Transfer{};
}

// Finishing writes the last frames and fills in the header.
Transfer finishFlac(void* state)
{
    auto* file = static_cast<FlacFile*>(state);
    const Transfer result = FLAC__stream_encoder_finish(file->encoder) ? Transfer{} : encoderFailure(*file);
    delete file;
    return result;
}

void abandonFlac(void* state)
{
    delete static_cast<FlacFile*>(state);
}

}  // namespace

bool flacAvailable()
{
    return true;
}

const Container kFlacContainer = {beginFlac, takeFlac, finishFlac, abandonFlac};
