#include "model/pieces.h"

#include <algorithm>
#include <thread>

namespace mirevale::model {

PieceSizes &pieceSizes()
{
    static PieceSizes sizes;
    return sizes;
}

qsizetype pieceCount(qsizetype size, qsizetype pieceSize)
{
    const auto processors = qsizetype(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp<qsizetype>(size / std::max<qsizetype>(pieceSize, 1), 1, processors);
}

void inPieces(qsizetype count, const std::function<void(qsizetype piece)> &work)
{
    std::vector<std::thread> helpers;
    for (qsizetype piece = 1; piece < count; ++piece)
        helpers.emplace_back(work, piece);
    if (count > 0)
        work(0);
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace mirevale::model
