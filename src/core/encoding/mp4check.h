#pragma once

#include <QString>

// Whether a finished MP4 is whole and ready to stream: the file is there, holds something, and among its
// top-level boxes the index ("moov") comes before the media data ("mdat"). Only box headers are read, so the
// check costs a few small reads however large the file is.
//
// The boxes are walked from the start of the file. A box whose size does not fit the file (it runs past the
// end, or it is smaller than its own header) ends the walk, as does a header cut short by the end of the
// file: everything after such a point counts as missing, since a file cut off mid-write looks like that.
enum class Mp4Layout
{
    Missing,    // no file at the path, or it cannot be read
    Empty,      // the file holds no bytes
    IndexFirst, // "moov" before "mdat": the only whole, stream-ready layout
    DataFirst,  // "mdat" before "moov": whole, but the index was never moved to the front
    NoIndex,    // no "moov" among the boxes that fit the file
    NoData,     // a "moov" but no "mdat" among the boxes that fit the file
};

Mp4Layout mp4Layout(const QString &path);

// True only for Mp4Layout::IndexFirst.
bool isWholeMp4(const QString &path);
