#include "catalogue/catalogue.h"

namespace {

constexpr TrackCatalogue kTrackCatalogue = {
// start, loopStart, end: byte offsets in quilobgm.dat. Track n on the
// command line is row n - 1.
{
    {286277870, 287487342, 303025738},  // track  1
    {     3718,    371534,  14780674},  // track  2
    { 14957282,  16076502,  27622698},  // track  3
    { 52475958,  53030274,  63479274},  // track  4
    { 63655882,  63764662,  75206826},  // track  5
    { 75382870,  75598362,  93324298},  // track  6
    { 93500906,  93807322, 108532878},  // track  7
    {108751506, 109302642, 129650230},  // track  8
    {129826966, 130255862, 141089954},  // track  9
    {141273406, 141758906, 159356918},  // track 10
    {159533526, 161837198, 174937898},  // track 11
    {175119998, 175615426, 187432674},  // track 12
    {187609282, 190163554, 202750038},  // track 13
    {202937706, 207082746, 215549042},  // track 14
    {215725654, 217845938, 225373742},  // track 15
    { 27799238,  29563614,  52299418},  // track 16
    {225550354, 226608386, 251463706},  // track 17
    {251640246, 252258634, 286101330},  // track 18
    {327237082, 327927234, 337337202},  // track 19
    {303202710, 303202710, 317946206},  // track 20  no intro
    {317946374, 318127878, 323772598},  // track 21
    {323949330, 325177210, 327139810},  // track 22  loop section 11.126 s
    {337513934, 338056118, 350755530},  // track 23
    {350932262, 351045166, 354728062},  // track 24  loop section 20.878 s
    {354904794, 355509926, 360219398},  // track 25  loop section 26.698 s
    {360396130, 360673646, 367273094},  // track 26
    {411267602, 411576494, 418632806},  // track 27
    {387810358, 388447678, 395221618},  // track 28
    {367449826, 367823818, 373987498},  // track 29
    {418821818, 419350586, 427818046},  // track 30  largest end
    {374054630, 374332638, 380381750},  // track 31
    {380563342, 381192226, 387623234},  // track 32
    {404730218, 405437954, 411082926},  // track 33
    {396101826, 396614666, 404553046},  // track 34
},
// Output file names, bytes in code page 932 (all ASCII here), by the same row.
{
    "Harbor Bells.wav",       // track  1
    "Copper Kettle.wav",      // track  2
    "Needle and Thread.wav",  // track  3
    "Open Window.wav",        // track  4
    "Northern Orchard.wav",   // track  5
    "Ink on Glass.wav",       // track  6
    "Long Corridor.wav",      // track  7
    "Paper Boats.wav",        // track  8
    "Stone Bridge.wav",       // track  9
    "Quiet Engine.wav",       // track 10
    "Weathervane.wav",        // track 11
    "Amber Fields.wav",       // track 12
    "Low Tide Market.wav",    // track 13
    "Slow Carousel.wav",      // track 14
    "Iron Gate.wav",          // track 15
    "Rain on Slate.wav",      // track 16
    "Cedar Smoke.wav",        // track 17
    "Distant Ferry.wav",      // track 18
    "Twelve Steps Down.wav",  // track 19
    "Open Sky Parade.wav",    // track 20
    "Pebble.wav",             // track 21
    "Hollow Reed.wav",        // track 22
    "Kite String.wav",        // track 23
    "Brass Parade.wav",       // track 24
    "Fog Signal.wav",         // track 25
    "Velvet Hour.wav",        // track 26
    "Chalk Lines.wav",        // track 27
    "Lighthouse Keeper.wav",  // track 28
    "Dry Leaves.wav",         // track 29
    "Harvest Wheel.wav",      // track 30
    "Canal at Noon.wav",      // track 31
    "Wool and Wire.wav",      // track 32
    "Foxglove.wav",           // track 33
    "Last Tram.wav",          // track 34
},
};

}  // namespace

TrackEntry catalogueRow(int32_t row)
{
    const int32_t* offsets = kTrackCatalogue.offsets[row];
    return TrackEntry{offsets[0], offsets[1], offsets[2], kTrackCatalogue.fileNames[row]};
}
