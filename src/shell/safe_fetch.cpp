/*
 * Starts GET requests only when the address is https, or plain http to this machine, and puts each
 * redirect target through the same check before it is followed.
 */
#include "shell/safe_fetch.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace mirevale::shell {

bool isFetchableUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // A host that is no literal IP address gives a null QHostAddress, with no name lookup, so over
    // http any name but localhost is refused.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

QNetworkReply *safeGet(QNetworkAccessManager &network, const QUrl &url,
                       std::chrono::milliseconds timeout)
{
    if (!isFetchableUrl(url))
        return nullptr;
    QNetworkRequest request(url);
    // Under this policy the reply waits at a redirect until redirectAllowed() is emitted, so the
    // handler below can refuse a target before it is requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    if (timeout.count() > 0)
        request.setTransferTimeout(int(timeout.count()));
    QNetworkReply *reply = network.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
        if (isFetchableUrl(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    return reply;
}

} // namespace mirevale::shell
