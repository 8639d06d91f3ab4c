/*
 * Splits work into pieces and runs them side by side on threads, with the calling thread taking
 * its share.
 */
#include "model/pieces.h"

#include <algorithm>
#include <system_error>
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
    // With 3 MiB pieces, 7 MiB of text gives 2 on a machine with two or more processors; work
    // smaller than one piece still gives 1.
    return std::clamp<qsizetype>(size / std::max<qsizetype>(pieceSize, 1), 1, processors);
}

void inPieces(qsizetype count, const std::function<void(qsizetype piece)> &work)
{
    std::vector<std::thread> helpers;
    std::vector<qsizetype> here{0};
    for (qsizetype piece = 1; piece < count; ++piece) {
        try {
            helpers.emplace_back(work, piece);
        } catch (const std::system_error &) {
            // Out of threads (a limit on processes, say): this one does it, later.
            here.push_back(piece);
        }
    }
    if (count > 0) {
        for (const qsizetype piece : here)
            work(piece);
    }
    // A std::thread destroyed while joinable ends the program, and work must outlive its helpers.
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace mirevale::model
