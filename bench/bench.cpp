// bench: times bgm2wav against the copy floor on a full-size data file of
// pseudo-random bytes, in rounds that alternate the two, and reports the
// median times, the median ratio and bgm2wav's peak resident memory. Then,
// for each encoder whose reference tool is installed, bgm2wav --flac against
// flac -5 and bgm2wav --ogg against oggenc -q3, each tool on the WAV files
// of the default job, in alternating rounds, bgm2wav on all cores and on
// one: the speed-up, the time on one core and the size of the files as
// ratios of the tool's, and the peak memory. Each round's times go to
// standard error as the round ends; at the end the work folder goes, with
// the data file and everything written there. Last, --flac --replay-gain
// against --flac, on all cores and on one.
//
// Usage: bench [rounds] [work folder]   (defaults: 7, bench-work)
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int64_t kDataSize = 427818046;

struct Case {
    const char* name;
    std::vector<std::string> words;
    bool floorEvaluatesGains;
};

const Case kCases[] = {
    {"defaults (34 files, 815070864 data bytes)", {}, false},
    {"1 f30 p0 (every track, 30 s exponential fade)", {"1", "f30", "p0"}, true},
    {"1 F30 p3 (every track, 30 s appended cosine fade)", {"1", "F30", "p3"}, true},
    {"t18 10 F30 p3 (the largest file, 344337392 bytes)", {"t18", "10", "F30", "p3"}, true},
};

struct Sample {
    double seconds;
    long peakKiB;
    int64_t encodedBytes;  // the encoded files written (.flac, .ogg)
};

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// xorshift64*: fast, and far from zeros or any pattern a file system could
// compress or share.
void makeRandomDataFile(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_size == kDataSize)
        return;
    std::printf("writing %s (%lld pseudo-random bytes)\n", path.c_str(), static_cast<long long>(kDataSize));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        die("create " + path);
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int64_t written = 0; written < kDataSize;) {
        for (uint64_t& word : block) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            word = state * 0x2545F4914F6CDD1Du;
        }
        const auto bytes = static_cast<size_t>(std::min<int64_t>(kDataSize - written, static_cast<int64_t>(block.size() * 8)));
        if (std::fwrite(block.data(), 1, bytes, file) != bytes)
            die("write " + path);
        written += static_cast<int64_t>(bytes);
    }
    if (std::fclose(file) != 0)
        die("close " + path);
}

