#include "catalogue/catalogue.h"

namespace {

constexpr TrackCatalogue kTrackCatalogue = {
// start, loopStart, end: byte offsets in quilobgm.dat.
{
    {286277870, 287487342, 303025738},  //  0
    {     3718,    371534,  14780674},  //  1
    { 14957282,  16076502,  27622698},  //  2
    { 52475958,  53030274,  63479274},  //  3
    { 63655882,  63764662,  75206826},  //  4
    { 75382870,  75598362,  93324298},  //  5
    { 93500906,  93807322, 108532878},  //  6
    {108751506, 109302642, 129650230},  //  7
    {129826966, 130255862, 141089954},  //  8
    {141273406, 141758906, 159356918},  //  9
    {159533526, 161837198, 174937898},  // 10
    {175119998, 175615426, 187432674},  // 11
    {187609282, 190163554, 202750038},  // 12
    {202937706, 207082746, 215549042},  // 13
    {215725654, 217845938, 225373742},  // 14
    { 27799238,  29563614,  52299418},  // 15
    {225550354, 226608386, 251463706},  // 16
    {251640246, 252258634, 286101330},  // 17
    {327237082, 327927234, 337337202},  // 18
    {303202710, 303202710, 317946206},  // 19  no intro
    {317946374, 318127878, 323772598},  // 20
    {323949330, 325177210, 327139810},  // 21  loop section 11.126 s
    {337513934, 338056118, 350755530},  // 22
    {350932262, 351045166, 354728062},  // 23  loop section 20.878 s
    {354904794, 355509926, 360219398},  // 24  loop section 26.698 s
    {360396130, 360673646, 367273094},  // 25
    {411267602, 411576494, 418632806},  // 26
    {387810358, 388447678, 395221618},  // 27
    {367449826, 367823818, 373987498},  // 28
    {418821818, 419350586, 427818046},  // 29  largest end
    {374054630, 374332638, 380381750},  // 30
    {380563342, 381192226, 387623234},  // 31
    {404730218, 405437954, 411082926},  // 32
    {396101826, 396614666, 404553046},  // 33
},
// Output file names, bytes in code page 932 (all ASCII here).
{
    "Harbor Bells.wav",       //  0
    "Copper Kettle.wav",      //  1
    "Needle and Thread.wav",  //  2
    "Open Window.wav",        //  3
    "Northern Orchard.wav",   //  4
    "Ink on Glass.wav",       //  5
    "Long Corridor.wav",      //  6
    "Paper Boats.wav",        //  7
    "Stone Bridge.wav",       //  8
    "Quiet Engine.wav",       //  9
    "Weathervane.wav",        // 10
    "Amber Fields.wav",       // 11
    "Low Tide Market.wav",    // 12
    "Slow Carousel.wav",      // 13
    "Iron Gate.wav",          // 14
    "Rain on Slate.wav",      // 15
    "Cedar Smoke.wav",        // 16
    "Distant Ferry.wav",      // 17
    "Twelve Steps Down.wav",  // 18
    "Open Sky Parade.wav",    // 19
    "Pebble.wav",             // 20
    "Hollow Reed.wav",        // 21
    "Kite String.wav",        // 22
    "Brass Parade.wav",       // 23
    "Fog Signal.wav",         // 24
    "Velvet Hour.wav",        // 25
    "Chalk Lines.wav",        // 26
    "Lighthouse Keeper.wav",  // 27
    "Dry Leaves.wav",         // 28
    "Harvest Wheel.wav",      // 29
    "Canal at Noon.wav",      // 30
    "Wool and Wire.wav",      // 31
    "Foxglove.wav",           // 32
    "Last Tram.wav",          // 33
},
};

}  // namespace

TrackEntry catalogueRow(int32_t row)
{
    const int32_t* offsets = kTrackCatalogue.offsets[row];
    return TrackEntry{offsets[0], offsets[1], offsets[2], kTrackCatalogue.fileNames[row]};
}
