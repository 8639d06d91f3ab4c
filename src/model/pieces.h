#pragma once

#include <QtGlobal>

#include <functional>
#include <iterator>
#include <vector>

namespace mirevale::model {

// Big projects' settings are read, written and checked in pieces side by side.

// The least work of a piece: bytes of text to read, records to write or check. Below them a
// thread costs more than it saves; tests make them small.
struct PieceSizes {
    qsizetype text = 3 << 20;
    qsizetype records = 12000;
};
PieceSizes &pieceSizes();

// How many pieces `size` units of work make, each of `pieceSize` at least, one a processor at
// most.
qsizetype pieceCount(qsizetype size, qsizetype pieceSize);

// Runs work(0) .. work(count - 1), the first on this thread and each other on a thread of its
// own, and returns when all are done.
void inPieces(qsizetype count, const std::function<void(qsizetype piece)> &work);

// Where to cut `size` elements from `begin` into `count` runs of about the same length:
// count + 1 iterators, `begin` first and the end last.
template <class Iterator>
std::vector<Iterator> cuts(Iterator begin, qsizetype size, qsizetype count)
{
    std::vector<Iterator> bounds{begin};
    for (qsizetype i = 1; i <= count; ++i)
        bounds.push_back(std::next(bounds.back(), size * i / count - size * (i - 1) / count));
    return bounds;
}

} // namespace mirevale::model
