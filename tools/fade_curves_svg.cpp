// fade-curves-svg: draws the curves of the fade patterns as an SVG picture,
// gain and level in decibels against time over a 10-second fade, from the
// program's own fadeGain, so that the picture shows exactly what the files get.
//
// Usage: fade-curves-svg OUTPUT.svg [--page]
//
// With --page, in the page's words (the curves by name alone), its colours
// left to the page's style sheet.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "render/audio_format.h"
#include "render/fade_patterns.h"

namespace {

constexpr int32_t kFadeSeconds = 10;
constexpr int32_t kFadeFrames = kFadeSeconds * kSampleRate;
constexpr int kPoints = 400;  // segments per curve

constexpr double kWidth = 920;
constexpr double kHeight = 430;
constexpr double kPlotTop = 60;
constexpr double kPlotHeight = 300;
constexpr double kPlotWidth = 370;
constexpr double kPanelLeft[] = {70, 520};
constexpr double kFloorDecibels = -70;

// The colour of each pattern's line, by pattern number.
constexpr const char* kPatternColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b"};
static_assert(std::size(kPatternColours) >= kFadePatternCount, "a colour for every fade pattern");

// One panel: gain from 0 to 1, or level from 0 dB down to kFloorDecibels.
struct Panel {
    double left;
    bool decibels;
    const char* title;
};

const Panel kPanels[] = {
    {kPanelLeft[0], false, "Gain"},
    {kPanelLeft[1], true, "Level (dB)"},
};

// The picture's words, for the README (the command line's) or the page.
struct Words {
    const char* (*curveName)(FadePattern pattern);
    bool numbered;        // the legend's names after their pN
    void (*putTitle)();
    const char* style;    // of the text and the lines of the grid
    bool backdrop;        // a white ground of its own, else the page's
};

void put(const char* format, ...);

void putReadmeTitle()
{
    put("<text x=\"%.1f\" y=\"26\" class=\"title\">The fade curves of p0 to p%d over a %d-second fade "
        "(f%d or F%d)</text>\n", kPanelLeft[0], static_cast<int>(kFadePatternCount - 1), kFadeSeconds, kFadeSeconds,
        kFadeSeconds);
}

void putPageTitle()
{
    put("<text x=\"%.1f\" y=\"26\" class=\"title\">The %d fade curves over a %d-second fade</text>\n", kPanelLeft[0],
        static_cast<int>(kFadePatternCount), kFadeSeconds);
}

constexpr Words kReadmeWords = {fadePatternName, true, putReadmeTitle,
                                "text{font-family:sans-serif;fill:#222}.grid{stroke:#ddd;stroke-width:1}", true};
constexpr Words kPageWords = {fadePatternPlayerName, false, putPageTitle,
                              "text{font-family:sans-serif;fill:currentColor}.grid{stroke:#8888;stroke-width:1}",
                              false};

const Words* words = &kReadmeWords;
std::FILE* picture = nullptr;
bool writeFailed = false;

void put(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    if (std::vfprintf(picture, format, arguments) < 0)
        writeFailed = true;
    va_end(arguments);
}

// The panel's height for a gain, 0 at the bottom of the plot, 1 at the top;
// below 0 for a level under the decibel panel's floor.
double heightOf(const Panel& panel, double gain)
{
    if (!panel.decibels)
        return gain;
    return 1.0 - 20.0 * std::log10(gain) / kFloorDecibels;
}

double xOf(const Panel& panel, double seconds)
{
    return panel.left + kPlotWidth * seconds / kFadeSeconds;
}

double yOf(double height)
{
    return kPlotTop + kPlotHeight * (1.0 - height);
}

void drawAxes(const Panel& panel)
{
    put("<text x=\"%.1f\" y=\"%.1f\" class=\"title\">%s</text>\n", panel.left, kPlotTop - 12, panel.title);
    for (int second = 0; second <= kFadeSeconds; second += 2) {
        const double x = xOf(panel, second);
        put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", x, kPlotTop, x,
            kPlotTop + kPlotHeight);
        put("<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"middle\">%d s</text>\n", x,
            kPlotTop + kPlotHeight + 18, second);
    }
    const int steps = panel.decibels ? 7 : 4;
    for (int step = 0; step <= steps; ++step) {
        const double height = 1.0 - static_cast<double>(step) / steps;
        const double y = yOf(height);
        put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" class=\"grid\"/>\n", panel.left, y,
            panel.left + kPlotWidth, y);
        if (panel.decibels)
            put("<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">%d</text>\n", panel.left - 6,
                y + 4, -10 * step);
        else
            put("<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">%.2f</text>\n", panel.left - 6,
                y + 4, height);
    }
    put("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" class=\"frame\"/>\n", panel.left, kPlotTop,
        kPlotWidth, kPlotHeight);
}

