// The album's words in FLAC and Ogg files, as libFLAC and libvorbisfile
// read them: the Vorbis comments after the track's own, the cover as
// FLAC's PICTURE block and as Ogg's METADATA_BLOCK_PICTURE; and the
// refusals of a cover the files cannot carry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#if BGM2WAV_TEST_FLAC
#include <FLAC/metadata.h>
#endif

#include "end_to_end/runs.h"
#include "support.h"

namespace {

using Comments = std::vector<std::string>;

// The hex escapes are the two UTF-8 bytes of é. The space after them ends the last escape, so no
// following letter is read as one more hex digit.
const std::string kAlbum = "Caf\xC3\xA9 Songs";

// The words of an album with every part, its cover in pictures.
std::vector<std::string> albumWords(const ScratchDir& pictures, const std::string& format)
{
    // The picture has to be on disk before the tool runs, and the caller has to keep the
    // ScratchDir alive until then, because the --cover word holds a path into it.
    writeTextFile(pictures.file("front.png"), smallPngPicture());
    return {"t3", format, "--album=" + kAlbum, "--artist=Ann Lee", "--year=1999", "--cover=" + pictures.file("front.png")};
}

// The comments each format writes for track 3 with those words, the
// track's own before the album's.
const Comments kTrackComments = {"TITLE=Needle and Thread", "TRACKNUMBER=3", "TRACKTOTAL=34"};
// One --artist word gives two comments, ARTIST and ALBUMARTIST. This constant is built from kAlbum
// and has to stand below it, as both are set up in file order.
const Comments kAlbumComments = {"ALBUM=" + kAlbum, "ARTIST=Ann Lee", "ALBUMARTIST=Ann Lee", "DATE=1999"};

// Takes its first list by value, so the constants handed in stay unchanged. The order counts,
// because the tests compare whole vectors.
Comments joined(Comments a, const Comments& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#if BGM2WAV_TEST_FLAC

TEST(AlbumFiles, FlacCarriesTheAlbumsCommentsAndItsCoverAsAPictureBlock)
{
    RunFolder folder;
    ScratchDir pictures;
    const ToolRun run = runTool(folder.path, albumWords(pictures, "--flac"));
    // Stops here on a failed run and shows what the tool said, since there would be no file to
    // read back.
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string path = folder.file("Needle and Thread.flac");
    EXPECT_EQ(commentsOf(path), joined(kTrackComments, kAlbumComments));
    FLAC__StreamMetadata* picture = nullptr;
    // The null strings and the unsigned(-1) limits leave MIME type, description and size open, so
    // a failure means that no front cover was found. It has to be an ASSERT: the lines below read
    // through the pointer.
    ASSERT_TRUE(FLAC__metadata_get_picture(path.c_str(), &picture, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER,
                                           nullptr, nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)))
        << "libFLAC finds no front cover";
    // A reference into the block, so everything read through it has to come before the delete at
    // the end.
    const FLAC__StreamMetadata_Picture& read = picture->data.picture;
    EXPECT_EQ(std::string(read.mime_type), "image/png");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.description)), "");
    // Width, height, bits per pixel and palette size, the last 0 for a picture without a palette.
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<FLAC__uint32>{read.width, read.height, read.depth, read.colors}),
              (std::vector<FLAC__uint32>{4, 3, 24, 0}));
    // The length is passed along because a PNG contains zero bytes, at which a plain C string
    // would end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.data), read.data_length), smallPngPicture());
    // The caller owns the block that libFLAC hands out. The EXPECTs above do not leave the test,
    // so this line is reached even when one of them fails.
    FLAC__metadata_object_delete(picture);
}

TEST(AlbumFiles, FlacOfTagsAloneNamesTheSoundtrackAndHasNoCover)
{
    RunFolder folder;
    const ToolRun run = runTool(folder.path, {"t3", "--flac", "--tags"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string path = folder.file("Needle and Thread.flac");
    // With --tags and no --album the album is named after the data file. The exact comparison also
    // rules out an artist or a date.
    EXPECT_EQ(commentsOf(path), joined(kTrackComments, {"ALBUM=Soundtrack from quilobgm.dat"}));
    FLAC__StreamMetadata* picture = nullptr;
    EXPECT_FALSE(FLAC__metadata_get_picture(path.c_str(), &picture, FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER,
                                            nullptr, nullptr, unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)));
}

#endif

#if BGM2WAV_TEST_VORBIS

// Collects six bits per digit and gives out a byte whenever eight are held. "AAAAAw==" holds 36
// bits: three zero bytes, then 000000 and 110000 give 00000011, so the result is 00 00 00 03 and
// the four bits left over are dropped. The text may hold just the 64 digits and the padding.
std::string fromBase64(const std::string& text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '=')
            break;
        // Bits already given out are not cleared. They move up and fall off the unsigned value,
        // while at most 12 bits count at any time.
        bits = bits << 6 | static_cast<uint32_t>(kDigits.find(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            // held has been lowered by now, so the shift brings the oldest eight bits to the
            // bottom and the mask removes the spent ones above them.
            bytes.push_back(static_cast<char>(bits >> held & 0xFF));
        }
    }
    return bytes;
}

