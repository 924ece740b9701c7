// What FLAC and Ogg files share with WAV files: written whole or not at all,
// a failing write or an ending signal leaves an older file of the name as it was.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "end_to_end/runs.h"
#include "support.h"

namespace {

struct EncodedFormat {
    std::string word;
    std::string extension;
    int64_t fileSizeLimit;  // met well after the file's first bytes
    std::string library;    // what a build without the format lacks
    std::string package;    // Debian's package that brings it
};

void PrintTo(const EncodedFormat& c, std::ostream* out)
{
    *out << c.word;
}

const EncodedFormat kFlac{"--flac", ".flac", 200000, "libFLAC", "libflac-dev"};
const EncodedFormat kOgg{"--ogg", ".ogg", 20000, "libvorbis", "libvorbis-dev"};

// The formats this build encodes, and those it was built without.
std::vector<EncodedFormat> encodedFormats(bool built)
{
    std::vector<EncodedFormat> formats;
    for (const EncodedFormat& format : {kFlac, kOgg}) {
        if (encoderBuiltFor({format.word}) == built)
            formats.push_back(format);
    }
    return formats;
}

class EncodedFiles : public testing::TestWithParam<EncodedFormat> {};

TEST_P(EncodedFiles, WriteFailingPartWayLeavesOnlyTheOlderFile)
{
    // Harbor Bells, 16.7 MB of coded frames, meets the limit well after the header.
    const EncodedFormat& c = GetParam();
    RunFolder folder;
    const std::string name = "Harbor Bells" + c.extension;
    const std::string older = "an older " + name + "\n";
    writeTextFile(folder.file(name), older);
    const ToolRun run = runTool(folder.path, {"1", "t1", c.word}, fileSizeLimited(c.fileSizeLimit));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(withPlatformCausesHidden(run.output),
              withPlatformCausesHidden(settingsLine(1, 1, 0, 0) + "Create " + name + " ...\ncannot write " + name
                                       + ": File too large\n" + filesNotWritten(1, 1)));
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{name, "quilobgm.dat"}));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file(name)), older), "");
}

TEST_P(EncodedFiles, EndedBySignalLeaveOnlyTheOlderFile)
{
    const EncodedFormat& c = GetParam();
    RunFolder folder;
    const std::string name = "Distant Ferry" + c.extension;
    const std::string older = "an older " + name + "\n";
    const Interruption interruption = interruptWith(SIGTERM, [&] { writeTextFile(folder.file(name), older); });
    std::vector<std::string> words = kLargestTrack;
    words.push_back(c.word);
    const ToolRun run = interruptTool(folder.path, words, interruption);
    ASSERT_TRUE(run.interrupted) << "the program never stopped while writing its file";
    EXPECT_EQ(run.output, "track=18-18 , repeat=10 , fade=-30 , fade pattern=0\nCreate " + name + " ...\n");
    EXPECT_EQ(listFolder(folder.path), (std::vector<std::string>{name, "quilobgm.dat"}));
    EXPECT_EQ(firstDifference(readWholeFileText(folder.file(name)), older), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodedFiles, testing::ValuesIn(encodedFormats(true)),
                         [](const auto& info) { return info.param.extension.substr(1); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EncodedFiles);

class AbsentFormats : public testing::TestWithParam<EncodedFormat> {};

TEST_P(AbsentFormats, AreRefusedByABuildWithoutTheirLibrary)
{
    const EncodedFormat& c = GetParam();
    RunFolder folder;
    const ToolRun run = runTool(folder.path, {c.word, "t21"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, c.word + " is not available: this bgm2wav was built without " + c.library + "; install " +
                              c.package + " and build it again\n");
    EXPECT_EQ(listFolder(folder.path), std::vector<std::string>{"quilobgm.dat"});
}

INSTANTIATE_TEST_SUITE_P(Formats, AbsentFormats, testing::ValuesIn(encodedFormats(false)),
                         [](const auto& info) { return info.param.extension.substr(1); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AbsentFormats);

}  // namespace