// A mark where a curve leaves the decibel panel through its floor, on its
// way to silence.
void drawFloorMark(double x, const char* colour)
{
    const double y = yOf(0.0);
    put("<path d=\"M%.1f,%.1f L%.1f,%.1f L%.1f,%.1f Z\" fill=\"%s\"/>\n", x - 4, y - 9, x + 4, y - 9, x, y - 1,
        colour);
}

// The curve from the first frame to the last; in the decibel panel it ends
// where it falls through the floor, with a mark there. Returns whether it did.
bool drawPattern(const Panel& panel, FadePattern pattern)
{
    put("<polyline stroke=\"%s\" points=\"", kPatternColours[pattern]);
    double floorX = -1.0;
    for (int point = 0; point <= kPoints && floorX < 0.0; ++point) {
        const auto frame = static_cast<int32_t>(int64_t{kFadeFrames - 1} * point / kPoints);
        const double height = heightOf(panel, fadeGain(pattern, frame, kFadeFrames));
        const double x = xOf(panel, static_cast<double>(frame) / kSampleRate);
        if (height < 0.0)
            floorX = x;
        put("%s%.1f,%.1f", point == 0 ? "" : " ", x, yOf(std::max(height, 0.0)));
    }
    put("\"/>\n");
    if (floorX >= 0.0)
        drawFloorMark(floorX, kPatternColours[pattern]);
    return floorX >= 0.0;
}

void drawLegend()
{
    const double left = kPanelLeft[0] + kPlotWidth - 200;
    double y = kPlotTop + 20;
    for (int32_t pattern = 0; pattern < kFadePatternCount; ++pattern) {
        put("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" class=\"key\"/>\n", left, y - 4,
            left + 22, y - 4, kPatternColours[pattern]);
        char number[16] = "";
        if (words->numbered)
            std::snprintf(number, sizeof number, "p%d ", static_cast<int>(pattern));
        put("<text x=\"%.1f\" y=\"%.1f\" class=\"tick\">%s%s</text>\n", left + 28, y, number,
            words->curveName(static_cast<FadePattern>(pattern)));
        y += 18;
    }
}

void drawPicture()
{
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n",
        kWidth, kHeight, kWidth, kHeight);
    put("<style>%s.title{font-size:15px;font-weight:bold}.tick{font-size:12px}.frame{fill:none;stroke:#888}"
        "polyline{fill:none;stroke-width:2}.key{stroke-width:3}</style>\n", words->style);
    if (words->backdrop)
        put("<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n");
    words->putTitle();
    for (const Panel& panel : kPanels) {
        drawAxes(panel);
        bool throughFloor = false;
        for (int32_t pattern = 0; pattern < kFadePatternCount; ++pattern)
            throughFloor = drawPattern(panel, static_cast<FadePattern>(pattern)) || throughFloor;
        if (throughFloor)
            put("<text x=\"%.1f\" y=\"%.1f\" class=\"tick\" text-anchor=\"end\">falls on below %.0f dB to silence</text>\n",
                xOf(panel, 9.6), yOf(0.0) - 6, kFloorDecibels);
    }
    drawLegend();
    put("<text x=\"%.1f\" y=\"%.1f\" class=\"tick\">time from the start of the fade, to its last frame; "
        "every point is the gain bgm2wav gives that frame</text>\n", kPanelLeft[0], kHeight - 20);
    put("</svg>\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[2], "--page") == 0)
        words = &kPageWords;
    else if (argc != 2) {
        std::fprintf(stderr, "usage: fade-curves-svg OUTPUT.svg [--page]\n");
        return 2;
    }
    picture = std::fopen(argv[1], "wb");
    if (picture == nullptr) {
        std::fprintf(stderr, "fade-curves-svg: cannot create %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    drawPicture();
    if (std::fclose(picture) != 0 || writeFailed) {
        std::fprintf(stderr, "fade-curves-svg: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
