#pragma once

#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace mirevale::shell {

// Whether an address may be fetched at all: https anywhere, plain http only on this machine
// (the loopback addresses and "localhost"). The update feed and everything it names come
// from the network, so nothing else is ever fetched, redirects included.
bool isFetchableUrl(const QUrl &url);

// A GET of `url` whose redirects are followed only to fetchable addresses (others end the
// reply with an error). nullptr when `url` itself may not be fetched. A zero timeout keeps
// the network's default.
QNetworkReply *safeGet(QNetworkAccessManager &network, const QUrl &url,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

} // namespace mirevale::shell