// Gives the byte order of a PICTURE block's numbers: 24 becomes 00 00 00 18. The braces build the
// string from four characters, so zero bytes stay in it.
std::string bigEndian32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 8 & 0xFF),
            static_cast<char>(value & 0xFF)};
}

TEST(AlbumFiles, OggCarriesTheAlbumsCommentsAndItsCoverAsAPictureComment)
{
    RunFolder folder;
    ScratchDir pictures;
    const ToolRun run = runTool(folder.path, albumWords(pictures, "--ogg"));
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    Comments comments = commentsOf(folder.file("Needle and Thread.ogg"));
    // Needed before back(), which is undefined on an empty vector.
    ASSERT_FALSE(comments.empty());
    const std::string prefix = "METADATA_BLOCK_PICTURE=";
    // rfind from position 0 can match just at the start, so this asks whether the last comment
    // begins with the prefix. The cover therefore has to follow the album's own comments.
    ASSERT_EQ(comments.back().rfind(prefix, 0), 0u) << comments.back();
    const std::string block = fromBase64(comments.back().substr(prefix.size()));
    // With the picture taken off, the rest can be compared with the same lists as for FLAC.
    comments.pop_back();
    EXPECT_EQ(comments, joined(kTrackComments, kAlbumComments));
    // A PICTURE block's body: the front cover (3), its MIME type, no
    // description, 4 by 3 pixels of 24 bits, no palette, the bytes.
    const std::string expected = bigEndian32(3) + bigEndian32(9) + "image/png" + bigEndian32(0) + bigEndian32(4)
                               + bigEndian32(3) + bigEndian32(24) + bigEndian32(0)
                               + bigEndian32(static_cast<uint32_t>(smallPngPicture().size())) + smallPngPicture();
    // Eight numbers of four bytes and the nine letters of the MIME type make 41 bytes before the
    // picture. Comparing the whole string also catches bytes left over at the end.
    EXPECT_EQ(block, expected);
}

#endif

TEST(AlbumFiles, ACoverThatIsNoPictureOrIsMissingIsRefusedBeforeAnythingIsWritten)
{
    ScratchDir pictures;
    writeTextFile(pictures.file("notes.txt"), "not a picture\n");
    // The first 30 bytes begin like a real PNG but stop inside its first chunk, which ends at byte
    // 33. A right signature alone must not be enough.
    writeTextFile(pictures.file("short.png"), smallPngPicture().substr(0, 30));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"notes.txt", " is neither a JPEG nor a PNG picture\n"},
        {"short.png", " is neither a JPEG nor a PNG picture\n"},
        {"missing.png", " cannot be read: No such file or directory\n"},
    };
    for (const auto& [name, refusal] : cases) {
        // A new folder for each case, so that the listing below shows what this one run left
        // behind.
        RunFolder folder;
        const std::string word = "--cover=" + pictures.file(name);
        const ToolRun run = runTool(folder.path, {"t3", "--tags", word});
        EXPECT_EQ(run.exitStatus, 2) << name;
        // The output is the word and its refusal alone, with no settings line before it. Both
        // sides pass through the same helper because the system's own wording of a cause can
        // differ between platforms.
        EXPECT_EQ(withPlatformCausesHidden(run.output), withPlatformCausesHidden(word + refusal)) << name;
        EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"}) << name;
    }
    // A cover that ends before its size said, as one cut short while it is
    // read: refused, never taken short.
    if (testingWindowsBuild() || sanitizedBuild())
        return;  // a Linux library preloaded into the program
    // The file itself is whole this time, so the refusal can come just from the reading that the
    // preloaded library disturbs.
    writeTextFile(pictures.file("cut.png"), smallPngPicture());
    RunFolder folder;
    const std::string word = "--cover=" + pictures.file("cut.png");
    const PreloadedRun cut = runPreloaded(folder.path, {"t3", "--tags", word}, BGM2WAV_WRITER_RESOURCES,
                                          "BGM2WAV_SHORT_LOG",
                                          {{"BGM2WAV_BAD_STRETCH", "0-1"}, {"BGM2WAV_BAD_STRETCH_ENDS", "1"}});
    // An empty log means that the library saw no call, and then the checks below would say nothing
    // about a read cut short.
    EXPECT_FALSE(cut.log.empty()) << kNoCallSeen;
    EXPECT_EQ(cut.run.exitStatus, 2);
    // Compared as it stands, since this part is run on Linux alone and the system's wording is
    // known.
    EXPECT_EQ(cut.run.output, word + " cannot be read: Input/output error\n");
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

}  // namespace
