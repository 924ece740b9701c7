#include "containers/ogg.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>

#include "containers/vorbis_comments.h"
#include "render/audio_format.h"

namespace {

// The pieces that oggenc hands the encoder. libvorbis is deterministic, but
// what it makes depends on the pieces it is given.
constexpr int32_t kPieceFrames = 1024;
constexpr float kFullScale = 32768.0f;  // a 16-bit sample to -1 .. 1, as oggenc scales it

// libvorbis does not check its allocations: short of memory, its set-up
// and its first blocks crash. What they take at most (measured: 360 KB to
// set up, 475 KB once encoding, at every quality) is asked for first, with
// room to spare, and given back just before, one file's set-up at a time,
// so that a file short of it fails here and can be tried again while fewer
// files are written at once.
constexpr std::size_t kEncoderMemory = 1024 * 1024;
std::mutex setUpLock;

bool memoryForEncoder()
{
    void* room = std::malloc(kEncoderMemory);
    if (room == nullptr)
        return false;
    std::free(room);
    return true;
}

// An Ogg file's comments: the loop first, within the first bytes of the
// comment packet where engines look for it, then the loudness, the title and number.
constexpr CommentOrder kCommentOrder = {CommentGroup::Loop, CommentGroup::Loudness, CommentGroup::Description};

// One file being encoded: the encoder's state, the Ogg stream, where its
// pages go, and the frames of the piece being gathered.
struct OggFile {
    vorbis_info info;
    vorbis_comment comments;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    bool infoMade = false;
    bool encoderMade = false;
    bool streamMade = false;
    OutputSink output{};
    int32_t pieceFill = 0;                       // frames gathered in piece
    int16_t piece[kPieceFrames * 2] = {};        // left and right, interleaved

    OggFile() = default;
    OggFile(const OggFile&) = delete;
    OggFile& operator=(const OggFile&) = delete;
    ~OggFile()
    {
        if (streamMade)
            ogg_stream_clear(&stream);
        if (encoderMade) {
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comments);
        if (infoMade)
            vorbis_info_clear(&info);
    }
};

// The stream's serial number, from the track and the part of it the file
// holds, so that every run writes the same bytes and the three files of a
// split track can be chained into one stream.
int serialNumberOf(const TrackPlan& plan)
{
    return plan.trackNumber * 4 + static_cast<int>(plan.part);
}

Transfer writePage(const OggFile& file, const ogg_page& page)
{
    Transfer result = writeChunk(file.output, page.header, static_cast<int32_t>(page.header_len));
    if (result.done())
        result = writeChunk(file.output, page.body, static_cast<int32_t>(page.body_len));
    return result;
}

// Writes the pages that are full; every page, with flush, to end the
// headers or the stream.
Transfer writePages(OggFile& file, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&file.stream, &page) : ogg_stream_pageout(&file.stream, &page)) {
        const Transfer result = writePage(file, page);
        if (!result.done())
            return result;
    }
    return Transfer{};
}

Transfer encoderFailure()
{
    return Transfer{TransferEnd::EncodeFailed, 0, "the Vorbis encoder failed"};
}

// Encodes what the encoder holds so far into packets and full pages.
Transfer drainEncoder(OggFile& file)
{
    while (vorbis_analysis_blockout(&file.dsp, &file.block) == 1) {
        if (vorbis_analysis(&file.block, nullptr) != 0 || vorbis_bitrate_addblock(&file.block) != 0)
            return encoderFailure();
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&file.dsp, &packet) == 1) {
            if (ogg_stream_packetin(&file.stream, &packet) != 0)
                return encoderFailure();
            const Transfer result = writePages(file, false);
            if (!result.done())
                return result;
        }
    }
    return Transfer{};
}

// Hands the gathered piece to the encoder.
Transfer encodePiece(OggFile& file)
{
    float** channels = vorbis_analysis_buffer(&file.dsp, file.pieceFill);
    for (int32_t i = 0; i < file.pieceFill; ++i) {
        channels[0][i] = static_cast<float>(file.piece[2 * i]) / kFullScale;
        channels[1][i] = static_cast<float>(file.piece[2 * i + 1]) / kFullScale;
    }
    vorbis_analysis_wrote(&file.dsp, file.pieceFill);
    file.pieceFill = 0;
    return drainEncoder(file);
}

