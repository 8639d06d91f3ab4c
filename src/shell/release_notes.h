#pragma once

#include <QByteArray>
#include <QString>

namespace mirevale::shell {

// Release notes come from the network, so they are never rendered as they are: a page of
// deeply nested tables would stall or crash the rich-text engine. They are reduced to a
// bounded, flat subset of HTML (paragraphs, headings, lists, links, emphasis, code), with
// the text of everything else kept as plain text. Pure and thread-safe: run it off the main
// thread.
struct ReleaseNotes {
    // What is read of the page at most; the rest is not fetched.
    static constexpr qsizetype MaxInputBytes = 1024 * 1024;
    // The text shown at most, then "…".
    static constexpr qsizetype MaxTextChars = 64 * 1024;
    // Elements open inside each other at most; deeper ones are left out, their text kept.
    static constexpr int MaxDepth = 8;

    // `html` as the subset. With `plainText` (a page served as text/plain) all of it is text.
    static QString simplify(const QByteArray &html, bool plainText = false);
};

} // namespace mirevale::shell