void readIntoPageCache(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        die("open " + path);
    std::vector<char> block(1 << 22);
    while (read(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
}

// Removes what a run wrote, the WAV files too unless keepWav; returns the
// bytes of the encoded files among them.
int64_t removeOutputFiles(const std::string& folder, bool keepWav = false)
{
    int64_t encodedBytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string extension = entry.path().extension().string();
        const bool encoded = extension == ".flac" || extension == ".ogg";
        if (encoded)
            encodedBytes += static_cast<int64_t>(entry.file_size());
        if (encoded || extension == ".tmp" || (extension == ".wav" && !keepWav))
            std::filesystem::remove(entry.path());
    }
    return encodedBytes;
}

int usableCoreCount()
{
    cpu_set_t cores;
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs argv in folder and waits for it; with oneCore, on the first core the
// bench may use alone, as taskset -c would.
Sample runOnce(const std::string& folder, const std::vector<std::string>& argv, bool keepWav = false,
               bool oneCore = false)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const double start = now();
    const pid_t child = fork();
    if (child < 0)
        die("fork");
    if (child == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        if (chdir(folder.c_str()) != 0 || devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0)
            _exit(127);
        if (oneCore) {
            cpu_set_t cores;
            if (sched_getaffinity(0, sizeof cores, &cores) != 0)
                _exit(127);
            int first = 0;
            while (!CPU_ISSET(first, &cores))
                ++first;
            CPU_ZERO(&cores);
            CPU_SET(first, &cores);
            if (sched_setaffinity(0, sizeof cores, &cores) != 0)
                _exit(127);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        die("wait4");
    const double seconds = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s failed with status %d\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss, removeOutputFiles(folder, keepWav)};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::vector<std::string> wavFilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".wav")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An encoder of bgm2wav's and the reference tool that a user would run on
// the WAV files instead.
struct EncoderCase {
    const char* name;
    const char* word;                   // bgm2wav's
    std::string tool;                   // "" where it is not installed
    std::vector<std::string> toolWords; // before the WAV files' names
    const char* package;
};

// bgm2wav WORD on every core the bench may use (A) and on one (A1) against
// the tool on the 34 WAV files of the same job (F), in a folder of their own
// beside the data file.
void benchEncoder(int rounds, const std::string& folder, const std::string& tool, const EncoderCase& encoder)
{
    if (encoder.tool.empty()) {
        std::printf("%s: the tool is not installed (apt-get install %s)\n", encoder.name, encoder.package);
        return;
    }
    const std::string wavFolder = folder + "/reference-tool";
    std::filesystem::create_directories(wavFolder);
    std::filesystem::remove(wavFolder + "/quilobgm.dat");
    std::filesystem::create_symlink(folder + "/quilobgm.dat", wavFolder + "/quilobgm.dat");
    runOnce(wavFolder, {tool}, /*keepWav=*/true);
    std::vector<std::string> toolArgs{encoder.tool};
    toolArgs.insert(toolArgs.end(), encoder.toolWords.begin(), encoder.toolWords.end());
    for (const std::string& name : wavFilesIn(wavFolder))
        toolArgs.push_back(name);
    const std::vector<std::string> bgm2wavArgs{tool, encoder.word};

    runOnce(folder, bgm2wavArgs);  // warm-up, not counted
    std::vector<double> bgm2wavSeconds, oneCoreSeconds, toolSeconds, ratios, speedUps;
    long peakKiB = 0;
    long oneCorePeakKiB = 0;
    Sample a{}, f{};
    for (int round = 0; round < rounds; ++round) {
        a = runOnce(folder, bgm2wavArgs);
        const Sample a1 = runOnce(folder, bgm2wavArgs, false, /*oneCore=*/true);
        f = runOnce(wavFolder, toolArgs, true);
        bgm2wavSeconds.push_back(a.seconds);
        oneCoreSeconds.push_back(a1.seconds);
        toolSeconds.push_back(f.seconds);
        ratios.push_back(a1.seconds / f.seconds);
        speedUps.push_back(a1.seconds / a.seconds);
        std::fprintf(stderr, "bench: %s, round %d of %d: A %.3f s, A1 %.3f s, F %.3f s\n", encoder.word, round + 1,
                     rounds, a.seconds, a1.seconds, f.seconds);
        peakKiB = std::max(peakKiB, a.peakKiB);
        oneCorePeakKiB = std::max(oneCorePeakKiB, a1.peakKiB);
    }
    removeOutputFiles(wavFolder);
    std::printf("%-50s %8.3fs %8.3fs %8.3fs %7.2f %8.3f %9.5f %7.2f %7.2f MiB\n", encoder.name, median(bgm2wavSeconds),
                median(oneCoreSeconds), median(toolSeconds), median(speedUps), median(ratios),
                static_cast<double>(a.encodedBytes) / static_cast<double>(f.encodedBytes),
                static_cast<double>(oneCorePeakKiB) / 1024.0, static_cast<double>(peakKiB) / 1024.0);
    std::fflush(stdout);
}

void benchEncoders(int rounds, const std::string& folder, const std::string& tool)
{
    const EncoderCase encoders[] = {
        {"--flac, defaults, vs flac -5 on their WAVs (F)", "--flac", BENCH_FLAC, {"-5", "-s", "-f", "--"}, "flac"},
        {"--ogg, defaults, vs oggenc -q3 on their WAVs (F)", "--ogg", BENCH_OGGENC, {"-Q", "-q", "3", "--"},
         "vorbis-tools"},
    };
    std::printf("\nA on all %d cores the bench may use, A1 on one of them\n", usableCoreCount());
    std::printf("%-50s %9s %9s %9s %7s %8s %9s %7s %11s\n", "case", "A median", "A1 median", "F median", "A1/A",
                "A1/F", "A/F size", "A1 RSS", "A peak RSS");
    for (const EncoderCase& encoder : encoders)
        benchEncoder(rounds, folder, tool, encoder);
}

// What the loudness tags cost: bgm2wav --flac --replay-gain (R) against
// --flac (A) in alternating rounds, on every core the bench may use and on
// one (R1, A1); the ratios of the medians, and R's peak memory.
void benchReplayGain(int rounds, const std::string& folder, const std::string& tool)
{
    const std::vector<std::string> flac{tool, "--flac"};
    const std::vector<std::string> tagged{tool, "--flac", "--replay-gain"};
    runOnce(folder, tagged);  // warm-up, not counted
    std::vector<double> all, allTagged, one, oneTagged;
    long peakKiB = 0;
    long oneCorePeakKiB = 0;
    for (int round = 0; round < rounds; ++round) {
        const Sample a = runOnce(folder, flac);
        const Sample r = runOnce(folder, tagged);
        const Sample a1 = runOnce(folder, flac, false, /*oneCore=*/true);
        const Sample r1 = runOnce(folder, tagged, false, /*oneCore=*/true);
        all.push_back(a.seconds);
        allTagged.push_back(r.seconds);
        one.push_back(a1.seconds);
        oneTagged.push_back(r1.seconds);
        peakKiB = std::max(peakKiB, r.peakKiB);
        oneCorePeakKiB = std::max(oneCorePeakKiB, r1.peakKiB);
        std::fprintf(stderr, "bench: --replay-gain, round %d of %d: A %.3f s, R %.3f s, A1 %.3f s, R1 %.3f s\n",
                     round + 1, rounds, a.seconds, r.seconds, a1.seconds, r1.seconds);
    }
    std::printf("\n--flac --replay-gain (R) against --flac (A), defaults\n");
    std::printf("%-12s %9s %9s %7s %11s\n", "cores", "A median", "R median", "R/A", "R peak RSS");
    std::printf("%-12s %8.3fs %8.3fs %7.2f %7.2f MiB\n", "all", median(all), median(allTagged),
                median(allTagged) / median(all), static_cast<double>(peakKiB) / 1024.0);
    std::printf("%-12s %8.3fs %8.3fs %7.2f %7.2f MiB\n", "one", median(one), median(oneTagged),
                median(oneTagged) / median(one), static_cast<double>(oneCorePeakKiB) / 1024.0);
    std::fflush(stdout);
}

std::string absolute(const char* path)
{
    return std::filesystem::absolute(path).string();
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string folder = absolute(argc > 2 ? argv[2] : "bench-work");
    const std::string tool = absolute(BENCH_BGM2WAV);
    const std::string floorProgram = absolute(BENCH_COPY_FLOOR);
    std::filesystem::create_directories(folder);
    makeRandomDataFile(folder + "/quilobgm.dat");
    readIntoPageCache(folder + "/quilobgm.dat");
    removeOutputFiles(folder);

    std::printf("%d rounds alternating A B C: A bgm2wav, B the floor by copy_file_range,\n"
                "C the floor by read/write of 1 MiB blocks; the floor of a round is the\n"
                "faster of B and C, and A/floor is the median of the rounds' ratios\n\n", rounds);
    std::printf("%-52s %9s %9s %9s %8s %11s\n", "case", "A median", "B median", "C median",
                "A/floor", "A peak RSS");
    for (const Case& c : kCases) {
        std::vector<std::string> toolArgs{tool};
        std::vector<std::string> copyFloorArgs{floorProgram};
        if (c.floorEvaluatesGains)
            copyFloorArgs.push_back("--gains");
        std::vector<std::string> readWriteFloorArgs = copyFloorArgs;
        readWriteFloorArgs.insert(readWriteFloorArgs.begin() + 1, "--read-write");
        toolArgs.insert(toolArgs.end(), c.words.begin(), c.words.end());
        copyFloorArgs.insert(copyFloorArgs.end(), c.words.begin(), c.words.end());
        readWriteFloorArgs.insert(readWriteFloorArgs.end(), c.words.begin(), c.words.end());

        runOnce(folder, toolArgs);  // warm-up, not counted
        runOnce(folder, copyFloorArgs);
        runOnce(folder, readWriteFloorArgs);
        std::vector<double> toolSeconds, copySeconds, readWriteSeconds, ratios;
        long peakKiB = 0;
        for (int round = 0; round < rounds; ++round) {
            const Sample a = runOnce(folder, toolArgs);
            const Sample b = runOnce(folder, copyFloorArgs);
            const Sample c2 = runOnce(folder, readWriteFloorArgs);
            toolSeconds.push_back(a.seconds);
            copySeconds.push_back(b.seconds);
            readWriteSeconds.push_back(c2.seconds);
            ratios.push_back(a.seconds / std::min(b.seconds, c2.seconds));
            peakKiB = std::max(peakKiB, a.peakKiB);
            std::fprintf(stderr, "bench: %s, round %d of %d: A %.3f s, B %.3f s, C %.3f s\n", c.name, round + 1,
                         rounds, a.seconds, b.seconds, c2.seconds);
        }
        std::printf("%-52s %8.3fs %8.3fs %8.3fs %8.3f %7.2f MiB\n", c.name, median(toolSeconds),
                    median(copySeconds), median(readWriteSeconds), median(ratios),
                    static_cast<double>(peakKiB) / 1024.0);
        std::fflush(stdout);
    }
    // The encoders take a minute a round on these noise-like bytes: three rounds.
    benchEncoders(std::min(rounds, 3), folder, tool);
    benchReplayGain(std::min(rounds, 3), folder, tool);
    // The data file and what was written, 409 MB and more, go.
    std::error_code removal;
    std::filesystem::remove_all(folder, removal);
    if (removal)
        std::fprintf(stderr, "bench: cannot remove %s: %s\n", folder.c_str(), removal.message().c_str());
    return 0;
}