bool addComment(void* comments, const char* name, const char* value)
{
    vorbis_comment_add_tag(static_cast<vorbis_comment*>(comments), name, value);
    return true;
}

// The comments, and the album's cover last, as a FLAC PICTURE block's body.
void addComments(vorbis_comment& comments, const TagList& tags)
{
    addVorbisComments(tags, kCommentOrder, addComment, &comments);
    if (tags.cover != nullptr)
        vorbis_comment_add_tag(&comments, "METADATA_BLOCK_PICTURE", pictureComment(*tags.cover).c_str());
}

// The three header packets, each ending a page of its own as oggenc writes them.
Transfer writeHeaders(OggFile& file)
{
    ogg_packet identification;
    ogg_packet comments;
    ogg_packet codebooks;
    if (vorbis_analysis_headerout(&file.dsp, &file.comments, &identification, &comments, &codebooks) != 0
        || ogg_stream_packetin(&file.stream, &identification) != 0
        || ogg_stream_packetin(&file.stream, &comments) != 0 || ogg_stream_packetin(&file.stream, &codebooks) != 0)
        return encoderFailure();
    return writePages(file, true);
}

Transfer beginOgg(const ContainerFile& container, void** state)
{
    auto* file = new (std::nothrow) OggFile;
    if (file == nullptr)
        return Transfer{TransferEnd::WriteFailed, ENOMEM, nullptr};
    file->output = container.output;
    vorbis_info_init(&file->info);
    file->infoMade = true;
    vorbis_comment_init(&file->comments);
    // The quality as oggenc computes it from its -q: a tenth of Q, as a float.
    const auto quality = static_cast<float>(container.quality * 0.1);
    addComments(file->comments, *container.tags);
    const std::lock_guard<std::mutex> guard(setUpLock);
    if (!memoryForEncoder()) {
        delete file;
        return Transfer{TransferEnd::EncodeFailed, 0, "not enough memory for the Vorbis encoder"};
    }
    if (vorbis_encode_init_vbr(&file->info, 2, kSampleRate, quality) != 0
        || vorbis_analysis_init(&file->dsp, &file->info) != 0) {
        delete file;
        return Transfer{TransferEnd::EncodeFailed, 0, "cannot set up the Vorbis encoder"};
    }
    vorbis_block_init(&file->dsp, &file->block);
    file->encoderMade = true;
    ogg_stream_init(&file->stream, serialNumberOf(*container.plan));
    file->streamMade = true;
    const Transfer result = writeHeaders(*file);
    if (!result.done()) {
        delete file;
        return result;
    }
    *state = file;
    return result;
}

// Gathers the chunk's frames into pieces of kPieceFrames, carried across
// chunk edges, and encodes each piece once it is full.
Transfer takeOgg(void* state, const unsigned char* chunk, int32_t length)
{
    auto* file = static_cast<OggFile*>(state);
    for (int32_t frame = 0, frames = length / kBytesPerFrame; frame < frames;) {
        const int32_t taken = std::min(kPieceFrames - file->pieceFill, frames - frame);
        for (int32_t i = 0; i < 2 * taken; ++i)
            file->piece[2 * file->pieceFill + i] = loadSample(chunk + 2 * (2 * frame + i));
        file->pieceFill += taken;
        frame += taken;
        if (file->pieceFill == kPieceFrames) {
            const Transfer result = encodePiece(*file);
            if (!result.done())
                return result;
        }
    }
    return Transfer{};
}

// The last, shorter piece, the end of the stream, and its last page, whose
// granule position is the file's frame count.
Transfer finishOgg(void* state)
{
    auto* file = static_cast<OggFile*>(state);
    Transfer result = file->pieceFill > 0 ? encodePiece(*file) : Transfer{};
    if (result.done()) {
        vorbis_analysis_wrote(&file->dsp, 0);
        result = drainEncoder(*file);
    }
    if (result.done())
        result = writePages(*file, true);
    delete file;
    return result;
}

void abandonOgg(void* state)
{
    delete static_cast<OggFile*>(state);
}

}  // namespace

bool oggAvailable()
{
    return true;
}

const Container kOggContainer = {beginOgg, takeOgg, finishOgg, abandonOgg};
